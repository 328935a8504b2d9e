// Whole-document formatting through the built server: the editor's settings fetched with
// `workspace/configuration` (answered here with chosen values, null, errors and shapes that do
// not fit; asked only of an editor that announced it answers, and waited for a bounded time),
// and the answers null, no edit, one edit, or the error of a refused schema.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lsp_test_client.hpp"
#include "server/run_server.hpp"

namespace korvel::testing {
namespace {

const char* const kFile = "file:///w/models/colors.korvel";
const char* const kMain = "file:///w/korvel/schema.korvel";

// The client capabilities of an editor that answers `workspace/configuration`.
const Message kAnswersSettings = {{"workspace", {{"configuration", true}}}};

// An editor session after the handshake, with the log message read: by default with the built
// server as a child process, or on a given stream.
class Editor {
 public:
  explicit Editor(const Message& capabilities = kAnswersSettings)
      : process_(std::make_unique<LspTestClient>()) {
    start(capabilities);
  }

  Editor(std::unique_ptr<LspStream> stream, const Message& capabilities)
      : stream_(std::move(stream)) {
    start(capabilities);
  }

  // Opens a document and waits for its diagnostics, so that it is stored.
  void open(const char* uri, const std::string& text, int version = 1) {
    client_->notify(
        "textDocument/didOpen",
        {{"textDocument",
          {{"uri", uri}, {"languageId", "korvel"}, {"version", version}, {"text", text}}}});
    EXPECT_TRUE(read_publication(uri, version).has_value());
  }

  void change(const char* uri, const std::string& text, int version) {
    client_->notify("textDocument/didChange",
                    {{"textDocument", {{"uri", uri}, {"version", version}}},
                     {"contentChanges", {{{"text", text}}}}});
  }

  std::optional<Message> read_publication(const char* uri, int version) {
    return client_->read_until([&](const Message& message) {
      return message.value("method", "") == "textDocument/publishDiagnostics" &&
             message["params"]["uri"] == uri && message["params"].value("version", -1) == version;
    });
  }

  void request_formatting(const Message& id, const char* uri, std::uint32_t tab_size,
                          bool insert_spaces) {
    request_formatting(id, {{"textDocument", {{"uri", uri}}},
                            {"options", {{"tabSize", tab_size}, {"insertSpaces", insert_spaces}}}});
  }

  void request_formatting(const Message& id, const Message& params) {
    EXPECT_TRUE(client_->request(id, "textDocument/formatting", params));
  }

  // Answers one of the server's requests with a raw `"result": ...` or `"error": ...` member,
  // so that numbers reach the server exactly as written here.
  void answer(const Message& id, const std::string& member) {
    EXPECT_TRUE(client_->send_body(R"({"jsonrpc":"2.0","id":)" + id.dump() + "," + member + "}"));
  }

  void cancel(const Message& id) { client_->notify("$/cancelRequest", {{"id", id}}); }

  void close_input() { client_->close_input(); }
  std::optional<int> wait_exit() { return process_->wait_exit(); }

  std::optional<Message> read() { return client_->read(); }

 private:
  // The handshake; the initialize must succeed whatever the capabilities hold.
  void start(const Message& capabilities) {
    client_ = process_ ? process_.get() : stream_.get();
    const std::optional<Message> answer = client_->initialize(capabilities);
    EXPECT_TRUE(answer.has_value() && answer->contains("result"))
        << (answer ? answer->dump() : "no answer");
    EXPECT_TRUE(read().has_value());
  }

  // One of the two is set. LspStream has no virtual destructor, so each is owned as what it is.
  std::unique_ptr<LspTestClient> process_;  // the server as a child process
  std::unique_ptr<LspStream> stream_;       // the server in this process
  LspStream* client_ = nullptr;             // whichever of them is set
};

// The whole server run in the test process on its own thread, with a settings bound short enough
// for a test to wait it out. Declare it before the Editor that holds its stream: the Editor's
// end closes the server's input, and this one's end waits for the server to finish.
class ServerThread {
 public:
  explicit ServerThread(SchemaServerOptions options) {
    int to_server[2];
    int from_server[2];
    if (::pipe2(to_server, O_CLOEXEC) != 0 || ::pipe2(from_server, O_CLOEXEC) != 0) std::abort();
    stream_ = std::make_unique<LspStream>(to_server[1], from_server[0]);
    thread_ = std::thread([options, in = to_server[0], out = from_server[1]] {
      run_server(in, out, options);
      ::close(out);
      ::close(in);
    });
  }
  ~ServerThread() {
    stream_.reset();  // ends the server's input when no Editor took the stream
    thread_.join();
  }
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  std::unique_ptr<LspStream> take_stream() { return std::move(stream_); }

