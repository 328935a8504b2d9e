#include "lsp/jsonrpc.hpp"

#include <simdjson.h>

#include <cstring>
#include <utility>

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

// What one pass over a body finds before it is parsed: whether its nesting (outside strings)
// stays within kMaxJsonDepth, and whether the fast reader may read it. The fast reader and the
// reference parser agree on every valid body except in how they keep a few forms, which send the
// body to the reference parser: an escaped surrogate (`\ud800`, whose lone halves the two treat
// differently) and `-0` (an integer with a sign for one, the same as `0` for the other).
struct BodyScan {
  bool within_depth = true;
  bool fast_readable = true;
};

BodyScan scan_body(std::string_view text) {
  BodyScan scan;
  int depth = 0;
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    const char c = text[i++];
    if (c == '"') {
      // Through the string: only a quote or a backslash matters, and those are rare in the text
      // members that make bodies large.
      for (;;) {
        const char* stop = nullptr;
        for (std::size_t k = i; k < size; ++k) {
          if (text[k] == '"' || text[k] == '\\') {
            stop = text.data() + k;
            break;
          }
        }
        if (stop == nullptr) return scan;  // an unterminated string: the parsers refuse it
        i = static_cast<std::size_t>(stop - text.data()) + 1;
        if (*stop == '"') break;
        if (i < size && text[i] == 'u' && i + 1 < size &&
            (text[i + 1] == 'd' || text[i + 1] == 'D')) {
          scan.fast_readable = false;
        }
        ++i;  // the escaped character
      }
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) {
        scan.within_depth = false;
        return scan;
      }
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == '-' && i < size && text[i] == '0') {
      scan.fast_readable = false;
    }
  }
  return scan;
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

constexpr std::size_t kKeptReaderCapacity = 64 * 1024;

struct MessageDecoder::Reader {
  simdjson::dom::parser parser;
};

MessageDecoder::MessageDecoder() : reader_(std::make_unique<Reader>()) {}
MessageDecoder::~MessageDecoder() = default;

namespace {

// The fast reader's value as the reference parser would have built it: integers without a sign
// are unsigned, an object keeps the last of repeated keys.
void to_json_value(simdjson::dom::element element, Json& out) {
  switch (element.type()) {
    case simdjson::dom::element_type::ARRAY: {
      out = Json::array();
      simdjson::dom::array array;
      if (element.get_array().get(array) != simdjson::SUCCESS) return;
      for (const simdjson::dom::element child : array) {
        out.push_back(nullptr);
        to_json_value(child, out.back());
      }
      return;
    }
    case simdjson::dom::element_type::OBJECT: {
      out = Json::object();
      simdjson::dom::object object;
      if (element.get_object().get(object) != simdjson::SUCCESS) return;
      for (const simdjson::dom::key_value_pair member : object) {
        to_json_value(member.value, out[std::string(member.key)]);
      }
      return;
    }
    case simdjson::dom::element_type::INT64: {
      const std::int64_t value = element.get_int64().value_unsafe();
      if (value >= 0) {
        out = static_cast<std::uint64_t>(value);
      } else {
        out = value;
      }
      return;
    }
    case simdjson::dom::element_type::UINT64:
      out = element.get_uint64().value_unsafe();
      return;
    case simdjson::dom::element_type::DOUBLE:
      out = element.get_double().value_unsafe();
      return;
    case simdjson::dom::element_type::STRING:
      out = std::string(element.get_string().value_unsafe());
      return;
    case simdjson::dom::element_type::BOOL:
      out = element.get_bool().value_unsafe();
      return;
    case simdjson::dom::element_type::NULL_VALUE:
      out = nullptr;
      return;
  }
}

DecodeResult decode_with(simdjson::dom::parser* parser, std::string_view body) {
  if (!is_valid_utf8(body)) return parse_error();
  const BodyScan scan = scan_body(body);
  if (!scan.within_depth) return parse_error();
  Json value;
  bool parsed = false;
  if (parser != nullptr && scan.fast_readable) {
    // A body the fast reader refuses goes to the reference parser, whose verdict stands.
    simdjson::dom::element root;
    if (parser->parse(body.data(), body.size()).get(root) == simdjson::SUCCESS) {
      to_json_value(root, value);
      parsed = true;
    }
  }
  if (!parsed) {
    value = Json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return parse_error();
  }
  std::optional<Message> message = message_of(value);
  if (!message.has_value()) return invalid_request();
  return std::move(*message);
}

}  // namespace

DecodeResult MessageDecoder::decode(std::string_view body) {
  // The reader's buffers are several times the size of the largest body it read: kept for the
  // many small messages, let go after a large one.
  if (body.size() > kKeptReaderCapacity) {
    simdjson::dom::parser parser;
    return decode_with(&parser, body);
  }
  return decode_with(&reader_->parser, body);
}

DecodeResult decode_message(std::string_view body) {
  MessageDecoder decoder;
  return decoder.decode(body);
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
