// The routing table of the connection: method name to handler.
//
// The table is built before the connection serves and only read afterwards.
// Handlers run on the connection's handler threads, one at a time: a handler
// runs alone until it returns or waits at a suspension point of the client
// handle, so handlers interleave only there (see client_handle.hpp). State
// shared between handlers still needs its own locks, never held across a
// suspension point.
//
// Handlers answer by returning a JSON value (or, for a large answer, its JSON
// text already written), or by throwing ProtocolError for an error answer.
// Any other exception is an internal failure that ends the process.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "lsp/cancellation.hpp"
#include "lsp/json.hpp"
#include "lsp/jsonrpc.hpp"

namespace korvel {

// An error answer raised by a handler.
class ProtocolError : public std::runtime_error {
 public:
  explicit ProtocolError(ResponseError error)
      : std::runtime_error(error.message), error_(std::move(error)) {}
  const ResponseError& error() const { return error_; }

 private:
  ResponseError error_;
};

// `params` is absent when the message had none (or null).
using RequestHandler =
    std::function<RequestResult(const std::optional<Json>& params, const CancelToken& cancel)>;
// A notification's handler owns its parameters: it may move large strings out of them.
using NotificationHandler = std::function<void(std::optional<Json>&& params)>;

class MethodTable {
 public:
  // Adding a method a second time replaces its handler.
  void add_request(std::string method, RequestHandler handler);
  void add_notification(std::string method, NotificationHandler handler);

  const RequestHandler* find_request(std::string_view method) const;
  const NotificationHandler* find_notification(std::string_view method) const;

 private:
  std::map<std::string, RequestHandler, std::less<>> requests_;
  std::map<std::string, NotificationHandler, std::less<>> notifications_;
};

// Reads the parameters of a method as `Params` (via its from_json): -32602
// "Missing params field" when they are absent, else the JSON reader's
// description of the mismatch.
template <class Params>
Params read_params(const std::optional<Json>& params) {
  if (!params.has_value()) throw ProtocolError(invalid_params("Missing params field"));
  try {
    return params->get<Params>();
  } catch (const Json::exception& e) {
    throw ProtocolError(invalid_params(e.what()));
  }
}

// For methods that take no parameters: -32602 "Unexpected params: " followed
// by the parameters when there are some. An empty object counts as none.
void expect_no_params(const std::optional<Json>& params);

// A handler's answer as a result: written text and results pass as they are, anything else is
// converted to a value.
template <class Answer>
RequestResult request_result(Answer&& answer) {
  using Plain = std::decay_t<Answer>;
  if constexpr (std::is_same_v<Plain, JsonText> || std::is_same_v<Plain, RequestResult>) {
    return std::forward<Answer>(answer);
  } else {
    return OrderedJson(std::forward<Answer>(answer));
  }
}

// A request handler over typed parameters: fn(const Params&, const CancelToken&) returns a
// RequestResult, JsonText or anything convertible to OrderedJson.
template <class Params, class Fn>
RequestHandler typed_request(Fn fn) {
  return [fn = std::move(fn)](const std::optional<Json>& params, const CancelToken& cancel) {
    return request_result(fn(read_params<Params>(params), cancel));
  };
}

// A request handler for a method without parameters: fn(const CancelToken&).
template <class Fn>
RequestHandler request_without_params(Fn fn) {
  return [fn = std::move(fn)](const std::optional<Json>& params, const CancelToken& cancel) {
    expect_no_params(params);
    return request_result(fn(cancel));
  };
}

// Reads parameters that the reader may take apart: a `take_from_json(Json&&, Params&)` found
// for `Params` reads them as from_json does, moving large strings out instead of copying them.
template <class Params>
Params take_params(std::optional<Json>&& params) {
  if constexpr (requires(Json && json, Params & out) { take_from_json(std::move(json), out); }) {
    if (!params.has_value()) throw ProtocolError(invalid_params("Missing params field"));
    try {
      Params out;
      take_from_json(std::move(*params), out);
      return out;
    } catch (const Json::exception& e) {
      throw ProtocolError(invalid_params(e.what()));
    }
  } else {
    return read_params<Params>(params);
  }
}

// A notification handler over typed parameters: fn(Params&&). A notification whose parameters
// do not fit is dropped.
template <class Params, class Fn>
NotificationHandler typed_notification(Fn fn) {
  return [fn = std::move(fn)](std::optional<Json>&& params) {
    fn(take_params<Params>(std::move(params)));
  };
}

}  // namespace korvel
