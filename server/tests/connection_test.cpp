// The connection served in the test process over pipes, with test handlers
// that wait for the editor's replies, block, record their order, or fail.
#include "lsp/connection.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lsp_test_client.hpp"
#include "printers.hpp"

namespace korvel {
namespace {

using testing::error_message;
using testing::LspStream;
using testing::Message;
using testing::result_message;
using namespace std::chrono_literals;

// What the test handlers share with the test.
struct Probe {
  std::promise<void> open_gate;
  std::shared_future<void> gate = open_gate.get_future().share();
  std::mutex mutex;
  std::vector<std::string> log;
  int asks_finished = 0;

  void record(std::string entry) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(entry));
  }
};

MethodTable test_methods(ClientHandle client, Probe& probe) {
  MethodTable table;
  table.add_request("initialize", [](const std::optional<Json>&, const CancelToken&) {
    return OrderedJson::object();
  });
  // Asks the editor and answers with what came back; waits at most `timeout_ms` when the
  // parameters hold that member.
  table.add_request(
      "test/ask", [client, &probe](const std::optional<Json>& params, const CancelToken& cancel) {
        std::optional<std::chrono::milliseconds> timeout;
        if (params && params->is_object() && params->contains("timeout_ms")) {
          timeout = std::chrono::milliseconds(params->at("timeout_ms").get<int>());
        }
        const ClientReply reply =
            client.request("test/question", OrderedJson(params.value_or(Json())), cancel, timeout);
        std::lock_guard lock(probe.mutex);
        ++probe.asks_finished;
        switch (reply.outcome) {
          case ClientReply::Outcome::Result:
            return OrderedJson{{"outcome", "result"}, {"value", OrderedJson(reply.result)}};
          case ClientReply::Outcome::Error:
            return OrderedJson{{"outcome", "error"}, {"code", reply.error.code}};
          case ClientReply::Outcome::NoReply:
            break;
        }
        return OrderedJson{{"outcome", "none"}};
      });
  table.add_request("test/echo", [](const std::optional<Json>& params, const CancelToken&) {
    return OrderedJson(params.value_or(Json()));
  });
  // Holds the turn until the test opens the gate.
  table.add_request("test/block", [&probe](const std::optional<Json>&, const CancelToken&) {
    probe.gate.wait();
    return OrderedJson("unblocked");
  });
  table.add_request("test/fail", [](const std::optional<Json>&, const CancelToken&) -> OrderedJson {
    throw ProtocolError(invalid_params("bad"));
  });
  // Two entries around some work, then a send: the entries of one message
  // must be adjacent, and the messages in arrival order.
  table.add_notification("test/record", [client, &probe](const std::optional<Json>& params) {
    const std::string n = params.value_or(Json()).dump();
    probe.record(n);
    for (int i = 0; i < 100; ++i) std::this_thread::yield();
    probe.record(n);
    client.notify("test/recorded", OrderedJson(params.value_or(Json())));
  });
  // Sends one large notification, so that a few of them fill the pipe.
  table.add_notification("test/shout", [client](const std::optional<Json>& params) {
    client.notify("test/shouted", OrderedJson{{"n", OrderedJson(params.value_or(Json()))},
                                              {"padding", std::string(32 * 1024, '.')}});
  });
  return table;
}

// A connection served on its own thread; the test speaks to it through `editor`.
class ConnectionTest : public ::testing::Test {
 protected:
  ConnectionTest() {
    int to_server[2];
    int from_server[2];
    if (::pipe2(to_server, O_CLOEXEC) != 0 || ::pipe2(from_server, O_CLOEXEC) != 0) std::abort();
    connection_ = std::make_unique<Connection>(to_server[0], from_server[1]);
    client_ = std::make_unique<ClientHandle>(connection_->client());
    methods_ = test_methods(*client_, probe_);
    editor_ = std::make_unique<LspStream>(to_server[1], from_server[0]);
    server_ = std::thread([this, in = to_server[0], out = from_server[1]] {
      connection_->serve(methods_);
      ::close(out);
      ::close(in);
    });
  }

  ~ConnectionTest() override {
    editor_->close_input();
    try {
      probe_.open_gate.set_value();
    } catch (const std::future_error&) {
      // Already open.
    }
    server_.join();
  }

