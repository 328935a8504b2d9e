// The JSON-RPC connection with the editor: reads framed messages, keeps the
// lifecycle state, routes requests and notifications through a MethodTable,
// answers what the connection answers itself (lifecycle errors, unknown
// methods, cancellation), and delivers the editor's replies to the client
// handle.
//
// Threads: serve() runs the reader and dispatcher on the calling thread and
// starts one writer thread and kMaxInProgress handler threads, all joined
// before serve() returns. Handlers run one at a time (method_table.hpp).
// client() may be called from any thread, before or after serve().
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>

#include "lsp/client_handle.hpp"
#include "lsp/method_table.hpp"

namespace korvel {

enum class ConnectionState { Uninitialized, Initialized, ShutDown, Exited };

// The handler threads could not be started.
class RuntimeBuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Connection {
 public:
  // Messages in progress at once (requests and notifications alike).
  static constexpr int kMaxInProgress = 4;
  // Messages read and waiting for a handler thread; reading pauses while the
  // queue is full, unless every message in progress is waiting for a reply
  // from the editor (that reply may be behind the queued messages).
  static constexpr std::size_t kQueueCapacity = 100;

  // The descriptors stay owned by the caller.
  Connection(int input_fd, int output_fd);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  ClientHandle client() const;

  // Serves until the input ends, a message cannot be decoded, or `exit`
  // arrives; handlers in progress finish and every answer is written before
  // it returns. Throws RuntimeBuildError when its threads cannot start.
  void serve(const MethodTable& methods);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvel
