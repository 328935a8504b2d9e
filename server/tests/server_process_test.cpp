// The built server binary, driven over pipes as an editor would.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "lsp_test_client.hpp"

namespace korvel::testing {
namespace {

// The exact text of the initialize result. It is compared as a string, so key order and spacing
// count.
const char* const kInitializeResult =
    R"({"capabilities":{"positionEncoding":"utf-16",)"
    R"("textDocumentSync":{"openClose":true,"change":1,"save":{"includeText":true}},)"
    R"("selectionRangeProvider":true,"hoverProvider":true,)"
    R"("completionProvider":{"triggerCharacters":["@"," ","(",",",":","=","[","{","\"","/","."]},)"
    R"("signatureHelpProvider":{"triggerCharacters":["(",",",":"],"retriggerCharacters":[","]},)"
    R"("definitionProvider":true,"referencesProvider":true,"documentHighlightProvider":true,)"
    R"("documentSymbolProvider":true,"codeActionProvider":true,"documentFormattingProvider":true,)"
    R"("renameProvider":{"prepareProvider":true},"foldingRangeProvider":true,)"
    R"("semanticTokensProvider":{"legend":{"tokenTypes":["type","property","enumMember","decorator"],)"
    R"("tokenModifiers":["declaration"]},"full":true}},)"
    R"("serverInfo":{"name":"Korvel Language Server","version":"2.0.2"}})";

// The log notification the server writes after each `initialized`.
const char* const kReadyLog =
    R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"type":3,"message":"Korvel language intelligence is ready."}})";

// The answer to unreadable input, with a null id since no request could be read.
const char* const kParseErrorAnswer =
    R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})";

// Null params leave out the params field, so a request with explicit null params has to be built
// by hand.
Message request(const Message& id, const char* method, const Message& params = nullptr) {
  Message message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (!params.is_null()) message["params"] = params;
  return message;
}

Message notification(const char* method, const Message& params = nullptr) {
  Message message = {{"jsonrpc", "2.0"}, {"method", method}};
  if (!params.is_null()) message["params"] = params;
  return message;
}

const Message kEmpty = Message::object();
const Message kHoverParams = {{"textDocument", {{"uri", "file:///w/korvel/schema.korvel"}}},
                              {"position", {{"line", 0}, {"character", 0}}}};

// Everything the server wrote until it closed its output.
struct Transcript {
  // Keyed by the id's JSON text, so the number 1 is "1" and the string x is "\"x\"". An answer
  // with an id already seen is not stored; the first one stays.
  std::map<std::string, Message> answers;  // by id text; a second answer for an id is an error
  std::vector<Message> notifications;
  std::vector<std::string> duplicates;
};

// Joins the stored answers in key order, to show in failure messages.
std::string all_answers(const Transcript& transcript) {
  std::string text;
  for (const auto& [id, answer] : transcript.answers) text += answer.dump() + "\n";
  return text;
}

// Reads until the server's output ends. Any message with an id counts as an answer, and any other
// as a notification.
Transcript read_to_end(LspStream& client) {
  Transcript transcript;
  while (std::optional<Message> message = client.read()) {
    if (message->contains("id")) {
      const std::string id = (*message)["id"].dump();
      if (!transcript.answers.emplace(id, *message).second) transcript.duplicates.push_back(id);
    } else {
      transcript.notifications.push_back(*message);
    }
  }
  return transcript;
}

TEST(ServerProcess, CompletesTheHandshake) {
  LspTestClient client;
  ASSERT_TRUE(client.request(0, "initialize",
                             {{"processId", nullptr},
                              {"rootUri", "file:///somewhere"},
                              {"capabilities", {{"workspace", {{"configuration", true}}}}},
                              {"initializationOptions", {{"x", 1}}},
                              {"trace", "verbose"}}));
  // The whole body is compared byte for byte, including the version in serverInfo.
  EXPECT_EQ(client.read_body(),
            std::string(R"({"jsonrpc":"2.0","id":0,"result":)") + kInitializeResult + "}");
  ASSERT_TRUE(client.notify("initialized", kEmpty));
  EXPECT_EQ(client.read_body(), kReadyLog);
  ASSERT_TRUE(client.request(1, "shutdown"));
  EXPECT_EQ(client.read_body(), R"({"jsonrpc":"2.0","id":1,"result":null})");
  ASSERT_TRUE(client.notify("exit"));
  // After `exit` the server closes its output, then exits with status 0.
  EXPECT_TRUE(client.output_closed());
  EXPECT_EQ(client.wait_exit(), 0);
}