  // Closes the input and waits until the connection has ended; returns what
  // was written until then.
  std::vector<Message> end_input() {
    editor_->close_input();
    std::vector<Message> rest = editor_->read_to_end();
    EXPECT_TRUE(editor_->output_closed());
    return rest;
  }

  std::optional<Message> answer_to(const Message& id) {
    return editor_->read_until([&](const Message& m) {
      return m.contains("id") && m["id"] == id && !m.contains("method");
    });
  }

  Message question(int id, const Message& params) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"method", "test/question"}, {"params", params}};
  }

  bool cancel(const Message& id) { return editor_->notify("$/cancelRequest", {{"id", id}}); }

  Probe probe_;
  std::unique_ptr<Connection> connection_;
  std::unique_ptr<ClientHandle> client_;
  MethodTable methods_;
  std::unique_ptr<LspStream> editor_;
  std::thread server_;
};

Message canceled(int id) {
  return error_message(id, kRequestCancelled, "Canceled");
}

TEST_F(ConnectionTest, DeliversTheEditorsRepliesToTheWaitingHandler) {
  ASSERT_TRUE(editor_->initialize());
  ASSERT_TRUE(editor_->request(1, "test/ask", {{"q", 1}}));
  EXPECT_EQ(editor_->read(), question(0, {{"q", 1}}));
  ASSERT_TRUE(editor_->reply(77, "a reply nobody waits for"));
  ASSERT_TRUE(editor_->reply(0, 42));
  EXPECT_EQ(editor_->read(), result_message(1, {{"outcome", "result"}, {"value", 42}}));

  ASSERT_TRUE(editor_->request(2, "test/ask", {{"q", 2}}));
  EXPECT_EQ(editor_->read(), question(1, {{"q", 2}}));
  ASSERT_TRUE(
      editor_->send({{"jsonrpc", "2.0"}, {"id", 1}, {"error", {{"code", -1}, {"message", "no"}}}}));
  EXPECT_EQ(editor_->read(), result_message(2, {{"outcome", "error"}, {"code", -1}}));
}

TEST_F(ConnectionTest, CancellationStopsAWaitingHandler) {
  ASSERT_TRUE(editor_->initialize());
  ASSERT_TRUE(editor_->request(1, "test/ask", {{"q", 1}}));
  EXPECT_EQ(editor_->read(), question(0, {{"q", 1}}));
  ASSERT_TRUE(cancel(1));
  EXPECT_EQ(editor_->read(), canceled(1));
  ASSERT_TRUE(editor_->reply(0, "too late"));
  ASSERT_TRUE(editor_->request(2, "test/echo", "after"));
  EXPECT_EQ(editor_->read(), result_message(2, "after"));
  EXPECT_TRUE(end_input().empty());
  EXPECT_EQ(probe_.asks_finished, 0);
}

