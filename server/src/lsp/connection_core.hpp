// State shared by the connection, its threads and every client handle. One
// mutex guards all of it; one condition variable announces every change to the
// threads that wait for the turn, for room or for a reply. The writer and the
// idle handler threads wait on their own (`writer_wanted` here, the job queue's
// in the connection): they care only for a message to write or a job to run,
// and waking them all at every change of the turn or the queue cost a round of
// futile wake-ups per message.
//
// The turn: handler code runs only on the thread that holds the turn, which
// is handed out in ticket order (first come, first served). A thread that has
// to wait while holding it (a suspension point) gives it up and queues for it
// again afterwards. This keeps the handlers' sections between suspension
// points atomic with respect to each other and in arrival order.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "lsp/cancellation.hpp"
#include "lsp/client_handle.hpp"
#include "lsp/connection.hpp"
#include "lsp/json.hpp"

namespace korvel::detail {

using Lock = std::unique_lock<std::mutex>;

struct ConnectionCore {
  std::mutex mutex;
  std::condition_variable changed;
  // A message was handed to the writer, or `writer_done` was set.
  std::condition_variable writer_wanted;

  ConnectionState state = ConnectionState::Uninitialized;

  // The turn.
  std::uint64_t next_ticket = 0;
  std::uint64_t serving_ticket = 0;
  std::optional<std::thread::id> turn_holder;

  // The outgoing queue of one message (its body, in pieces), taken by the writer thread.
  std::optional<JsonText> outgoing;
  // Senders waiting for room, first come first served.
  std::deque<std::uint64_t> waiting_senders;
  std::uint64_t next_sender = 0;
  bool writer_gone = false;  // the output failed or the writer stopped: everything is dropped
  bool writer_done = false;  // nothing more will be sent: the writer may stop when empty

  // The client handle's side.
  bool client_closed = false;  // after `exit`: sends are dropped
  bool input_ended = false;    // no reply from the editor can arrive any more
  std::uint32_t next_client_request_id = 0;
  std::map<std::uint32_t, std::optional<ClientReply>> awaited_replies;

  // Counters read by the reader to decide whether it may read on.
  int in_progress = 0;
  int awaiting_replies = 0;

  std::uint64_t take_ticket(const Lock&) { return next_ticket++; }

  void wait_for_turn(Lock& lock, std::uint64_t ticket) {
    changed.wait(lock, [&] { return serving_ticket == ticket; });
    turn_holder = std::this_thread::get_id();
  }

  void acquire_turn(Lock& lock) { wait_for_turn(lock, take_ticket(lock)); }

  void release_turn(const Lock&) {
    turn_holder.reset();
    ++serving_ticket;
    changed.notify_all();
  }

  bool holds_turn(const Lock&) const { return turn_holder == std::this_thread::get_id(); }

  bool may_send_to_client(const Lock&) const {
    return !client_closed && !writer_gone &&
           (state == ConnectionState::Initialized || state == ConnectionState::ShutDown);
  }

  // Hands one message to the writer, waiting for room. Senders that have to
  // wait get the room in the order in which they came, so the messages of
  // handlers that ran in arrival order are written in that order too. A turn
  // holder gives up its turn while it waits and takes it back once the
  // message is handed over. Returns false when the message was dropped (the
  // writer is gone). With a cancel token, a cancellation during the wait
  // throws RequestCancelled instead (the turn taken back, nothing sent).
  bool push_outgoing(Lock& lock, std::string body, const CancelToken* cancel = nullptr) {
    return push_outgoing(lock, JsonText::of(std::move(body)), cancel);
  }

  bool push_outgoing(Lock& lock, JsonText body, const CancelToken* cancel = nullptr) {
    const std::uint64_t sender = next_sender++;
    waiting_senders.push_back(sender);
    const auto cancelled = [&] { return cancel != nullptr && cancel->cancelled(); };
    const auto done = [&] {
      return writer_gone || cancelled() ||
             (waiting_senders.front() == sender && !outgoing.has_value());
    };
    const bool had_turn = !done() && holds_turn(lock);
    if (had_turn) release_turn(lock);
    changed.wait(lock, done);
    std::erase(waiting_senders, sender);
    const bool sent = !cancelled() && !writer_gone;
    if (sent) {
      outgoing = std::move(body);
      writer_wanted.notify_one();
    }
    changed.notify_all();
    if (had_turn) acquire_turn(lock);
    if (!sent && cancelled()) throw RequestCancelled{};
    return sent;
  }
};

}  // namespace korvel::detail
