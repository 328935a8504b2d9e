#include "lsp/jsonrpc.hpp"

#include <cstring>
#include <utility>

#include "lsp/json_reader.hpp"

namespace korvel {
namespace {

std::string dump_compact(const OrderedJson& value) {
  // Strings come from validated input or from our own code; should one still
  // hold a stray byte, it is replaced rather than thrown over.
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

OrderedJson to_ordered(const Json& value) {
  return OrderedJson(value);
}

bool is_request_id(const Json& id) {
  return id.is_string() || id.is_number_integer() || id.is_null();
}

// Moved out of the message, which is dropped once read: a change's parameters hold the whole
// document.
std::optional<Json> params_of(Json& object) {
  const auto it = object.find("params");
  if (it == object.end() || it->is_null()) return std::nullopt;
  return std::move(*it);
}

std::optional<Message> message_of(Json& object) {
  if (!object.is_object()) return std::nullopt;
  const auto version = object.find("jsonrpc");
  if (version == object.end() || *version != "2.0") return std::nullopt;

  const auto id = object.find("id");
  const auto method = object.find("method");
  if (method != object.end()) {
    if (!method->is_string()) return std::nullopt;
    if (id == object.end()) return Notification{method->get<std::string>(), params_of(object)};
    if (!is_request_id(*id)) return std::nullopt;
    return Request{*id, method->get<std::string>(), params_of(object)};
  }

  if (id == object.end() || !is_request_id(*id)) return std::nullopt;
  const auto result = object.find("result");
  const auto error = object.find("error");
  if ((result == object.end()) == (error == object.end())) return std::nullopt;
  Response response{*id, std::nullopt, std::nullopt};
  if (result != object.end()) {
    response.result = *result;
    return response;
  }
  if (!error->is_object()) return std::nullopt;
  const auto code = error->find("code");
  const auto message = error->find("message");
  if (code == error->end() || !code->is_number_integer() || message == error->end() ||
      !message->is_string()) {
    return std::nullopt;
  }
  const auto code_value = code->get<std::int64_t>();
  if (code_value < INT32_MIN || code_value > INT32_MAX) return std::nullopt;
  response.error = ResponseError{static_cast<int>(code_value), message->get<std::string>()};
  return response;
}

}  // namespace

ResponseError server_not_initialized() {
  return {kServerNotInitialized, "Server not initialized"};
}
ResponseError invalid_request() {
  return {kInvalidRequest, "Invalid request"};
}
ResponseError method_not_found() {
  return {kMethodNotFound, "Method not found"};
}
ResponseError invalid_params(std::string message) {
  return {kInvalidParams, std::move(message)};
}
ResponseError parse_error() {
  return {kParseError, "Parse error"};
}
ResponseError request_cancelled() {
  return {kRequestCancelled, "Canceled"};
}

int utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  const unsigned char lead = p[0];
  const auto available = end - p;
  const auto continuation = [](unsigned char c) { return c >= 0x80 && c <= 0xBF; };
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return available >= 2 && continuation(p[1]) ? 2 : 0;
  if (lead < 0xF0) {
    if (available < 3) return 0;
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return p[1] >= low && p[1] <= high && continuation(p[2]) ? 3 : 0;
  }
  if (lead < 0xF5) {
    if (available < 4) return 0;
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return p[1] >= low && p[1] <= high && continuation(p[2]) && continuation(p[3]) ? 4 : 0;
  }
  return 0;
}

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // Runs of ASCII, the bulk of any schema text, eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if ((word & UINT64_C(0x8080808080808080)) != 0) break;
      p += 8;
    }
    if (p == end) break;
    const unsigned char lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    const int length = utf8_sequence_length(p, end);
    if (length == 0) return false;
    p += length;
  }
  return true;
}

DecodeResult decode_message_in_place(std::string& body) {
  // The reader's verdict on the JSON is the reference parser's; it takes UTF-8 the same way too,
  // refusing any ill-formed byte, in a string or (as a byte outside any token) elsewhere.
  Json value;
  if (!read_json_in_place(body, value, kMaxJsonDepth)) return parse_error();
  std::optional<Message> message = message_of(value);
  if (!message.has_value()) return invalid_request();
  return std::move(*message);
}

DecodeResult decode_message(std::string_view body) {
  std::string copy(body);
  return decode_message_in_place(copy);
}

std::string id_key(const Json& id) {
  return id.dump();
}

// The frame is put around the result's own text, so that a large result is never copied into a
// message value or into a buffer of the whole message.
JsonText encode_result(const Json& id, RequestResult result) {
  JsonText message;
  const JsonText* written = std::get_if<JsonText>(&result);
  message.pieces.reserve((written != nullptr ? written->pieces.size() : 1) + 2);
  message.pieces.push_back(R"({"jsonrpc":"2.0","id":)" + dump_compact(to_ordered(id)) +
                           R"(,"result":)");
  if (written != nullptr) {
    for (std::string& piece : std::get<JsonText>(result).pieces) {
      message.pieces.push_back(std::move(piece));
    }
  } else {
    message.pieces.push_back(dump_compact(std::get<OrderedJson>(result)));
  }
  message.pieces.emplace_back("}");
  return message;
}

std::string encode_error(const Json& id, const ResponseError& error) {
  OrderedJson message;
  message["jsonrpc"] = "2.0";
  message["id"] = to_ordered(id);
  message["error"] = {{"code", error.code}, {"message", error.message}};
  return dump_compact(message);
}

std::string encode_notification(std::string_view method, const OrderedJson& params) {
  OrderedJson message;
  message["jsonrpc"] = "2.0";
  message["method"] = method;
  message["params"] = params;
  return dump_compact(message);
}

std::string encode_request(std::uint32_t id, std::string_view method, const OrderedJson& params) {
  OrderedJson message;
  message["jsonrpc"] = "2.0";
  message["id"] = id;
  message["method"] = method;
  message["params"] = params;
  return dump_compact(message);
}

}  // namespace korvel
