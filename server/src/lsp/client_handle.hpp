// The server's side of talking to the editor: notifications, and requests
// whose replies it awaits.
//
// A ClientHandle is a cheap copy of a shared reference to its connection and
// is safe to use from any thread. Messages go to the connection's one writer
// through an outgoing queue that holds one message. Notifications and
// requests are sent only while the connection is Initialized or ShutDown;
// otherwise (and after `exit`) they are dropped.
//
// Suspension points: when called from a handler, an operation that has to
// wait (for room in the outgoing queue, or for the editor's reply) lets other
// handlers run meanwhile; a request handler whose request was cancelled stops
// there (RequestCancelled is thrown).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/cancellation.hpp"
#include "lsp/json.hpp"
#include "lsp/jsonrpc.hpp"
#include "protocol/lifecycle.hpp"
#include "protocol/lsp_types.hpp"

namespace korvel {

namespace detail {
struct ConnectionCore;
}

// The outcome of one of the server's own requests.
struct ClientReply {
  enum class Outcome {
    Result,   // the editor answered with `result`
    Error,    // the editor answered with `error`
    NoReply,  // not sent (wrong state, connection closed), no reply can come any more, or
              // none came within the caller's time limit
  };
  Outcome outcome = Outcome::NoReply;
  Json result;
  ResponseError error;
};

class ClientHandle {
 public:
  explicit ClientHandle(std::shared_ptr<detail::ConnectionCore> core);

  // Sends a notification; dropped when sending is not allowed or the writer is gone.
  void notify(std::string_view method, const OrderedJson& params) const;

  // Sends a request numbered by the connection's own counter (from 0) and
  // waits for the editor's reply. `cancel` is the calling request handler's
  // token: when it is cancelled the wait ends with RequestCancelled. With a
  // `timeout`, the wait for the reply (not for room to send) ends after that
  // long with NoReply; a reply that comes later is dropped like one to an
  // unknown id.
  ClientReply request(std::string_view method, const OrderedJson& params,
                      const CancelToken& cancel = CancelToken(),
                      std::optional<std::chrono::milliseconds> timeout = std::nullopt) const;

  // Sends a request numbered like those above whose reply nobody awaits: the reply, a result or
  // an error, is dropped like one to an unknown id, and none at all changes nothing. Dropped
  // when sending is not allowed.
  void request_unawaited(std::string_view method, const OrderedJson& params) const;

  // `window/logMessage`.
  void log_message(MessageType type, std::string_view message) const;

  // `textDocument/publishDiagnostics` for one document; the `version` key is written only
  // when a version is given.
  void publish_diagnostics(std::string uri, std::vector<Diagnostic> diagnostics,
                           std::optional<std::int32_t> version) const;

 private:
  std::shared_ptr<detail::ConnectionCore> core_;
};

}  // namespace korvel