// The messages sent to one fresh server, the answers expected for them by id, and how many ready
// logs should appear.
struct LifecycleCase {
  const char* name;
  std::vector<Message> sent;
  std::map<std::string, Message> answers;  // the answer expected for each request id
  int ready_logs;                          // how many "ready" log messages follow
};

// Stand-ins for answers whose content another test checks: any result, any error.
const Message kSucceeds = "any result";
// kSucceeds and kFails are strings, while answers are objects, so they can serve as markers
// without equalling a real answer.
const Message kFails = "any error";

Message answer_null(int id) {
  return result_message(id, nullptr);
}
Message answer_error(int id, int code, const char* text) {
  return error_message(id, code, text);
}

// Each case runs on a fresh server; the input then ends and the whole output is compared.
TEST(ServerProcess, FollowsTheLifecycle) {
  // Initialize with empty object params, which the cases expect to succeed.
  const Message init = request(0, "initialize", kEmpty);
  const Message initialized = notification("initialized", kEmpty);
  // Before initialize, every request is answered -32002 and notifications get no answer. After
  // shutdown, every request is answered -32600. An initialize that fails leaves later requests
  // still refused until one succeeds. Shutdown accepts only absent, null or empty-object params.
  const LifecycleCase cases[] = {
      {"requests before initialize",
       {request(1, "textDocument/hover", kHoverParams), request(2, "shutdown"),
        request(3, "no/suchMethod"), notification("initialized", kEmpty),
        notification("textDocument/didOpen", {{"textDocument",
                                               {{"uri", "file:///w/a.korvel"},
                                                {"languageId", "korvel"},
                                                {"version", 1},
                                                {"text", "model"}}}})},
       {{"1", answer_error(1, -32002, "Server not initialized")},
        {"2", answer_error(2, -32002, "Server not initialized")},
        {"3", answer_error(3, -32002, "Server not initialized")}},
       0},
      {"methods once initialized",
       {init, initialized, request(1, "textDocument/hover", kHoverParams),
        request(2, "workspace/symbol", {{"query", ""}}), request("x", "no/suchMethod"),
        notification("no/suchNotification", kEmpty),
        notification("workspace/didChangeConfiguration", {{"settings", kEmpty}}),
        request(3, "initialize", kEmpty)},
       {{"0", kSucceeds},
        {"1", answer_null(1)},
        {"2", answer_error(2, -32601, "Method not found")},
        {"\"x\"", error_message("x", -32601, "Method not found")},
        {"3", answer_error(3, -32600, "Invalid request")}},
       1},
      {"after shutdown",
       {init, request(1, "shutdown"), request(2, "textDocument/hover", kHoverParams),
        request(3, "shutdown"), request(4, "initialize", kEmpty), request(5, "no/suchMethod"),
        initialized},
       {{"0", kSucceeds},
        {"1", answer_null(1)},
        {"2", answer_error(2, -32600, "Invalid request")},
        {"3", answer_error(3, -32600, "Invalid request")},
        {"4", answer_error(4, -32600, "Invalid request")},
        {"5", answer_error(5, -32600, "Invalid request")}},
       0},
      {"a failed initialize leaves the server uninitialized",
       {request(0, "initialize"), request(1, "textDocument/hover", kHoverParams),
        request(2, "initialize", Message::array()), request(3, "initialize", kEmpty),
        request(4, "textDocument/hover", kHoverParams)},
       {{"0", answer_error(0, -32602, "Missing params field")},
        {"1", answer_error(1, -32002, "Server not initialized")},
        {"2", kFails},
        {"3", kSucceeds},
        {"4", answer_null(4)}},
       0},
      {"shutdown takes no params",
       {init, request(1, "shutdown", {{"x", 1}}), request(2, "textDocument/hover", kHoverParams)},
       {{"0", kSucceeds},
        {"1", answer_error(1, -32602, R"(Unexpected params: {"x":1})")},
        {"2", answer_null(2)}},
       0},
      // Editors write "no parameters" as an empty object or null; any other value is refused
      // and leaves the server running.
      {"shutdown with empty params",
       {init, request(1, "shutdown", Message::array()), request(2, "shutdown", "x"),
        request(3, "shutdown", {{"x", nullptr}}), request(4, "shutdown", kEmpty),
        request(5, "textDocument/hover", kHoverParams)},
       {{"0", kSucceeds},
        {"1", answer_error(1, -32602, "Unexpected params: []")},
        {"2", answer_error(2, -32602, R"(Unexpected params: "x")")},
        {"3", answer_error(3, -32602, R"(Unexpected params: {"x":null})")},
        {"4", answer_null(4)},
        {"5", answer_error(5, -32600, "Invalid request")}},
       0},
      {"shutdown with null params",
       {init, Message{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "shutdown"}, {"params", nullptr}}},
       {{"0", kSucceeds}, {"1", answer_null(1)}},
       0},
      {"a second initialized logs again",
       {init, initialized, initialized, request(1, "shutdown")},
       {{"0", kSucceeds}, {"1", answer_null(1)}},
       2},
      {"cancelling unknown ids and replies to unknown requests change nothing",
       {init, notification("$/cancelRequest", {{"id", 99}}),
        Message{{"jsonrpc", "2.0"}, {"id", 12345}, {"result", nullptr}},
        Message{{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", 1}, {"message", "m"}}}},
        request(1, "textDocument/hover", kHoverParams)},
       {{"0", kSucceeds}, {"1", answer_null(1)}},
       0},
  };
  // Each case starts its own server, so no state carries over between cases.
  for (const LifecycleCase& c : cases) {
    SCOPED_TRACE(c.name);
    LspTestClient client;
    for (const Message& message : c.sent) ASSERT_TRUE(client.send(message));
    // The session ends by closing the input, with no exit, and the server must still exit with
    // status 0.
    client.close_input();
    const Transcript transcript = read_to_end(client);
    EXPECT_EQ(client.wait_exit(), 0);
    EXPECT_TRUE(transcript.duplicates.empty());
    // The count is checked first, so an unexpected extra answer fails here with every answer
    // printed.
    ASSERT_EQ(transcript.answers.size(), c.answers.size()) << all_answers(transcript);
    for (const auto& [id, expected] : c.answers) {
      ASSERT_TRUE(transcript.answers.contains(id)) << "no answer for " << id;
      const Message& answer = transcript.answers.at(id);
      // For the markers, only whether the answer holds a result or an error is checked.
      if (expected == kSucceeds || expected == kFails) {
        EXPECT_EQ(answer.contains("result"), expected == kSucceeds) << id << ": " << answer.dump();
      } else {
        EXPECT_EQ(answer, expected) << id;
      }
    }
    // Beyond the expected ready logs, no notification at all may appear.
    EXPECT_EQ(transcript.notifications,
              std::vector<Message>(c.ready_logs, Message::parse(kReadyLog)));
  }
}

// Raw bytes sent before a valid initialize, and the single answer expected before the output
// closes.
struct FramingCase {
  const char* name;
  std::string bytes;
  const char* answer;  // the one answer expected, or null for none
};

// A bad message ends the connection: the valid request written after it is never answered.
TEST(ServerProcess, EndsOnUnreadableInput) {
  // A valid initialize sent after the bad bytes. No answer to it is expected in any case, since
  // reading stops first.
  const std::string init = R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})";
  // Header names are matched case-sensitively, a content type needs the utf-8 charset, and three
  // header fields are refused. A body that is not UTF-8, not JSON, or nested 10000 deep is a parse
  // error. Valid JSON that is no 2.0 message gets -32600 with a null id instead.
  const FramingCase cases[] = {
      {"length field in lower case", with_headers("content-length: 2\r\n", "{}"),
       kParseErrorAnswer},
      {"content type without charset",
       with_headers("Content-Type: application/vscode-jsonrpc\r\nContent-Length: 2\r\n", "{}"),
       kParseErrorAnswer},
      {"three header fields", with_headers("A: 1\r\nB: 2\r\nContent-Length: 2\r\n", "{}"),
       kParseErrorAnswer},
      {"body not UTF-8", with_headers("Content-Length: 4\r\n", "\"\xff\xfe\""), kParseErrorAnswer},
      {"body not JSON", with_headers("Content-Length: 5\r\n", "{\"a\":"), kParseErrorAnswer},
      {"JSON but no message",
       with_headers("Content-Length: 46\r\n", R"({"jsonrpc":"1.0","id":5,"method":"initialize"})"),
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})"},
      {"nesting too deep",
       with_headers("Content-Length: 20000\r\n", std::string(10000, '[') + std::string(10000, ']')),
       kParseErrorAnswer},
  };
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.name);
    LspTestClient client;
    client.send_raw(c.bytes);
    client.send_body(init);  // may fail once the server is gone
    // Exactly one answer is read; `output_closed` then shows the following initialize was never
    // answered.
    EXPECT_EQ(client.read_body(), c.answer);
    EXPECT_TRUE(client.output_closed());
    EXPECT_EQ(client.wait_exit(), 0);
  }
}

