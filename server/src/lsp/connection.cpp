#include "lsp/connection.hpp"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "lsp/connection_core.hpp"
#include "lsp/transport.hpp"

namespace korvel {

using detail::Lock;

namespace {

// An invariant of our own is broken: nothing sensible can follow.
[[noreturn]] void internal_failure(const char* what) {
  std::fprintf(stderr, "korvel-language-server: internal failure: %s\n", what);
  std::abort();
}

// An editor request entered in the pending table until it is answered.
struct PendingRequest {
  Json id;
  std::shared_ptr<std::atomic<bool>> cancel_flag = std::make_shared<std::atomic<bool>>(false);
  bool answered = false;  // by its handler or by a cancellation; guarded by the core mutex
};

// A message waiting for a handler thread.
struct Job {
  std::string method;
  std::optional<Json> params;
  const RequestHandler* request_handler = nullptr;            // for a request
  const NotificationHandler* notification_handler = nullptr;  // for a notification
  std::shared_ptr<PendingRequest> pending;                    // for a request
};

enum class Reading { Continue, Stop };

}  // namespace

struct Connection::Impl {
  Impl(int input_fd, int output_fd)
      : core(std::make_shared<detail::ConnectionCore>()),
        reader(fd_byte_source(input_fd)),
        output_fd(output_fd) {
    widen_pipe(input_fd);
    widen_pipe(output_fd);
  }

  std::shared_ptr<detail::ConnectionCore> core;
  MessageReader reader;
  int output_fd;
  const MethodTable* methods = nullptr;

  // Guarded by core->mutex.
  std::map<std::string, std::shared_ptr<PendingRequest>> pending;
  std::deque<Job> jobs;
  bool no_more_jobs = false;
  // Idle handler threads wait here, for a job or the end, and nowhere else.
  std::condition_variable job_wanted;

  void serve(const MethodTable& table);
  void start_threads(std::thread& writer, std::vector<std::thread>& workers);
  void stop_threads(std::thread& writer, std::vector<std::thread>& workers);

  void write_loop();
  void work_loop();
  void run_job(Job& job);

  Reading dispatch(Message message);
  Reading dispatch_request(Request request);
  void dispatch_notification(Notification notification);
  void deliver_reply(Response response);
  void cancel(const Json& id);
  void exit();
  void run_lifecycle_request(const Request& request, ConnectionState on_success);
  void enqueue(Lock& lock, Job job);

