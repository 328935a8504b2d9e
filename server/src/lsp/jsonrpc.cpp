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
    int length = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    if (end - p < length) return false;
    for (int i = 1; i < length; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i] & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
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

// The frame is written around the result's own text, so that a large result is never copied
// into a message value first; written text takes its frame in place.
std::string encode_result(const Json& id, const OrderedJson& result) {
  return encode_result(id, RequestResult(JsonText{dump_compact(result)}));
}

std::string encode_result(const Json& id, RequestResult result) {
  if (const OrderedJson* value = std::get_if<OrderedJson>(&result)) {
    return encode_result(id, *value);
  }
  std::string message = std::move(std::get<JsonText>(result).text);
  message.insert(0, R"({"jsonrpc":"2.0","id":)" + dump_compact(to_ordered(id)) + R"(,"result":)");
  message += '}';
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