 private:
  std::unique_ptr<LspStream> stream_;
  std::thread thread_;
};

bool is_configuration_request(const Message& message) {
  return message.value("method", "") == "workspace/configuration";
}

// The answer as a line: "null", "[]", each edit as its range and new text, or the error.
std::string summary(const Message& answer) {
  if (answer.contains("error")) {
    return "error " + answer["error"]["code"].dump() + " " +
           answer["error"]["message"].get<std::string>();
  }
  const Message& result = answer.at("result");
  if (result.is_null()) return "null";
  if (result.empty()) return "[]";
  std::string line = "edits";
  for (const Message& edit : result) {
    const Message& range = edit.at("range");
    line += " " + range["start"]["line"].dump() + ":" + range["start"]["character"].dump() + "-" +
            range["end"]["line"].dump() + ":" + range["end"]["character"].dump() + " " +
            edit.at("newText").get<std::string>();
  }
  return line;
}

// Formats one open document; the configuration request, when one comes, gets `reply`. Without
// a reply the server must answer without asking.
std::string format_once(const char* uri, const std::string& text,
                        const std::optional<std::string>& reply, std::uint32_t tab_size = 4,
                        bool insert_spaces = true, const char* open_uri = nullptr) {
  Editor editor;
  editor.open(open_uri != nullptr ? open_uri : uri, text);
  editor.request_formatting("fmt", uri, tab_size, insert_spaces);
  std::optional<Message> message = editor.read();
  if (!message) return "no answer";
  if (is_configuration_request(*message)) {
    if (!reply) return "unexpected configuration request";
    editor.answer(message->at("id"), *reply);
    message = editor.read();
    if (!message) return "no answer";
  }
  EXPECT_EQ(message->at("id"), "fmt");
  return summary(*message);
}

// A text whose layout shows every setting: the import line is 38 bytes long, the enum value is
// indented once, and there is one comment.
const std::string kSource =
    "import { Alpha, Beta } from \"a.korvel\"\n# note\nenum Color {\nRed\n}\n";

std::string layout(bool import_broken, const std::string& indent, bool comments) {
  std::string text =
      import_broken ? "import {\n" + indent + "Alpha,\n" + indent + "Beta,\n} from \"a.korvel\""
                    : "import { Alpha, Beta } from \"a.korvel\"";
  text += "\n\n";
  if (comments) text += "# note\n";
  return text + "enum Color {\n" + indent + "Red\n}\n";
}

std::string one_edit(const std::string& text) {
  return "edits 0:0-5:0 " + text;
}

struct SettingsCase {
  const char* name;
  std::string reply;  // the member of the editor's answer
  std::uint32_t tab_size;
  bool insert_spaces;
  std::string expected;  // the formatted text
};

TEST(FormattingRequest, AppliesTheEditorSettings) {
  const std::string spaces4 = "    ";
  const SettingsCase cases[] = {
      {"all five settings", R"("result":[37,false,null,3,true])", 4, true,
       layout(true, "   ", false)},
      {"a longer answer keeps its first five", R"("result":[37,false,null,3,true,"x",7])", 4, true,
       layout(true, "   ", false)},
      // Defaults: width 100, the request's own tab size and spaces, comments kept.
      {"null", R"("result":null)", 4, true, layout(false, spaces4, true)},
      {"an error", R"("error":{"code":-32603,"message":"no settings"})", 4, true,
       layout(false, spaces4, true)},
      {"an object", R"("result":{"maxWidth":10,"indentSize":3})", 4, true,
       layout(false, spaces4, true)},
      {"a number", R"("result":10)", 4, true, layout(false, spaces4, true)},
      {"an empty list", R"("result":[])", 2, false, layout(false, "\t", true)},
      {"a list of nulls", R"("result":[null,null,null,null,null])", 3, true,
       layout(false, "   ", true)},
      {"a shorter list supplies what it holds", R"("result":[37])", 4, true,
       layout(true, spaces4, true)},

      {"a line exactly as wide as the limit stays whole", R"("result":[38])", 4, true,
       layout(false, spaces4, true)},
      {"width 0 acts as 1", R"("result":[0])", 4, true, layout(true, spaces4, true)},
      {"the widest width", R"("result":[18446744073709551615])", 4, true,
       layout(false, spaces4, true)},
      {"a width given as a string of digits", R"("result":["10"])", 4, true,
       layout(false, spaces4, true)},
      {"a width with a fraction", R"("result":[10.0])", 4, true, layout(false, spaces4, true)},
      {"a width with an exponent", R"("result":[1e1])", 4, true, layout(false, spaces4, true)},
      {"a negative width", R"("result":[-10])", 4, true, layout(false, spaces4, true)},
      {"minus zero", R"("result":[-0])", 4, true, layout(false, spaces4, true)},
      {"a width past 64 bits", R"("result":[18446744073709551616])", 4, true,
       layout(false, spaces4, true)},

      {"useTabs true wins over useSpaces and insertSpaces", R"("result":[null,true,true])", 4, true,
       layout(false, "\t", true)},
      {"useTabs false wins over useSpaces false", R"("result":[null,false,false])", 4, false,
       layout(false, spaces4, true)},
      {"useSpaces false without useTabs gives tabs", R"("result":[null,null,false])", 4, true,
       layout(false, "\t", true)},
      {"useSpaces true without useTabs gives spaces", R"("result":[null,null,true])", 4, false,
       layout(false, spaces4, true)},
      {"a useTabs that is no boolean falls to useSpaces", R"("result":[null,"true",false])", 4,
       true, layout(false, "\t", true)},
      {"flags that are no booleans fall to insertSpaces", R"("result":[null,1,"false"])", 4, false,
       layout(false, "\t", true)},
      {"tabs ignore the indent size", R"("result":[null,true,null,7])", 4, true,
       layout(false, "\t", true)},

      {"indentSize over tabSize", R"("result":[null,null,null,1])", 4, true,
       layout(false, " ", true)},
      {"indentSize 0 acts as 1", R"("result":[null,null,null,0])", 4, true,
       layout(false, " ", true)},
      {"tabSize 0 acts as 1", R"("result":[])", 0, true, layout(false, " ", true)},
      {"an indentSize with a fraction falls to tabSize", R"("result":[null,null,null,2.0])", 3,
       true, layout(false, "   ", true)},
      {"a negative indentSize falls to tabSize", R"("result":[null,null,null,-2])", 3, true,
       layout(false, "   ", true)},

      {"removeComments true", R"("result":[null,null,null,null,true])", 4, true,
       layout(false, spaces4, false)},
      {"removeComments false", R"("result":[null,null,null,null,false])", 4, true,
       layout(false, spaces4, true)},
      {"removeComments as a string", R"("result":[null,null,null,null,"true"])", 4, true,
       layout(false, spaces4, true)},
      {"removeComments as a number", R"("result":[null,null,null,null,1])", 4, true,
       layout(false, spaces4, true)},
  };
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_once(kFile, kSource, c.reply, c.tab_size, c.insert_spaces),
              one_edit(c.expected));
  }
}