  void answer_error(Lock& lock, const Json& id, const ResponseError& error) {
    core->push_outgoing(lock, encode_error(id, error));
  }
  // Claims the right to answer: false when a cancellation answered first.
  bool claim_answer(const Lock&, PendingRequest& request) {
    if (request.answered) return false;
    request.answered = true;
    const auto it = pending.find(id_key(request.id));
    if (it != pending.end() && it->second.get() == &request) pending.erase(it);
    return true;
  }
};

Connection::Connection(int input_fd, int output_fd)
    : impl_(std::make_unique<Impl>(input_fd, output_fd)) {}

Connection::~Connection() = default;

ClientHandle Connection::client() const {
  return ClientHandle(impl_->core);
}

void Connection::serve(const MethodTable& methods) {
  impl_->serve(methods);
}

void Connection::Impl::serve(const MethodTable& table) {
  methods = &table;
  std::thread writer;
  std::vector<std::thread> workers;
  start_threads(writer, workers);

  for (;;) {
    ReadOutcome read = reader.read_message();
    if (std::holds_alternative<EndOfInput>(read)) break;
    if (const auto* framing = std::get_if<FramingError>(&read)) {
      std::fprintf(stderr, "korvel-language-server: unreadable message: %s\n",
                   framing->reason.c_str());
      Lock lock(core->mutex);
      answer_error(lock, nullptr, parse_error());
      break;
    }
    DecodeResult decoded = decode_message_in_place(std::get<FramedMessage>(read).body);
    if (const auto* error = std::get_if<ResponseError>(&decoded)) {
      Lock lock(core->mutex);
      answer_error(lock, nullptr, *error);
      break;
    }
    if (dispatch(std::move(std::get<Message>(decoded))) == Reading::Stop) break;
  }

  stop_threads(writer, workers);
}

void Connection::Impl::start_threads(std::thread& writer, std::vector<std::thread>& workers) {
  try {
    writer = std::thread([this] { write_loop(); });
    for (int i = 0; i < kMaxInProgress; ++i) workers.emplace_back([this] { work_loop(); });
  } catch (const std::system_error& e) {
    stop_threads(writer, workers);
    throw RuntimeBuildError(e.what());
  }
}

void Connection::Impl::stop_threads(std::thread& writer, std::vector<std::thread>& workers) {
  {
    Lock lock(core->mutex);
    core->input_ended = true;  // awaited replies give up: none can arrive any more
    no_more_jobs = true;
    job_wanted.notify_all();
    core->changed.notify_all();
  }
  for (std::thread& worker : workers) worker.join();
  {
    Lock lock(core->mutex);
    core->writer_done = true;
    core->writer_wanted.notify_all();
    core->changed.notify_all();
  }
  if (writer.joinable()) writer.join();
}

void Connection::Impl::write_loop() {
  Lock lock(core->mutex);
  for (;;) {
    core->writer_wanted.wait(lock, [&] { return core->outgoing.has_value() || core->writer_done; });
    if (!core->outgoing.has_value()) {
      // Nobody takes messages any more: later sends (from a client handle
      // that outlives the connection) are dropped instead of waiting for room.
      core->writer_gone = true;
      core->changed.notify_all();
      return;
    }
    JsonText body = std::move(*core->outgoing);
    core->outgoing.reset();
    core->changed.notify_all();
    if (core->writer_gone) continue;
    lock.unlock();
    const bool written = write_framed(output_fd, body.pieces);
    // The pieces are let go of here, without the lock: a large answer's take a while to free.
    body = JsonText();
    lock.lock();
    if (!written) {
      core->writer_gone = true;
      core->changed.notify_all();
    }
  }
}

void Connection::Impl::work_loop() {
  Lock lock(core->mutex);
  for (;;) {
    job_wanted.wait(lock, [&] { return !jobs.empty() || no_more_jobs; });
    if (jobs.empty()) return;
    Job job = std::move(jobs.front());
    jobs.pop_front();
    ++core->in_progress;
    core->changed.notify_all();
    // The ticket is taken together with the job, so handlers first run in arrival order.
    core->wait_for_turn(lock, core->take_ticket(lock));
    lock.unlock();
    run_job(job);
    lock.lock();
    --core->in_progress;
    core->changed.notify_all();
  }
}

// Runs with the turn held; gives it back before answering.
void Connection::Impl::run_job(Job& job) {
  if (job.notification_handler != nullptr) {
    try {
      (*job.notification_handler)(std::move(job.params));
    } catch (const ProtocolError& e) {
      std::fprintf(stderr, "korvel-language-server: dropped `%s`: %s\n", job.method.c_str(),
                   e.what());
    } catch (const RequestCancelled&) {
      // Notification handlers have no cancellable token; nothing to answer.
    } catch (const std::exception& e) {
      internal_failure(e.what());
    }
    Lock lock(core->mutex);
    core->release_turn(lock);
    return;
  }

  PendingRequest& request = *job.pending;
  const CancelToken token = CancelToken::with_flag(request.cancel_flag);
  std::optional<JsonText> answer;
  if (!token.cancelled()) {
    try {
      answer = encode_result(request.id, (*job.request_handler)(job.params, token));
    } catch (const ProtocolError& e) {
      answer = JsonText::of(encode_error(request.id, e.error()));
    } catch (const RequestCancelled&) {
      // Already answered by the cancellation.
    } catch (const std::exception& e) {
      internal_failure(e.what());
    }
  }
  Lock lock(core->mutex);
  core->release_turn(lock);
  // The answer is moved to the writer: a formatting answer holds the whole document, and a copy
  // made here would hold every other thread's turn on the lock.
  if (answer.has_value() && claim_answer(lock, request)) {
    core->push_outgoing(lock, std::move(*answer));
  }
}

Reading Connection::Impl::dispatch(Message message) {
  if (auto* response = std::get_if<Response>(&message)) {
    deliver_reply(std::move(*response));
    return Reading::Continue;
  }
  const std::string& method = std::holds_alternative<Request>(message)
                                  ? std::get<Request>(message).method
                                  : std::get<Notification>(message).method;
  // `exit` ends the connection in every state (sent as a request, it gets no answer).
  if (method == "exit") {
    exit();
    return Reading::Stop;
  }
  if (auto* request = std::get_if<Request>(&message)) return dispatch_request(std::move(*request));
  dispatch_notification(std::move(std::get<Notification>(message)));
  return Reading::Continue;
}

Reading Connection::Impl::dispatch_request(Request request) {
  Lock lock(core->mutex);
  const ConnectionState state = core->state;

  if (request.method == "initialize") {
    if (state != ConnectionState::Uninitialized) {
      answer_error(lock, request.id, invalid_request());
      return Reading::Continue;
    }
    lock.unlock();
    run_lifecycle_request(request, ConnectionState::Initialized);
    return Reading::Continue;
  }

  if (state == ConnectionState::Uninitialized) {
    answer_error(lock, request.id, server_not_initialized());
    return Reading::Continue;
  }
  if (state != ConnectionState::Initialized) {
    answer_error(lock, request.id, invalid_request());
    return Reading::Continue;
  }
  if (pending.contains(id_key(request.id))) {
    answer_error(lock, request.id, invalid_request());
    return Reading::Continue;
  }

  if (request.method == "shutdown") {
    lock.unlock();
    run_lifecycle_request(request, ConnectionState::ShutDown);
    return Reading::Continue;
  }

  const RequestHandler* handler = methods->find_request(request.method);
  if (handler == nullptr) {
    answer_error(lock, request.id, method_not_found());
    return Reading::Continue;
  }
  auto entry = std::make_shared<PendingRequest>();
  entry->id = request.id;
  pending.emplace(id_key(request.id), entry);
  enqueue(lock, Job{std::move(request.method), std::move(request.params), handler, nullptr,
                    std::move(entry)});
  return Reading::Continue;
}

// `initialize` and `shutdown` run on the reading thread: their state change
// then happens before the next message is taken.
void Connection::Impl::run_lifecycle_request(const Request& request, ConnectionState on_success) {
  const RequestHandler* handler = methods->find_request(request.method);
  Lock lock(core->mutex);
  if (handler == nullptr) {
    answer_error(lock, request.id, method_not_found());
    return;
  }
  core->acquire_turn(lock);
  lock.unlock();
  JsonText answer;
  bool succeeded = false;
  try {
    answer = encode_result(request.id, (*handler)(request.params, CancelToken()));
    succeeded = true;
  } catch (const ProtocolError& e) {
    answer = JsonText::of(encode_error(request.id, e.error()));
  } catch (const std::exception& e) {
    internal_failure(e.what());
  }
  lock.lock();
  core->release_turn(lock);
  if (succeeded) core->state = on_success;
  core->push_outgoing(lock, std::move(answer));
}

void Connection::Impl::dispatch_notification(Notification notification) {
  Lock lock(core->mutex);
  if (core->state != ConnectionState::Initialized) return;  // dropped in every other state
  if (notification.method == "$/cancelRequest") {
    if (notification.params.has_value() && notification.params->is_object()) {
      const auto id = notification.params->find("id");
      if (id != notification.params->end() && (id->is_number_integer() || id->is_string())) {
        lock.unlock();
        cancel(*id);
      }
    }
    return;
  }
  const NotificationHandler* handler = methods->find_notification(notification.method);
  if (handler == nullptr) return;
  enqueue(lock, Job{std::move(notification.method), std::move(notification.params), nullptr,
                    handler, nullptr});
}

void Connection::Impl::enqueue(Lock& lock, Job job) {
  // Reading pauses while the queue is full. When every message in progress
  // waits for the editor's reply, only reading on can bring that reply (or a
  // cancellation), so the queue may then grow past its capacity.
  core->changed.wait(lock, [&] {
    return jobs.size() < kQueueCapacity ||
           (core->in_progress > 0 && core->awaiting_replies == core->in_progress);
  });
  jobs.push_back(std::move(job));
  job_wanted.notify_one();
}

void Connection::Impl::deliver_reply(Response response) {
  // The server numbers its requests with unsigned 32-bit ids; any other id is unknown.
  if (!response.id.is_number_integer()) return;
  const bool in_range = response.id.is_number_unsigned()
                            ? response.id.get<std::uint64_t>() <= UINT32_MAX
                            : response.id.get<std::int64_t>() >= 0 &&
                                  response.id.get<std::int64_t>() <= INT64_C(0xFFFFFFFF);
  if (!in_range) return;
  Lock lock(core->mutex);
  const auto it = core->awaited_replies.find(response.id.get<std::uint32_t>());
  if (it == core->awaited_replies.end() || it->second.has_value()) return;
  ClientReply reply;
  if (response.error.has_value()) {
    reply.outcome = ClientReply::Outcome::Error;
    reply.error = std::move(*response.error);
  } else {
    reply.outcome = ClientReply::Outcome::Result;
    reply.result = std::move(*response.result);
  }
  it->second = std::move(reply);
  core->changed.notify_all();
}

void Connection::Impl::cancel(const Json& id) {
  Lock lock(core->mutex);
  const auto it = pending.find(id_key(id));
  if (it == pending.end()) return;
  std::shared_ptr<PendingRequest> request = it->second;
  pending.erase(it);
  request->answered = true;
  request->cancel_flag->store(true, std::memory_order_release);
  core->changed.notify_all();
  answer_error(lock, request->id, request_cancelled());
}

void Connection::Impl::exit() {
  Lock lock(core->mutex);
  core->state = ConnectionState::Exited;
  core->client_closed = true;
  // Messages still waiting are not handled any more; requests among them are
  // answered by the cancellation below.
  jobs.clear();
  std::vector<std::shared_ptr<PendingRequest>> cancelled;
  for (auto& [key, request] : pending) {
    request->answered = true;
    request->cancel_flag->store(true, std::memory_order_release);
    cancelled.push_back(request);
  }
  pending.clear();
  core->changed.notify_all();
  for (const auto& request : cancelled) answer_error(lock, request->id, request_cancelled());
}

}  // namespace korvel
