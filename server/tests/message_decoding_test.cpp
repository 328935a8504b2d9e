// The connection reads bodies with a fast JSON reader and falls back to the reference parser for
// what the fast reader refuses or might keep differently. Whatever road a body takes, the decoded
// message must be the one the reference parser gives: the same values, the same kinds of numbers
// (unsigned, signed, floating), the same last-wins choice among repeated keys, and the same
// errors for bodies that are no message.
#include <gtest/gtest.h>

#include <string>

#include "lsp/jsonrpc.hpp"

namespace korvel {
namespace {

// The value with the kind of every number spelled out, so 1, 1u and 1.0 differ.
std::string typed(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      std::string text = "{";
      for (const auto& [key, member] : value.items())
        text += Json(key).dump() + ":" + typed(member) + ",";
      return text + "}";
    }
    case Json::value_t::array: {
      std::string text = "[";
      for (const Json& element : value) text += typed(element) + ",";
      return text + "]";
    }
    case Json::value_t::number_unsigned:
      return "u" + value.dump();
    case Json::value_t::number_integer:
      return "i" + value.dump();
    case Json::value_t::number_float:
      return "f" + value.dump();
    default:
      return value.dump();
  }
}

std::string typed(const std::optional<Json>& value) {
  return value ? typed(*value) : "absent";
}

// What the decoding made of the body, by kind of message, with typed values.
std::string describe(const DecodeResult& decoded) {
  if (const auto* error = std::get_if<ResponseError>(&decoded)) {
    return "error " + std::to_string(error->code);
  }
  const Message& message = std::get<Message>(decoded);
  if (const auto* request = std::get_if<Request>(&message)) {
    return "request " + typed(request->id) + " " + request->method + " " + typed(request->params);
  }
  if (const auto* notification = std::get_if<Notification>(&message)) {
    return "notification " + notification->method + " " + typed(notification->params);
  }
  const auto& response = std::get<Response>(message);
  return "response " + typed(response.id) + " " + typed(response.result) +
         (response.error ? " error " + response.error->message : "");
}

// The reference for a body whose params are `value`: the JSON library's own parse of the value.
std::string reference(std::string_view value) {
  const Json parsed = Json::parse(value, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return "error -32700";
  return "notification m " + (parsed.is_null() ? std::string("absent") : typed(parsed));
}

TEST(MessageDecoding, ParamsAreReadAsTheReferenceParserReadsThem) {
  // Each is the params value of a notification.
  const char* const values[] = {
      R"({"a":1,"b":-1,"c":1.0,"d":1e2,"e":-0,"f":-0.0,"g":0})",
      R"([18446744073709551615, 18446744073709551616, -9223372036854775808, -9223372036854775809])",
      R"([1e-400, 0.1, 123456789012345678901234567890, 2.5E+3, -1.5e-7])",
      R"({"k":1,"k":2,"k":{"x":[3]}})",
      R"({"text":"line\nnext\ttab \"quoted\" back\\slash \/ \u00e9 \u0000 end"})",
      R"({"pair":"\ud83d\ude00","upper":"\uD83D\uDE00"})",
      R"(["é中😀", true, false, null, {}, [], ""])",
      "\t\r\n {\"spaced\" : [ 1 , 2 ] } \n",
  };
  for (const char* value : values) {
    SCOPED_TRACE(value);
    const std::string body =
        R"({"jsonrpc":"2.0","method":"m","params":)" + std::string(value) + "}";
    EXPECT_EQ(describe(decode_message(body)), reference(value));
    MessageDecoder decoder;
    EXPECT_EQ(describe(decoder.decode(body)), reference(value));
  }
}

TEST(MessageDecoding, BodiesThatAreNoMessageGetTheReferenceErrors) {
  struct Case {
    const char* name;
    std::string body;
    const char* expected;
  };
  const Case cases[] = {
      {"lone high surrogate", R"({"jsonrpc":"2.0","method":"m","params":"\ud800"})",
       "error -32700"},
      {"lone low surrogate", R"({"jsonrpc":"2.0","method":"m","params":"\udc00x"})",
       "error -32700"},
      {"surrogate then other escape", R"({"jsonrpc":"2.0","method":"m","params":"\ud800\u0041"})",
       "error -32700"},
      {"raw line feed in a string", "{\"jsonrpc\":\"2.0\",\"method\":\"m\",\"params\":\"a\nb\"}",
       "error -32700"},
      {"raw control character in a string",
       std::string("{\"jsonrpc\":\"2.0\",\"method\":\"m\",\"params\":\"a\x01") + "b\"}",
       "error -32700"},
      {"number too large for a double", R"({"jsonrpc":"2.0","method":"m","params":1e400})",
       "error -32700"},
      {"trailing comma", R"({"jsonrpc":"2.0","method":"m","params":[1,]})", "error -32700"},
      {"leading zero", R"({"jsonrpc":"2.0","method":"m","params":01})", "error -32700"},
      {"trailing content", R"({"jsonrpc":"2.0","method":"m"} x)", "error -32700"},
      {"byte order mark", "\xEF\xBB\xBF{\"jsonrpc\":\"2.0\",\"method\":\"m\"}",
       "notification m absent"},
      {"invalid UTF-8 in a string",
       "{\"jsonrpc\":\"2.0\",\"method\":\"m\",\"params\":\"\xC3\x28\"}", "error -32700"},
      {"empty body", "", "error -32700"},
      {"unsigned id of a request", R"({"jsonrpc":"2.0","id":7,"method":"m"})",
       "request u7 m absent"},
      {"negative id of a request", R"({"jsonrpc":"2.0","id":-7,"method":"m"})",
       "request i-7 m absent"},
      {"minus zero id of a request", R"({"jsonrpc":"2.0","id":-0,"method":"m"})",
       "request i0 m absent"},
      {"floating id", R"({"jsonrpc":"2.0","id":1.5,"method":"m"})", "error -32600"},
      {"repeated method, the last counts", R"({"jsonrpc":"2.0","method":1,"method":"m"})",
       "notification m absent"},
  };
  MessageDecoder decoder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(decode_message(c.body)), c.expected);
    EXPECT_EQ(describe(decoder.decode(c.body)), c.expected);
  }
}

TEST(MessageDecoding, LargeTextMembersAndOneDecoderForManyBodies) {
  // A text member far larger than the buffers the decoder keeps, with escapes spread through it,
  // then small bodies again with the same decoder.
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "model M" + std::to_string(i) + " {\n\t\"x\" \\ é\n}\n";
  const std::string body = Json{{"jsonrpc", "2.0"},
                                {"method", "textDocument/didChange"},
                                {"params", {{"contentChanges", {{{"text", text}}}}}}}
                               .dump();
  MessageDecoder decoder;
  for (int round = 0; round < 2; ++round) {
    const DecodeResult decoded = decoder.decode(body);
    ASSERT_TRUE(std::holds_alternative<Message>(decoded));
    const auto& notification = std::get<Notification>(std::get<Message>(decoded));
    EXPECT_EQ((*notification.params)["contentChanges"][0]["text"], text);
    EXPECT_EQ(describe(decoder.decode(R"({"jsonrpc":"2.0","id":2,"method":"m","params":[1]})")),
              "request u2 m [u1,]");
  }
}

}  // namespace
}  // namespace korvel