// A config block nested 40 levels deep: at depth d each line carries d indent units, so an
// unbounded indent size would make the output grow with the square of the depth times the size.
std::string deep_config(int depth) {
  std::string text = "config {\n  a = ";
  for (int i = 0; i < depth; ++i) text += "[";
  text += "1";
  for (int i = 0; i < depth; ++i) text += "]";
  return text + "\n}\n";
}

TEST(FormattingRequest, HugeIndentSizesAreBoundedLikeTheLargestHonoured) {
  const std::string text = deep_config(40);
  const std::string bounded = format_once(kFile, text, R"("result":[null,null,null,16])");
  ASSERT_EQ(bounded.rfind("edits 0:0-3:0 config {\n", 0), 0u) << bounded;
  EXPECT_LT(bounded.size(), 100'000u);

  const struct {
    const char* name;
    std::string reply;
    std::uint32_t tab_size;
  } cases[] = {
      {"the largest indentSize", R"("result":[null,null,null,18446744073709551615])", 2},
      {"the largest tabSize", R"("result":null)", 4294967295u},
      {"indentSize just past the bound", R"("result":[null,null,null,17])", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_once(kFile, text, c.reply, c.tab_size), bounded);
  }
}

struct AnswerCase {
  const char* name;
  const char* uri;
  std::string text;
  std::string expected;
  const char* open_uri = nullptr;  // the document opened, when not `uri`
};

TEST(FormattingRequest, AnswersByTheDocumentAndItsText) {
  const std::string duplicate_enum = "enum Color {\n  Red\n}\nenum Color {\n  Blue\n}\n";
  const AnswerCase cases[] = {
      {"a canonical text gets no edit", kFile, "enum Color {\n    Red\n}\n", "[]"},
      {"a document that is not open gets null", kFile, "enum Color {\nRed\n}\n", "null",
       "file:///w/models/other.korvel"},
      {"an empty document gets one line break", kFile, "", "edits 0:0-0:0 \n"},
      {"the edit ends at the end of the text in UTF-16 units", kFile,
       "enum Color {\nRed\n}\n// \xF0\x9F\x98\x80",
       "edits 0:0-3:5 enum Color {\n    Red\n}\n// \xF0\x9F\x98\x80\n"},
      {"a carriage return before the last line break is part of its line", kFile,
       "enum Color {\r\nRed\r\n}\r\n", "edits 0:0-3:0 enum Color {\n    Red\n}\n"},
      {"a syntax error names schema.korvel whatever the file", kFile, "enum Color {\n  Red,\n}\n",
       "error -32602 Cannot format an invalid Korvel schema:  --> 2:6\n"
       "  |\n"
       "2 |   Red,\n"
       "  |      ^---\n"
       "  |\n"
       "  = expected ident\n"
       " --> schema.korvel:2:6"},
      {"a main schema without imports must compile", kMain, duplicate_enum,
       "error -32602 Cannot format an invalid Korvel schema: Type `Color` is declared more than "
       "once\n --> schema.korvel:4:1\n  = first declaration is here\n --> schema.korvel:1:1"},
      {"the same text in a schema.korvel outside a korvel directory formats",
       "file:///w/schema.korvel", duplicate_enum,
       "edits 0:0-6:0 enum Color {\n    Red\n}\n\nenum Color {\n    Blue\n}\n"},
      {"a main schema with imports is not compiled", kMain,
       "import { A } from \"a.korvel\"\n" + duplicate_enum,
       "edits 0:0-7:0 import { A } from \"a.korvel\"\n\nenum Color {\n    Red\n}\n\n"
       "enum Color {\n    Blue\n}\n"},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A document that is not open is answered without asking for the settings.
    const std::optional<std::string> reply =
        c.open_uri == nullptr ? std::optional<std::string>(R"("result":null)") : std::nullopt;
    EXPECT_EQ(format_once(c.uri, c.text, reply, 4, true, c.open_uri), c.expected);
  }
}

TEST(FormattingRequest, AsksForTheFiveSettingsScopedToTheDocument) {
  Editor editor;
  editor.open(kFile, kSource);
  editor.request_formatting(1, kFile, 4, true);
  const std::optional<Message> request = editor.read();
  ASSERT_TRUE(request.has_value());
  ASSERT_TRUE(is_configuration_request(*request)) << request->dump();
  Message items = Message::array();
  for (const char* section :
       {"korvel.formatter.maxWidth", "korvel.formatter.useTabs", "korvel.formatter.useSpaces",
        "korvel.formatter.indentSize", "korvel.formatter.removeComments"}) {
    items.push_back({{"scopeUri", kFile}, {"section", section}});
  }
  EXPECT_EQ(request->at("params"), Message({{"items", items}}));
  EXPECT_EQ(request->at("id"), 0);

  // Settings are fetched anew for every request: the second one gets its own.
  editor.answer(request->at("id"), R"("result":[37])");
  std::optional<Message> answer = editor.read();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(summary(*answer), one_edit(layout(true, "    ", true)));
  editor.request_formatting(2, kFile, 4, true);
  const std::optional<Message> second = editor.read();
  ASSERT_TRUE(second.has_value());
  ASSERT_TRUE(is_configuration_request(*second)) << second->dump();
  EXPECT_EQ(second->at("id"), 1);
  editor.answer(second->at("id"), R"("result":null)");
  answer = editor.read();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(summary(*answer), one_edit(layout(false, "    ", true)));
}

TEST(FormattingRequest, FormatsTheTextOpenWhenTheRequestArrived) {
  Editor editor;
  editor.open(kFile, kSource, 1);
  editor.request_formatting("fmt", kFile, 4, true);
  const std::optional<Message> request = editor.read();
  ASSERT_TRUE(request.has_value());
  ASSERT_TRUE(is_configuration_request(*request)) << request->dump();

  // The document changes while the server waits for the settings.
  editor.change(kFile, "enum Other {\nA\n}\n", 2);
  ASSERT_TRUE(editor.read_publication(kFile, 2).has_value());
  editor.answer(request->at("id"), R"("result":null)");
  const std::optional<Message> answer = editor.read();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(summary(*answer), one_edit(layout(false, "    ", true)));
}

TEST(FormattingRequest, CancelledWhileWaitingForTheSettings) {
  Editor editor;
  editor.open(kFile, kSource);
  editor.request_formatting("fmt", kFile, 4, true);
  const std::optional<Message> request = editor.read();
  ASSERT_TRUE(request.has_value());
  ASSERT_TRUE(is_configuration_request(*request)) << request->dump();

  editor.cancel("fmt");
  std::optional<Message> answer = editor.read();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, error_message("fmt", -32800, "Canceled"));

  // A late reply to the abandoned settings request is dropped, and the next request is served.
  editor.answer(request->at("id"), R"("result":[0,true,null,null,true])");
  editor.request_formatting("again", kFile, 2, true);
  const std::optional<Message> next = editor.read();
  ASSERT_TRUE(next.has_value());
  ASSERT_TRUE(is_configuration_request(*next)) << next->dump();
  EXPECT_EQ(next->at("id"), 1);
  editor.answer(next->at("id"), R"("result":null)");
  answer = editor.read();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->at("id"), "again");
  EXPECT_EQ(summary(*answer), one_edit(layout(false, "  ", true)));
}

