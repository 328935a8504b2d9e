// JSON-RPC 2.0 messages of the editor connection: decoding one framed body
// into a request, a notification or a response, and encoding the server's
// answers, notifications and requests as compact JSON. Pure functions; safe
// from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "lsp/json.hpp"

namespace korvel {

// An error object of an answer: `code` and `message`, never `data`.
struct ResponseError {
  int code = 0;
  std::string message;

  friend bool operator==(const ResponseError&, const ResponseError&) = default;
};

inline constexpr int kServerNotInitialized = -32002;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kParseError = -32700;
inline constexpr int kRequestCancelled = -32800;

ResponseError server_not_initialized();
ResponseError invalid_request();
ResponseError method_not_found();
ResponseError invalid_params(std::string message);
ResponseError parse_error();
ResponseError request_cancelled();

// Bodies nested deeper than this are refused as unreadable, so that no later
// walk over a message can exhaust the stack.
inline constexpr int kMaxJsonDepth = 256;

// A request id: an integer, a string or null, kept as the editor wrote it.
struct Request {
  Json id;
  std::string method;
  std::optional<Json> params;  // absent when missing or null
};

struct Notification {
  std::string method;
  std::optional<Json> params;  // absent when missing or null
};

// The editor's answer to one of the server's own requests.
struct Response {
  Json id;
  std::optional<Json> result;          // set on success
  std::optional<ResponseError> error;  // set on failure
};

using Message = std::variant<Request, Notification, Response>;

// A body that is no message gets -32700 (not UTF-8, not JSON, nested too
// deep) or -32600 (JSON, but no valid message).
using DecodeResult = std::variant<Message, ResponseError>;

DecodeResult decode_message(std::string_view body);

// decode_message over a body the caller has no more use for, read where it stands: its strings
// are unescaped in its own buffer, which is left holding unspecified bytes. The connection's road,
// which so needs no memory for a body beyond the body and the decoded values.
DecodeResult decode_message_in_place(std::string& body);

bool is_valid_utf8(std::string_view text);

// The length of the well-formed UTF-8 sequence at `p` (a byte of 0x80 or above, before `end`),
// or 0: no overlong forms, no encoded surrogates, nothing past U+10FFFF.
int utf8_sequence_length(const unsigned char* p, const unsigned char* end);

// The id as the table key of pending requests: equal keys for equal ids, and
// 1 and "1" differ.
std::string id_key(const Json& id);

// An answer's message in pieces: the frame's beginning, the result's own text (a written result's
// pieces, taken as they are) and its end.
JsonText encode_result(const Json& id, RequestResult result);
std::string encode_error(const Json& id, const ResponseError& error);
std::string encode_notification(std::string_view method, const OrderedJson& params);
std::string encode_request(std::uint32_t id, std::string_view method, const OrderedJson& params);

}  // namespace korvel