TEST_F(ConnectionTest, AWaitWithATimeLimitEndsWithoutAReply) {
  ASSERT_TRUE(editor_->initialize());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(editor_->request(1, "test/ask", {{"timeout_ms", 200}}));
  EXPECT_EQ(editor_->read(), question(0, {{"timeout_ms", 200}}));
  EXPECT_EQ(editor_->read(), result_message(1, {{"outcome", "none"}}));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);

  // The late reply finds nobody waiting; a reply within the limit is delivered.
  ASSERT_TRUE(editor_->reply(0, "too late"));
  ASSERT_TRUE(editor_->request(2, "test/ask", {{"timeout_ms", 60'000}}));
  EXPECT_EQ(editor_->read(), question(1, {{"timeout_ms", 60'000}}));
  ASSERT_TRUE(editor_->reply(1, 7));
  EXPECT_EQ(editor_->read(), result_message(2, {{"outcome", "result"}, {"value", 7}}));
}

TEST_F(ConnectionTest, ErrorAnswersCarryCodeAndMessageOnly) {
  ASSERT_TRUE(editor_->initialize());
  ASSERT_TRUE(editor_->request(1, "test/fail"));
  EXPECT_EQ(editor_->read_body(),
            R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"bad"}})");
}

TEST_F(ConnectionTest, RunsAtMostFourMessagesAtOnce) {
  ASSERT_TRUE(editor_->initialize());
  for (int id = 1; id <= 5; ++id) ASSERT_TRUE(editor_->request(id, "test/ask", id));
  std::map<int, int> question_ids;  // by the ask's parameter
  for (int n = 0; n < 4; ++n) {
    const std::optional<Message> asked = editor_->read();
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ((*asked)["method"], "test/question");
    question_ids[(*asked)["params"]] = (*asked)["id"];
  }
  // The server's own ids count from 0, whatever order the questions were written in.
  EXPECT_EQ(question_ids, (std::map<int, int>{{1, 0}, {2, 1}, {3, 2}, {4, 3}}));
  EXPECT_FALSE(editor_->read(300ms)) << "a fifth handler started";
  ASSERT_TRUE(editor_->reply(question_ids[3], "third"));
  std::vector<Message> next = {*editor_->read(), *editor_->read()};
  EXPECT_TRUE(std::find(next.begin(), next.end(), question(4, 5)) != next.end());
  EXPECT_TRUE(std::find(next.begin(), next.end(),
                        result_message(3, {{"outcome", "result"}, {"value", "third"}})) !=
              next.end());
}

TEST_F(ConnectionTest, ReadingPausesWhileTheQueueIsFull) {
  ASSERT_TRUE(editor_->initialize());
  // One handler holds the turn; three more start and wait for it; 100 wait in the queue.
  ASSERT_TRUE(editor_->request(1, "test/block"));
  const int last =
      1 + Connection::kMaxInProgress - 1 + static_cast<int>(Connection::kQueueCapacity) + 1;
  for (int id = 2; id <= last; ++id) ASSERT_TRUE(editor_->request(id, "test/echo", id));
  // The connection would answer this one itself at once if it were read.
  ASSERT_TRUE(editor_->request(999, "test/unknown"));
  EXPECT_FALSE(editor_->read(300ms)) << "the connection read on past a full queue";
  probe_.open_gate.set_value();
  const std::vector<Message> rest = end_input();
  EXPECT_EQ(rest.size(), static_cast<std::size_t>(last + 1));
  EXPECT_TRUE(std::find(rest.begin(), rest.end(),
                        error_message(999, kMethodNotFound, "Method not found")) != rest.end());
}

// Four handlers wait for replies that never come and 100 more messages wait
// behind them: the connection still reads the cancellations.
TEST_F(ConnectionTest, ReadsCancellationsWhenEveryHandlerWaitsForTheEditor) {
  ASSERT_TRUE(editor_->initialize());
  for (int id = 1; id <= 4; ++id) ASSERT_TRUE(editor_->request(id, "test/ask", id));
  for (int n = 0; n < 4; ++n) ASSERT_TRUE(editor_->read());
  const int last = 4 + static_cast<int>(Connection::kQueueCapacity) + 5;
  for (int id = 5; id <= last; ++id) ASSERT_TRUE(editor_->request(id, "test/echo", id));
  for (int id = 1; id <= 4; ++id) ASSERT_TRUE(cancel(id));
  std::set<int> answered;
  while (answered.size() < static_cast<std::size_t>(last)) {
    const std::optional<Message> answer = editor_->read();
    ASSERT_TRUE(answer.has_value()) << answered.size() << " answers";
    const int id = (*answer)["id"];
    EXPECT_EQ(*answer, id <= 4 ? canceled(id) : result_message(id, id));
    answered.insert(id);
  }
  EXPECT_EQ(probe_.asks_finished, 0);
}

TEST_F(ConnectionTest, RunsHandlersInArrivalOrderUntilTheyWait) {
  ASSERT_TRUE(editor_->initialize());
  std::vector<std::string> expected;
  for (int n = 0; n < 40; ++n) {
    ASSERT_TRUE(editor_->notify("test/record", n));
    expected.insert(expected.end(), 2, std::to_string(n));
  }
  EXPECT_EQ(end_input().size(), 40u);
  EXPECT_EQ(probe_.log, expected);
}

// While the editor is slow to read, handlers queue for room in the outgoing
// queue; they get it in the order in which they started waiting, so their
// messages are written in arrival order.
TEST_F(ConnectionTest, WritesQueuedSendsInTheOrderTheyWereMade) {
  ASSERT_TRUE(editor_->initialize());
  constexpr int kCount = 40;
  for (int n = 0; n < kCount; ++n) ASSERT_TRUE(editor_->notify("test/shout", n));
  std::this_thread::sleep_for(300ms);  // every handler in progress now waits for room
  std::vector<int> order;
  for (const Message& message : end_input()) order.push_back(message["params"]["n"]);
  std::vector<int> expected(kCount);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(order, expected);
}

TEST_F(ConnectionTest, RefusesAnIdThatIsStillPending) {
  ASSERT_TRUE(editor_->initialize());
  ASSERT_TRUE(editor_->request(7, "test/ask", "first"));
  EXPECT_EQ(editor_->read(), question(0, "first"));
  ASSERT_TRUE(editor_->request(7, "test/echo", "second"));
  EXPECT_EQ(editor_->read(), error_message(7, kInvalidRequest, "Invalid request"));
  ASSERT_TRUE(editor_->request("7", "test/echo", "a string id is another id"));
  EXPECT_EQ(editor_->read(), result_message("7", "a string id is another id"));
  ASSERT_TRUE(editor_->reply(0, "answer"));
  EXPECT_EQ(editor_->read(), result_message(7, {{"outcome", "result"}, {"value", "answer"}}));
  ASSERT_TRUE(editor_->request(7, "test/echo", "third"));
  EXPECT_EQ(editor_->read(), result_message(7, "third"));
}

TEST_F(ConnectionTest, ExitCancelsEveryPendingRequest) {
  ASSERT_TRUE(editor_->initialize());
  for (int id = 1; id <= 4; ++id) ASSERT_TRUE(editor_->request(id, "test/ask", id));
  for (int n = 0; n < 4; ++n) ASSERT_TRUE(editor_->read());
  ASSERT_TRUE(editor_->request(5, "test/echo", "queued"));
  ASSERT_TRUE(editor_->notify("exit"));
  ASSERT_TRUE(editor_->request(6, "test/echo", "after exit"));
  std::set<int> answered;
  while (std::optional<Message> answer = editor_->read()) {
    const int id = (*answer)["id"];
    EXPECT_EQ(*answer, canceled(id));
    answered.insert(id);
  }
  EXPECT_EQ(answered, (std::set<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(probe_.asks_finished, 0);
}

TEST_F(ConnectionTest, EndOfInputEndsTheWaitForReplies) {
  ASSERT_TRUE(editor_->initialize());
  ASSERT_TRUE(editor_->request(1, "test/ask", 1));
  ASSERT_TRUE(editor_->read());
  editor_->close_input();
  EXPECT_EQ(editor_->read(), result_message(1, {{"outcome", "none"}}));
  EXPECT_TRUE(editor_->output_closed());
}

TEST_F(ConnectionTest, ClientHandleSendsOnlyOnceInitialized) {
  client_->log_message(MessageType::Info, "too early");
  EXPECT_EQ(client_->request("test/question", 1).outcome, ClientReply::Outcome::NoReply);
  ASSERT_TRUE(editor_->initialize());
  client_->log_message(MessageType::Warning, "now");
  EXPECT_EQ(
      editor_->read_body(),
      R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"type":2,"message":"now"}})");
  ASSERT_TRUE(editor_->notify("exit"));
  EXPECT_TRUE(editor_->output_closed());
  client_->log_message(MessageType::Info, "too late");
}

// Sends made after the connection has ended are dropped; none of them waits
// for a writer that is no longer there.
TEST_F(ConnectionTest, ClientHandleDropsSendsOnceTheConnectionHasEnded) {
  ASSERT_TRUE(editor_->initialize());
  EXPECT_TRUE(end_input().empty());
  std::promise<ClientReply::Outcome> done;
  std::future<ClientReply::Outcome> outcome = done.get_future();
  std::thread([client = *client_, done = std::move(done)]() mutable {
    client.log_message(MessageType::Info, "first");
    client.log_message(MessageType::Info, "second");
    done.set_value(client.request("test/question", 1).outcome);
  }).detach();
  ASSERT_TRUE(outcome.wait_for(5s) == std::future_status::ready) << "a send waits forever";
  EXPECT_EQ(outcome.get(), ClientReply::Outcome::NoReply);
}

}  // namespace
}  // namespace korvel