// Two header fields with the utf-8 charset are accepted; the declared length 58 matches the body.
TEST(ServerProcess, AcceptsTheUtf8ContentType) {
  LspTestClient client;
  client.send_raw(with_headers(
      "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length: 58\r\n",
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})"));
  const std::optional<Message> answer = client.read();
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->contains("result"));
}

// However the connection ends, the process exits with status 0.
TEST(ServerProcess, ExitsWithStatusZero) {
  // Whether the test closes the input itself, or leaves ending to an `exit` notification.
  struct EndCase {
    const char* name;
    std::vector<Message> sent;
    bool close_input;
  };
  const Message init = request(0, "initialize", kEmpty);
  const EndCase cases[] = {
      {"input closed at once", {}, true},
      {"input closed without shutdown", {init}, true},
      {"exit before initialize", {notification("exit")}, false},
      {"exit without shutdown", {init, notification("exit")}, false},
      {"exit after shutdown", {init, request(1, "shutdown"), notification("exit")}, false},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    LspTestClient client;
    for (const Message& message : c.sent) ASSERT_TRUE(client.send(message));
    if (c.close_input) client.close_input();
    // The output is read until the server closes it, and only then is the exit status awaited.
    while (client.read()) {
    }
    EXPECT_EQ(client.wait_exit(), 0);
  }
}