// With the editor's input gone no reply can come: the request still ends, formatted with the
// defaults, and its answer is written before the server exits.
TEST(FormattingRequest, InputEndingWhileWaitingGivesTheDefaults) {
  Editor editor;
  editor.open(kFile, kSource);
  editor.request_formatting("fmt", kFile, 2, false);
  const std::optional<Message> request = editor.read();
  ASSERT_TRUE(request.has_value());
  ASSERT_TRUE(is_configuration_request(*request)) << request->dump();

  editor.close_input();
  const std::optional<Message> answer = editor.read();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->at("id"), "fmt");
  EXPECT_EQ(summary(*answer), one_edit(layout(false, "\t", true)));
  EXPECT_EQ(editor.wait_exit(), 0);
}

TEST(FormattingRequest, RefusesParametersThatDoNotFit) {
  const Message document = {{"uri", kFile}};
  const Message options = {{"tabSize", 4}, {"insertSpaces", true}};
  const struct {
    const char* name;
    Message params;
  } cases[] = {
      {"no options", {{"textDocument", document}}},
      {"no document", {{"options", options}}},
      {"a document URL that is no URL",
       {{"textDocument", {{"uri", "colors"}}}, {"options", options}}},
      {"a negative tabSize",
       {{"textDocument", document}, {"options", {{"tabSize", -1}, {"insertSpaces", true}}}}},
      {"a tabSize with a fraction",
       {{"textDocument", document}, {"options", {{"tabSize", 1.5}, {"insertSpaces", true}}}}},
      {"a tabSize past 32 bits",
       {{"textDocument", document},
        {"options", {{"tabSize", 4294967296LL}, {"insertSpaces", true}}}}},
      {"insertSpaces as a string",
       {{"textDocument", document}, {"options", {{"tabSize", 4}, {"insertSpaces", "yes"}}}}},
      {"no insertSpaces", {{"textDocument", document}, {"options", {{"tabSize", 4}}}}},
      {"options that are a list", {{"textDocument", document}, {"options", Message::array()}}},
  };
  Editor editor;
  editor.open(kFile, kSource);
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    editor.request_formatting(++id, c.params);
    const std::optional<Message> answer = editor.read();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->at("id"), id);
    EXPECT_EQ(answer->at("error").at("code"), -32602) << answer->dump();
  }
  // Other fields of the options are not read.
  editor.request_formatting("ok", {{"textDocument", document},
                                   {"options",
                                    {{"tabSize", 4},
                                     {"insertSpaces", true},
                                     {"insertFinalNewline", false},
                                     {"trimTrailingWhitespace", "x"}}}});
  const std::optional<Message> request = editor.read();
  ASSERT_TRUE(request.has_value());
  ASSERT_TRUE(is_configuration_request(*request)) << request->dump();
  editor.answer(request->at("id"), R"("result":null)");
  const std::optional<Message> answer = editor.read();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(summary(*answer), one_edit(layout(false, "    ", true)));
}

