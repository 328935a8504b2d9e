/*
 * Checks decode_message against raw bodies: which become requests, notifications or responses with
 * their id, method and params, and which are refused with the JSON-RPC parse error -32700 or
 * invalid request -32600. It also checks the compact, key-ordered text of encoded results, errors
 * and requests, and that id_key tells a numeric id from a string with the same digits. describe
 * reduces every decode outcome to one line of text, so each table row is a single string
 * comparison.
 */
#include "lsp/jsonrpc.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvel {
namespace {

// A short text of what decode_message made of a body.
std::string describe(std::string_view body) {
  // The result is either a ResponseError or a Message, and a Message is itself a Request, a
  // Notification or a Response, so the two levels are unpacked in turn.
  DecodeResult decoded = decode_message(body);
  if (const auto* error = std::get_if<ResponseError>(&decoded)) {
    return "error " + std::to_string(error->code);
  }
  const Message& message = std::get<Message>(decoded);
  // A JSON null params arrives as an empty optional, as the null-params case shows, so it prints
  // as absent too.
  const auto params = [](const std::optional<Json>& p) {
    return p.has_value() ? p->dump() : std::string("absent");
  };
  if (const auto* request = std::get_if<Request>(&message)) {
    return "request " + request->id.dump() + " " + request->method + " " + params(request->params);
  }
  if (const auto* notification = std::get_if<Notification>(&message)) {
    return "notification " + notification->method + " " + params(notification->params);
  }
  // A response holds an error or a result; the result is read unchecked because replies with
  // neither are refused, as a refused case shows.
  const auto& response = std::get<Response>(message);
  if (response.error.has_value()) {
    return "response " + response.id.dump() + " error " + std::to_string(response.error->code) +
           " " + response.error->message;
  }
  return "response " + response.id.dump() + " result " + response.result->dump();
}

// A table row: a label shown on failure, the raw body, and the line describe must return.
struct DecodeCase {
  const char* name;
  std::string body;
  std::string expected;
};

// Arrays nested `depth` deep, as the params of a notification.
std::string nested_params(int depth) {
  // Depth 3 gives "[[[]]]".
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

// Ids may be numbers, strings or null and keep their JSON form; null params and unknown members
// drop out. The 1000 brackets inside a string must not count as nesting, and kMaxJsonDepth - 1
// arrays inside the message object reach exactly kMaxJsonDepth levels.
TEST(DecodeMessage, ReadsTheThreeKindsOfMessage) {
  const DecodeCase cases[] = {
      {"request", R"({"jsonrpc":"2.0","id":1,"method":"a/b","params":{"x":[1]}})",
       R"(request 1 a/b {"x":[1]})"},
      {"string id and no params", R"({"id":"7","method":"m","jsonrpc":"2.0"})",
       R"(request "7" m absent)"},
      {"null id", R"({"jsonrpc":"2.0","id":null,"method":"m"})", "request null m absent"},
      {"notification with null params", R"({"jsonrpc":"2.0","method":"n","params":null})",
       "notification n absent"},
      {"notification with array params", R"({"jsonrpc":"2.0","method":"n","params":[1,2]})",
       "notification n [1,2]"},
      {"unknown members are ignored", R"({"jsonrpc":"2.0","method":"n","extra":true})",
       "notification n absent"},
      {"reply with a result", R"({"jsonrpc":"2.0","id":0,"result":null})",
       "response 0 result null"},
      {"reply with an error",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"no","data":1}})",
       "response 3 error -32601 no"},
      {"brackets inside strings do not nest",
       R"({"jsonrpc":"2.0","method":"n","params":["\")" + std::string(1000, '[') + R"("]})",
       R"(notification n ["\")" + std::string(1000, '[') + R"("])"},
      {"deepest nesting accepted",
       R"({"jsonrpc":"2.0","method":"n","params":)" + nested_params(kMaxJsonDepth - 1) + "}",
       "notification n " + nested_params(kMaxJsonDepth - 1)},
  };
  for (const DecodeCase& c : cases) EXPECT_EQ(describe(c.body), c.expected) << c.name;
}

// -32700 is for bodies that are not one valid JSON text, including invalid UTF-8 and one level
// past the depth limit; -32600 is for valid JSON that is no well-formed message, such as a wrong
// or missing version, a batch, a bad id type, or a reply with both, neither, or an error lacking a
// code.
TEST(DecodeMessage, RefusesBodiesThatAreNoMessage) {
  const DecodeCase cases[] = {
      {"not JSON", "{", "error -32700"},
      {"empty body", "", "error -32700"},
      {"trailing text", R"({"jsonrpc":"2.0","method":"n"} x)", "error -32700"},
      {"invalid UTF-8 byte", "{\"jsonrpc\":\"2.0\",\"method\":\"\xff\"}", "error -32700"},
      {"overlong encoding", "{\"jsonrpc\":\"2.0\",\"method\":\"\xc0\xaf\"}", "error -32700"},
      {"encoded surrogate", "{\"jsonrpc\":\"2.0\",\"method\":\"\xed\xa0\x80\"}", "error -32700"},
      {"nested too deep",
       R"({"jsonrpc":"2.0","method":"n","params":)" + nested_params(kMaxJsonDepth) + "}",
       "error -32700"},
      {"other version", R"({"jsonrpc":"1.0","id":1,"method":"m"})", "error -32600"},
      {"no version", R"({"id":1,"method":"m"})", "error -32600"},
      {"batch", R"([{"jsonrpc":"2.0","method":"n"}])", "error -32600"},
      {"not an object", "42", "error -32600"},
      {"method not a string", R"({"jsonrpc":"2.0","id":1,"method":5})", "error -32600"},
      {"fractional id", R"({"jsonrpc":"2.0","id":1.5,"method":"m"})", "error -32600"},
      {"object id", R"({"jsonrpc":"2.0","id":{},"method":"m"})", "error -32600"},
      {"reply with result and error",
       R"({"jsonrpc":"2.0","id":1,"result":1,"error":{"code":1,"message":"m"}})", "error -32600"},
      {"reply with neither", R"({"jsonrpc":"2.0","id":1})", "error -32600"},
      {"reply error without code", R"({"jsonrpc":"2.0","id":1,"error":{"message":"m"}})",
       "error -32600"},
  };
  for (const DecodeCase& c : cases) EXPECT_EQ(describe(c.body), c.expected) << c.name;
}

TEST(EncodeMessage, WritesCompactJsonInOrder) {
  EXPECT_EQ(encode_result(Json(1), OrderedJson{{"z", 1}, {"a", "é\n\x01"}}).joined(),
            R"({"jsonrpc":"2.0","id":1,"result":{"z":1,"a":"é\n\u0001"}})");
  // A default-built Json is null, so the frame carries "id":null.
  EXPECT_EQ(encode_error(Json(), method_not_found()),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"Method not found"}})");
  EXPECT_EQ(encode_error(Json("a"), request_cancelled()),
            R"({"jsonrpc":"2.0","id":"a","error":{"code":-32800,"message":"Canceled"}})");
  EXPECT_EQ(
      encode_request(0, "workspace/configuration", OrderedJson{{"items", OrderedJson::array()}}),
      R"({"jsonrpc":"2.0","id":0,"method":"workspace/configuration","params":{"items":[]}})");
}

// A constructed and a parsed number give the same key, while the string "1" gives a different one.
TEST(IdKey, TellsNumbersFromStrings) {
  EXPECT_EQ(id_key(Json(1)), id_key(Json::parse("1")));
  EXPECT_NE(id_key(Json(1)), id_key(Json("1")));
}

}  // namespace
}  // namespace korvel
