// Cancellation of the editor's requests.
//
// The connection gives every request handler a CancelToken. `$/cancelRequest`
// and `exit` cancel it; the handler then stops at its next suspension point
// (a client handle operation that waits), which throws RequestCancelled, or
// earlier where its work grows with the documents: such work looks at its
// token between units (a declaration, a file, a stretch of a comparison) and
// throws the same. Tokens are safe to read from any thread.
#pragma once

#include <atomic>
#include <memory>

namespace korvel {

// Thrown out of a suspension point of a cancelled request handler. It is not
// a std::exception on purpose: handlers must let it pass, and the connection
// catches it. The request has already been answered -32800 "Canceled".
struct RequestCancelled {};

class CancelToken {
 public:
  // A token that is never cancelled (notification handlers, tests).
  CancelToken() = default;

  bool cancelled() const { return flag_ != nullptr && flag_->load(std::memory_order_acquire); }

  // Stops the work of a cancelled request: the connection has answered it already.
  void throw_if_cancelled() const {
    if (cancelled()) throw RequestCancelled{};
  }

  // A token and the flag that cancels it; for the connection.
  static CancelToken with_flag(std::shared_ptr<std::atomic<bool>> flag) {
    CancelToken token;
    token.flag_ = std::move(flag);
    return token;
  }

 private:
  std::shared_ptr<const std::atomic<bool>> flag_;
};

}  // namespace korvel
