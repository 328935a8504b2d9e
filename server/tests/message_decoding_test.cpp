// The connection reads bodies with a JSON reader of its own, in place in the body. The decoded
// message must be the one the JSON library's reference parser gives: the same values, the same
// kinds of numbers (unsigned, signed, floating), the same last-wins choice among repeated keys,
// and the same errors for bodies that are no message, over the tricky forms of JSON and UTF-8.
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
      // 18 digits are converted here, 19 by the library; 17 and more significant digits round.
      R"([999999999999999999, 1000000000000000000, -999999999999999999, -1000000000000000000])",
      R"([0.30000000000000004, 3.14159265358979323846264338327950288, 1.7976931348623157e308])",
      R"([2.2250738585072011e-308, 4.9e-324, 2.4e-324, 1E+2, 0e0, -0e-0, 1.5e0])",
      R"({"":"","\u0000k":"a\u0000b","k\u0000":1,"\u0061":2,"a":3})",
      "\"\x7f raw DEL, \xc2\xa0\xe2\x80\xa8\xf4\x8f\xbf\xbf at the edges of UTF-8\"",
  };
  for (const char* value : values) {
    SCOPED_TRACE(value);
    const std::string body =
        R"({"jsonrpc":"2.0","method":"m","params":)" + std::string(value) + "}";
    EXPECT_EQ(describe(decode_message(body)), reference(value));
    std::string owned = body;
    EXPECT_EQ(describe(decode_message_in_place(owned)), reference(value));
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
      {"form feed as whitespace", "{\f\"jsonrpc\":\"2.0\",\"method\":\"m\"}", "error -32700"},
      {"no-break space as whitespace", "{\xc2\xa0\"jsonrpc\":\"2.0\",\"method\":\"m\"}",
       "error -32700"},
      {"partial byte order mark", "\xEF\xBB{\"jsonrpc\":\"2.0\",\"method\":\"m\"}", "error -32700"},
      {"byte order mark after a space", " \xEF\xBB\xBF{\"jsonrpc\":\"2.0\",\"method\":\"m\"}",
       "error -32700"},
      {"unknown escape", R"({"jsonrpc":"2.0","method":"m","params":"\x41"})", "error -32700"},
      {"short unicode escape", R"({"jsonrpc":"2.0","method":"m","params":"\u00G1"})",
       "error -32700"},
      {"code point past U+10FFFF",
       "{\"jsonrpc\":\"2.0\",\"method\":\"m\",\"params\":\"\xF4\x90\x80\x80\"}", "error -32700"},
      {"sequence cut by the closing quote",
       "{\"jsonrpc\":\"2.0\",\"method\":\"m\",\"params\":\"\xE4\xB8\"}", "error -32700"},
      {"continuation byte alone", "{\"jsonrpc\":\"2.0\",\"method\":\"m\",\"params\":\"a\x80\"}",
       "error -32700"},
      {"raw byte outside ASCII between members", "{\"jsonrpc\":\"2.0\",\xC3\xA9\"method\":\"m\"}",
       "error -32700"},
      {"literal cut short", R"({"jsonrpc":"2.0","method":"m","params":tru})", "error -32700"},
      {"fraction without digits", R"({"jsonrpc":"2.0","method":"m","params":1.})", "error -32700"},
      {"exponent without digits", R"({"jsonrpc":"2.0","method":"m","params":1e+})", "error -32700"},
      // The library reads a NUL byte outside strings as the end of the input; the rest of the
      // body is still held to UTF-8 and to the nesting limit.
      {"NUL after the message", std::string(R"({"jsonrpc":"2.0","method":"m"} )") + '\0' + "{x",
       "notification m absent"},
      {"NUL after the message, then a stray byte",
       std::string(R"({"jsonrpc":"2.0","method":"m"})") + '\0' + "\xff", "error -32700"},
      {"NUL after the message, then deep nesting",
       std::string(R"({"jsonrpc":"2.0","method":"m"})") + '\0' +
           std::string(kMaxJsonDepth + 1, '['),
       "error -32700"},
      {"NUL inside the message", std::string(R"({"jsonrpc":"2.0",)") + '\0' + R"("method":"m"})",
       "error -32700"},
      {"NUL inside a string", std::string(R"({"jsonrpc":"2.0","method":"m)") + '\0' + "\"}",
       "error -32700"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(decode_message(c.body)), c.expected);
    std::string owned = c.body;
    EXPECT_EQ(describe(decode_message_in_place(owned)), c.expected);
  }
}

TEST(MessageDecoding, LongTextMembersKeepEveryByte) {
  // Strings are read many bytes at a time and shortened in place as escapes are undone: runs of
  // every length between escapes, at every alignment, multi-byte characters and escaped ones
  // among them, and a text far larger than any buffer.
  std::string escaped;  // the text as it stands between the quotes of the body
  for (int run = 0; run < 40; ++run) {
    escaped += std::string(static_cast<std::size_t>(run), static_cast<char>('a' + run % 26));
    escaped += run % 3 == 0 ? R"(\n\")" : run % 3 == 1 ? R"(\u00e9中)" : R"(😀\ud83d\ude00\\)";
  }
  for (int i = 0; i < 20000; ++i)
    escaped += "model M" + std::to_string(i) + R"( {\n\t\"x\" é\n}\n)";
  for (std::size_t shift = 0; shift < 17; ++shift) {
    SCOPED_TRACE(shift);
    const std::string body = R"({"jsonrpc":"2.0","method":"m","params":{"text":")" +
                             std::string(shift, 'x') + escaped + R"("}})";
    std::string owned = body;
    const DecodeResult decoded = decode_message_in_place(owned);
    ASSERT_TRUE(std::holds_alternative<Message>(decoded));
    const auto& notification = std::get<Notification>(std::get<Message>(decoded));
    EXPECT_EQ(*notification.params, Json::parse(body)["params"]);
  }
}

}  // namespace
}  // namespace korvel
