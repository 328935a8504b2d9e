// State shared by the connection, its threads and every client handle. One
// mutex guards all of it; one condition variable announces every change.
//
// The turn: handler code runs only on the thread that holds the turn, which
// is handed out in ticket order (first come, first served). A thread that has
// to wait while holding it (a suspension point) gives it up and queues for it
// again afterwards. This keeps the handlers' sections between suspension
// points atomic with respect to each other and in arrival order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "korvel/cancellation.hpp"
#include "korvel/client_handle.hpp"
#include "korvel/connection.hpp"

namespace korvel::detail {

using Lock = std::unique_lock<std::mutex>;

struct ConnectionCore {
  std::mutex mutex;
  std::condition_variable changed;

  ConnectionState state = ConnectionState::Uninitialized;

  // The turn.
  std::uint64_t next_ticket = 0;
  std::uint64_t serving_ticket = 0;
  std::optional<std::thread::id> turn_holder;

  // The outgoing queue of one message, taken by the writer thread.
  std::optional<std::string> outgoing;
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

  // Waits until `ready()` holds; a turn holder gives up its turn meanwhile
  // (when it has to wait at all) and takes it back afterwards. Taking the
  // turn back waits too, so `ready()` is checked again after it.
  template <class Ready>
  void wait_suspending(Lock& lock, Ready ready) {
    while (!ready()) {
      const bool had_turn = holds_turn(lock);
      if (had_turn) release_turn(lock);
      changed.wait(lock, ready);
      if (had_turn) acquire_turn(lock);
    }
  }

  // Hands one message to the writer, waiting for room. Returns false when it
  // was dropped (the writer is gone). With a cancel token, a cancellation
  // during the wait throws RequestCancelled instead (the turn taken back).
  bool push_outgoing(Lock& lock, std::string body, const CancelToken* cancel = nullptr) {
    wait_suspending(lock, [&] {
      return !outgoing.has_value() || writer_gone || (cancel != nullptr && cancel->cancelled());
    });
    if (cancel != nullptr && cancel->cancelled()) throw RequestCancelled{};
    if (writer_gone) return false;
    outgoing = std::move(body);
    changed.notify_all();
    return true;
  }
};

}  // namespace korvel::detail