// After `exit`, nothing more is answered: the initialize answer is consumed by initialize(), so
// the transcript must hold no answers.
TEST(ServerProcess, HandlesNothingAfterExit) {
  LspTestClient client;
  ASSERT_TRUE(client.initialize().has_value());
  ASSERT_TRUE(client.notify("exit"));
  // Results are ignored, since writing may fail once the server has gone.
  client.request(1, "textDocument/hover", kHoverParams);
  client.request(2, "no/suchMethod");
  const Transcript transcript = read_to_end(client);
  EXPECT_TRUE(transcript.answers.empty());
  EXPECT_EQ(client.wait_exit(), 0);
}

// Input that ends short: a body shorter than its declared length, a declared length far beyond
// what is sent, and a header cut off mid-field. Each must end with no answer, the output closed
// and status 0.
TEST(ServerProcess, EndsQuietlyWhenTheInputStopsShort) {
  const std::string cases[] = {
      with_headers("Content-Length: 100\r\n", "{\"jsonrpc\":"),
      with_headers("Content-Length: 999999999999999\r\n", std::string(100000, ' ')),
      "Content-Length: 12\r\nContent-Type: app",
  };
  for (const std::string& bytes : cases) {
    LspTestClient client;
    client.send_raw(bytes);
    client.close_input();
    EXPECT_TRUE(client.output_closed());
    EXPECT_EQ(client.wait_exit(), 0);
  }
}

TEST(ServerProcess, ReadsLargeMessages) {
  LspTestClient client;
  ASSERT_TRUE(client.initialize().has_value());
  // A 2 MiB text, so the message cannot arrive in a single read.
  const std::string text(2 * 1024 * 1024, 'x');  // many reads of the input
  ASSERT_TRUE(client.notify("textDocument/didOpen", {{"textDocument",
                                                      {{"uri", "file:///w/a.korvel"},
                                                       {"languageId", "korvel"},
                                                       {"version", 1},
                                                       {"text", text}}}}));
  // The answer to this request arrives only once the large notification before it has been read
  // whole. read_until waits up to 20 seconds for it.
  ASSERT_TRUE(client.request(1, "no/suchMethod"));
  EXPECT_TRUE(
      client.read_until([](const Message& m) { return m.value("id", Message()) == 1; }, 20s));
}

// A cancellation races with the request's own answer; either way it is answered once.
TEST(ServerProcess, AnswersACancelledRequestOnce) {
  LspTestClient client;
  ASSERT_TRUE(client.initialize().has_value());
  // Twenty hover requests, each followed at once by a cancellation of its own id.
  for (int id = 1; id <= 20; ++id) {
    // Both in one write, so that they are read as close together as can be.
    ASSERT_TRUE(client.send_raw(framed(request(id, "textDocument/hover", kHoverParams)) +
                                framed(notification("$/cancelRequest", {{"id", id}}))));
  }
  client.close_input();
  const Transcript transcript = read_to_end(client);
  EXPECT_TRUE(transcript.duplicates.empty());
  for (int id = 1; id <= 20; ++id) {
    ASSERT_TRUE(transcript.answers.contains(std::to_string(id))) << id;
    const Message& answer = transcript.answers.at(std::to_string(id));
    // Each request gets the hover's null result if it finished first, or -32800 Canceled if the
    // cancellation won.
    EXPECT_TRUE(answer == answer_null(id) || answer == answer_error(id, -32800, "Canceled"))
        << answer.dump();
  }
  EXPECT_EQ(client.wait_exit(), 0);
}

}  // namespace
}  // namespace korvel::testing
