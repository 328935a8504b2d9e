/*
 * Sends the server's messages to the editor through the connection core shared with the
 * connection. Each operation locks the core mutex, checks that sending is allowed, and hands the
 * encoded message to `push_outgoing` for the writer thread. `request` also enters its id among the
 * awaited replies and then waits on the core's condition variable. The wait ends when the
 * connection's reply delivery fills that entry in, or on cancellation, end of input or the client
 * closing. While it waits, the caller's handler turn is given up so that other handlers can run.
 */
#include "lsp/client_handle.hpp"

#include <string>
#include <utility>

#include "lsp/connection_core.hpp"

namespace korvel {

using detail::Lock;

ClientHandle::ClientHandle(std::shared_ptr<detail::ConnectionCore> core) : core_(std::move(core)) {}

// The body is encoded before the lock is taken, so encoding never holds up other threads.
void ClientHandle::notify(std::string_view method, const OrderedJson& params) const {
  std::string body = encode_notification(method, params);
  Lock lock(core_->mutex);
  if (!core_->may_send_to_client(lock)) return;
  core_->push_outgoing(lock, std::move(body));
}

ClientReply ClientHandle::request(std::string_view method, const OrderedJson& params,
                                  const CancelToken& cancel,
                                  std::optional<std::chrono::milliseconds> timeout) const {
  Lock lock(core_->mutex);
  if (cancel.cancelled()) throw RequestCancelled{};
  if (!core_->may_send_to_client(lock) || core_->input_ended) return ClientReply{};

  // Ids go up by one per request, whether awaited or not.
  const std::uint32_t id = core_->next_client_request_id++;
  // An empty entry marks an id whose reply is still wanted; reply delivery fills in only empty
  // entries.
  core_->awaited_replies.insert_or_assign(id, std::nullopt);
  // The entry is erased on every way out, exceptions included, so a reply arriving after the wait
  // ended finds no entry and is dropped.
  struct Forget {
    detail::ConnectionCore& core;
    std::uint32_t id;
    ~Forget() { core.awaited_replies.erase(id); }
  } forget{*core_, id};

  // Waiting for room in the queue can end without sending; the result is then NoReply.
  if (!core_->push_outgoing(lock, encode_request(id, method, params), &cancel)) {
    return ClientReply{};
  }

  // The turn is given up only if held, and taken back after the wait, so the caller resumes as it
  // was.
  const bool had_turn = core_->holds_turn(lock);
  if (had_turn) core_->release_turn(lock);
  // The count of handlers waiting for replies lets the connection's enqueue grow its job queue
  // past capacity when every running handler waits.
  ++core_->awaiting_replies;
  core_->changed.notify_all();
  const auto answered = [&] {
    return core_->awaited_replies.at(id).has_value() || cancel.cancelled() || core_->input_ended ||
           core_->client_closed;
  };
  if (timeout) {
    // The deadline counts from the moment the request was handed to the writer.
    core_->changed.wait_until(lock, std::chrono::steady_clock::now() + *timeout, answered);
  } else {
    core_->changed.wait(lock, answered);
  }
  --core_->awaiting_replies;
  // The entry is still empty when the wait ended for any reason other than a reply.
  std::optional<ClientReply> reply = std::move(core_->awaited_replies.at(id));
  if (had_turn) core_->acquire_turn(lock);

  // Cancellation is thrown only after the turn is taken back, so the handler unwinds holding its
  // turn as usual.
  if (cancel.cancelled()) throw RequestCancelled{};
  return reply.has_value() ? std::move(*reply) : ClientReply{};
}

void ClientHandle::request_unawaited(std::string_view method, const OrderedJson& params) const {
  Lock lock(core_->mutex);
  if (!core_->may_send_to_client(lock)) return;
  // The id is taken but never entered among the awaited replies.
  const std::uint32_t id = core_->next_client_request_id++;
  core_->push_outgoing(lock, encode_request(id, method, params));
}

void ClientHandle::log_message(MessageType type, std::string_view message) const {
  notify("window/logMessage", LogMessageParams{type, std::string(message)});
}

void ClientHandle::publish_diagnostics(std::string uri, std::vector<Diagnostic> diagnostics,
                                       std::optional<std::int32_t> version) const {
  notify("textDocument/publishDiagnostics",
         PublishDiagnosticsParams{std::move(uri), version, std::move(diagnostics)});
}

}  // namespace korvel