// Only an editor that announced `workspace/configuration` is asked; any other shape of the
// capabilities counts as not announced, and the initialize still succeeds.
TEST(FormattingRequest, AsksOnlyAnEditorThatAnnouncedTheSettingsRequest) {
  const struct {
    const char* name;
    Message capabilities;
    bool asked;
  } cases[] = {
      {"announced", kAnswersSettings, true},
      {"no capabilities", Message::object(), false},
      {"a workspace without configuration", {{"workspace", {{"applyEdit", true}}}}, false},
      {"configuration false", {{"workspace", {{"configuration", false}}}}, false},
      {"configuration as a string", {{"workspace", {{"configuration", "true"}}}}, false},
      {"configuration as an object", {{"workspace", {{"configuration", {{"a", 1}}}}}}, false},
      {"a workspace that is a list", {{"workspace", {"configuration"}}}, false},
      {"capabilities that are null", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Editor editor(c.capabilities);
    editor.open(kFile, kSource);
    editor.request_formatting("fmt", kFile, 2, false);
    std::optional<Message> message = editor.read();
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(is_configuration_request(*message), c.asked) << message->dump();
    if (is_configuration_request(*message)) {
      editor.answer(message->at("id"), R"("result":[37])");
      message = editor.read();
      ASSERT_TRUE(message.has_value());
      EXPECT_EQ(summary(*message), one_edit(layout(true, "\t", true)));
    } else {
      // Not asked: the defaults at once, as for an unusable answer.
      EXPECT_EQ(summary(*message), one_edit(layout(false, "\t", true)));
    }
  }
}

// An editor that announced the settings request but never answers it: each formatting request
// goes on with the defaults once the bound has passed, so more of them than the connection has
// slots are all answered, and a late reply is dropped.
TEST(FormattingRequest, GivesUpWaitingForTheSettingsAfterTheBound) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kBound = std::chrono::milliseconds(300);
  ServerThread server(SchemaServerOptions{kBound});
  Editor editor(server.take_stream(), kAnswersSettings);
  editor.open(kFile, kSource);

  const auto start = Clock::now();
  const std::vector<std::string> ids = {"f1", "f2", "f3", "f4", "f5", "f6"};
  for (const std::string& id : ids) editor.request_formatting(id, kFile, 2, false);
  std::set<std::string> answered;
  std::vector<Message> questions;
  while (answered.size() < ids.size()) {
    const std::optional<Message> message = editor.read();
    ASSERT_TRUE(message.has_value()) << answered.size() << " answered";
    if (is_configuration_request(*message)) {
      questions.push_back(message->at("id"));
      continue;
    }
    EXPECT_EQ(summary(*message), one_edit(layout(false, "\t", true))) << message->dump();
    answered.insert(message->at("id").get<std::string>());
  }
  EXPECT_GE(Clock::now() - start, kBound);
  EXPECT_EQ(questions.size(), ids.size());

  // Replies that come after the bound are dropped; the next request is asked anew.
  for (const Message& id : questions) editor.answer(id, R"("result":[0,true,null,null,true])");
  editor.request_formatting("again", kFile, 4, true);
  const std::optional<Message> next = editor.read();
  ASSERT_TRUE(next.has_value());
  ASSERT_TRUE(is_configuration_request(*next)) << next->dump();
  EXPECT_EQ(next->at("id"), static_cast<int>(ids.size()));
  editor.answer(next->at("id"), R"("result":[37])");
  const std::optional<Message> answer = editor.read();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->at("id"), "again");
  EXPECT_EQ(summary(*answer), one_edit(layout(true, "    ", true)));
}

}  // namespace
}  // namespace korvel::testing
