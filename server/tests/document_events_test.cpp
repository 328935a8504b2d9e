// The document notifications through the built server: what each one publishes, with which
// version, and in which order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lsp_test_client.hpp"

namespace korvel::testing {
namespace {

// Only kMain is a main schema: its last two segments are "korvel/schema.korvel". kBuffer uses the
// untitled scheme.
const char* const kMain = "file:///w/korvel/schema.korvel";
const char* const kOther = "file:///w/models/user.korvel";
const char* const kBuffer = "untitled:Untitled-1";

// Builds the notification without "jsonrpc", which published_params adds before sending.
Message did_open(const char* uri, int version, const std::string& text) {
  return {{"method", "textDocument/didOpen"},
          {"params",
           {{"textDocument",
             {{"uri", uri}, {"languageId", "korvel"}, {"version", version}, {"text", text}}}}}};
}

// Each text becomes a change with no range, that is, a replacement of the whole document.
Message did_change(const char* uri, int version, const std::vector<std::string>& texts) {
  Message changes = Message::array();
  for (const std::string& text : texts) changes.push_back({{"text", text}});
  return {{"method", "textDocument/didChange"},
          {"params",
           {{"textDocument", {{"uri", uri}, {"version", version}}}, {"contentChanges", changes}}}};
}

Message did_save(const char* uri) {
  return {{"method", "textDocument/didSave"}, {"params", {{"textDocument", {{"uri", uri}}}}}};
}

Message did_save(const char* uri, const std::string& text) {
  return {{"method", "textDocument/didSave"},
          {"params", {{"textDocument", {{"uri", uri}}}, {"text", text}}}};
}

Message did_close(const char* uri) {
  return {{"method", "textDocument/didClose"}, {"params", {{"textDocument", {{"uri", uri}}}}}};
}

// One publication as a line: the URL, "v" and the version or "-" without one, and the codes
// of its diagnostics.
std::string summary(const Message& params) {
  std::string line = params.at("uri").get<std::string>() + " ";
  line += params.contains("version") ? "v" + params["version"].dump() : "-";
  for (const Message& diagnostic : params.at("diagnostics")) {
    line += " " + diagnostic.at("code").get<std::string>();
  }
  return line;
}

// Sends the notifications after the handshake, ends the input, and returns the parameters of
// every publication. `patience` only guards against a hung server; sanitizer builds of large
// documents are slow.
std::vector<Message> published_params(const std::vector<Message>& notifications,
                                      std::chrono::milliseconds patience = 20s) {
  // Every notification goes in after initialize. Closing the input lets the server end,
  // read_to_end collects all output, and the session must exit with code 0.
  LspTestClient client;
  EXPECT_TRUE(client.initialize().has_value());
  for (const Message& notification : notifications) {
    Message message = notification;
    message["jsonrpc"] = "2.0";
    EXPECT_TRUE(client.send(message));
  }
  client.close_input();
  std::vector<Message> params;
  for (const Message& message : client.read_to_end(patience)) {
    // Messages without a method, such as the initialize response, give "" and are skipped.
    if (message.value("method", "") == "textDocument/publishDiagnostics") {
      params.push_back(message.at("params"));
    }
  }
  EXPECT_EQ(client.wait_exit(patience), 0);
  return params;
}

// Every publication of the session as a summary line.
std::vector<std::string> publications(const std::vector<Message>& notifications,
                                      std::chrono::milliseconds patience = 20s) {
  std::vector<std::string> lines;
  for (const Message& params : published_params(notifications, patience)) {
    lines.push_back(summary(params));
  }
  return lines;
}

const std::string kModel = "model A {\n  id Integer @id\n}\n";
// kModel without its closing brace, which yields korvel.syntax.
const std::string kBroken = "model A {\n  id Integer @id\n";

struct EventCase {
  const char* name;
  std::vector<Message> notifications;
  std::vector<std::string> expected;
};

TEST(DocumentEvents, PublishEachDocumentWithItsVersion) {
  // Rules shown by the cases: an empty change list or a save without text publishes nothing. A
  // save with text keeps the stored version, or uses 0 and opens the document when none is stored.
  // A lower version still replaces the stored one. A close publishes without a version. URLs are
  // compared as spelled.
  const EventCase cases[] = {
      {"open, change, close",
       {did_open(kOther, 1, kModel), did_change(kOther, 2, {kModel}), did_close(kOther)},
       {"file:///w/models/user.korvel v1", "file:///w/models/user.korvel v2",
        "file:///w/models/user.korvel -"}},
      {"a change without content changes does nothing",
       {did_open(kOther, 1, kModel), did_change(kOther, 2, {})},
       {"file:///w/models/user.korvel v1"}},
      {"a save without text publishes nothing of its own",
       {did_open(kOther, 1, kModel), did_save(kOther)},
       {"file:///w/models/user.korvel v1"}},
      {"a save with text keeps the open version",
       {did_open(kOther, 4, kModel), did_save(kOther, kModel)},
       {"file:///w/models/user.korvel v4", "file:///w/models/user.korvel v4"}},
      {"a save with text of a file never opened uses version 0 and opens it",
       {did_save(kOther, kModel), did_save(kOther, kModel), did_change(kOther, 7, {kModel}),
        did_save(kOther, kModel)},
       {"file:///w/models/user.korvel v0", "file:///w/models/user.korvel v0",
        "file:///w/models/user.korvel v7", "file:///w/models/user.korvel v7"}},
      {"a lower version still replaces the entry",
       {did_open(kOther, 5, kModel), did_change(kOther, 3, {kModel}), did_save(kOther, kModel)},
       {"file:///w/models/user.korvel v5", "file:///w/models/user.korvel v3",
        "file:///w/models/user.korvel v3"}},
      {"a close ends the open entry",
       {did_open(kOther, 5, kModel), did_close(kOther), did_save(kOther, kModel)},
       {"file:///w/models/user.korvel v5", "file:///w/models/user.korvel -",
        "file:///w/models/user.korvel v0"}},
      {"closing a document never opened publishes one empty list",
       {did_close(kMain)},
       {"file:///w/korvel/schema.korvel -"}},
      {"an unsaved buffer is published with its version",
       {did_open(kBuffer, 1, kModel), did_change(kBuffer, 2, {"", kModel}), did_save(kBuffer),
        did_close(kBuffer)},
       {"untitled:Untitled-1 v1", "untitled:Untitled-1 v2", "untitled:Untitled-1 -"}},
      {"two spellings of one file are two documents",
       {did_open("file:///w/a.korvel", 1, kModel), did_open("file:///w/./a.korvel", 2, kModel),
        did_save("file:///w/a.korvel", kModel)},
       {"file:///w/a.korvel v1", "file:///w/./a.korvel v2", "file:///w/a.korvel v1"}},
      {"versions at the ends of the 32-bit range",
       {did_open(kOther, 2147483647, kModel), did_change(kOther, -2147483648, {kModel})},
       {"file:///w/models/user.korvel v2147483647", "file:///w/models/user.korvel v-2147483648"}},
  };
  // Each case runs its own server, so no document state carries from one case to the next.
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(publications(c.notifications), c.expected);
  }
}

TEST(DocumentEvents, PublishTheDiagnosticsOfTheStoredText) {
  // In these cases, with {kBroken, kModel} only the last text counts, so v2 is clean. A save with
  // text is analysed, and the save without text after it publishes nothing. The main-schema rule
  // is case-sensitive. It ignores query and fragment, rejects a trailing slash, and needs the "/"
  // before "korvel", so "untitled:korvel/schema.korvel" is not main.
  const EventCase cases[] = {
      {"the last content change is the whole document",
       {did_open(kOther, 1, kBroken), did_change(kOther, 2, {kBroken, kModel}),
        did_change(kOther, 3, {kModel, kBroken})},
       {"file:///w/models/user.korvel v1 korvel.syntax", "file:///w/models/user.korvel v2",
        "file:///w/models/user.korvel v3 korvel.syntax"}},
      {"a save with text replaces the open text",
       {did_open(kOther, 1, kModel), did_save(kOther, kBroken), did_save(kOther)},
       {"file:///w/models/user.korvel v1", "file:///w/models/user.korvel v1 korvel.syntax"}},
      {"a close clears the list whatever it held",
       {did_open(kOther, 1, kBroken), did_close(kOther)},
       {"file:///w/models/user.korvel v1 korvel.syntax", "file:///w/models/user.korvel -"}},
      // Only a `schema.korvel` in a directory named exactly `korvel` is a main schema here,
      // which needs a config block.
      {"main schemas by the URL's last two segments",
       {did_open(kMain, 1, ""), did_open("file:///w/schema.korvel", 1, ""),
        did_open("file:///w/Korvel/schema.korvel", 1, ""),
        did_open("file:///w/korvel/schema.korvel/", 1, ""),
        did_open("file:///w/korvel/Schema.korvel", 1, ""),
        did_open("file:///w/my%20korvel/korvel/schema.korvel?x#y", 1, ""),
        did_open("untitled:/korvel/schema.korvel", 1, ""),
        did_open("untitled:korvel/schema.korvel", 1, "")},
       {"file:///w/korvel/schema.korvel v1 korvel.missingConfig", "file:///w/schema.korvel v1",
        "file:///w/Korvel/schema.korvel v1", "file:///w/korvel/schema.korvel/ v1",
        "file:///w/korvel/Schema.korvel v1",
        "file:///w/my%20korvel/korvel/schema.korvel?x#y v1 korvel.missingConfig",
        "untitled:/korvel/schema.korvel v1 korvel.missingConfig",
        "untitled:korvel/schema.korvel v1"}},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(publications(c.notifications), c.expected);
  }
}

TEST(DocumentEvents, DropNotificationsThatDoNotFit) {
  Message too_large = did_open(kOther, 1, kModel);
  // 2147483648 is one past the largest 32-bit int, so the version does not fit.
  too_large["params"]["textDocument"]["version"] = 2147483648LL;
  Message fractional = did_open(kOther, 1, kModel);
  fractional["params"]["textDocument"]["version"] = 1.5;
  Message no_text = did_open(kOther, 1, kModel);
  no_text["params"]["textDocument"].erase("text");
  Message text_not_string = did_save(kOther);
  text_not_string["params"]["text"] = 42;
  Message changes_not_array = did_change(kOther, 1, {});
  changes_not_array["params"]["contentChanges"] = Message::object();
  Message bad_range = did_change(kOther, 1, {kModel});
  bad_range["params"]["contentChanges"][0]["range"] = "everything";

  // Each of these notifications must publish nothing. The valid open after them must still publish
  // v9, showing the server kept running.
  const std::vector<Message> dropped = {
      did_open("not a url", 1, kModel),
      did_open("", 1, kModel),
      too_large,
      fractional,
      no_text,
      text_not_string,
      changes_not_array,
      bad_range,
      {{"method", "textDocument/didClose"}, {"params", {{"textDocument", "x"}}}},
      {{"method", "textDocument/didSave"}},
  };
  std::vector<Message> session = dropped;
  session.push_back(did_open(kOther, 9, kModel));  // the server still serves
  EXPECT_EQ(publications(session), std::vector<std::string>{"file:///w/models/user.korvel v9"});
}

// Compares the exact serialisation: no "version" key at all, not even null, and the URL is kept
// percent-encoded as sent.
TEST(DocumentEvents, KeepsTheVersionKeyOutOfAClose) {
  LspTestClient client;
  ASSERT_TRUE(client.initialize().has_value());
  Message close = did_close("file:///w/my%20dir/a.korvel");
  close["jsonrpc"] = "2.0";
  ASSERT_TRUE(client.send(close));
  // Waits for the first publication, as the server publishes for a close even of a document never
  // opened.
  const std::optional<Message> published = client.read_until([](const Message& message) {
    return message.value("method", "") == "textDocument/publishDiagnostics";
  });
  ASSERT_TRUE(published.has_value());
  EXPECT_EQ(published->dump(),
            R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":)"
            R"({"uri":"file:///w/my%20dir/a.korvel","diagnostics":[]}})");
}

// The diagnostics of each publication of a session, in order.
std::vector<Message> published_diagnostics(const std::vector<Message>& notifications) {
  std::vector<Message> lists;
  for (const Message& params : published_params(notifications)) {
    lists.push_back(params.at("diagnostics"));
  }
  return lists;
}

// Typing changes the text a little at a time; the server builds the new index and tree from the
// ones before where it can. Each text must publish what it publishes when it is opened afresh.
TEST(DocumentEvents, TypingPublishesWhatOpeningTheTextPublishes) {
  // The start text has a wrong type, "Rol", and a comment between models, so edits land inside and
  // between blocks.
  const std::string start =
      "model User {\n  id Integer @id\n  posts Post[]\n  role Rol\n}\n\n"
      "// the posts\nmodel Post {\n  id Integer @id\n  author User @relation(fields: "
      "[authorId], references: [id])\n  authorId Integer\n}\n";
  struct Edit {
    const char* after;
    const char* inserted;
  };
  // Each edit goes just after the first occurrence of its text in the text before it.
  const Edit edits[] = {
      {"  id Integer @id", "\n"},                // a blank line before a wrong type
      {"  role", "  "},                          // spaces before it on its line
      {"role   Rol", " // to be typed out"},     // a comment after it
      {"role   Rol", "e"},                       // a type typed out inside a model
      {"// the posts", "!"},                     // a comment between models
      {"enum", ""},                              // no change
      {"\n}\n\n", "enum Role {\n  Admin\n}\n"},  // a new block, on new lines
      {"  Admin", "s"},                          // an enum value typed on
      {"  Admins", "\n  Guest"},                 // a new line inside a block
      {"// the posts!", "\n"},                   // a new line between blocks
      {"author User", "?"},                      // the relation made optional
      {"authorId Integer", " @unique"},
      {"model Post {", " %"},  // a syntax error
      {"model Post { %", ""},
  };
  std::vector<std::string> texts = {start};
  // When the anchor text is missing, the text stays the same but is still sent. The "enum" edit
  // meets no enum yet, so it repeats the text before it.
  for (const Edit& edit : edits) {
    std::string text = texts.back();
    const std::size_t at = text.find(edit.after);
    if (at != std::string::npos) text.insert(at + std::strlen(edit.after), edit.inserted);
    texts.push_back(text);
  }
  // Removes the " %" of the syntax-error edit from the last text, so the session ends on a text
  // that parses.
  texts.back().erase(texts.back().find(" %"), 2);  // and the error mended again

  std::vector<Message> typing = {did_open(kOther, 1, texts.front())};
  for (std::size_t i = 1; i < texts.size(); ++i) {
    // The open is version 1, and text i is sent as version i + 1.
    typing.push_back(did_change(kOther, static_cast<int>(i) + 1, {texts[i]}));
  }
  const std::vector<Message> typed = published_diagnostics(typing);
  // One publication per text: the open plus the 14 changes give 15.
  ASSERT_EQ(typed.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    // Each text is opened alone in a fresh server, and its list must equal the one published while
    // typing.
    const std::vector<Message> opened = published_diagnostics({did_open(kOther, 1, texts[i])});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(typed[i], opened.front());
  }
}

TEST(DocumentEvents, AnalyseADocumentOfSeveralMegabytes) {
  std::string text;
  // Adds models until the text reaches at least 4 MiB. The broken copy then gets an unclosed
  // "model {" at its end.
  for (int i = 0; text.size() < 4 * 1024 * 1024; ++i) {
    text += "model M" + std::to_string(i) + " {\n  id Integer @id\n  name String?\n}\n";
  }
  const std::string broken = text + "model {\n";
  // 300 seconds of patience, as the 20-second default can be too short for a text this large.
  EXPECT_EQ(publications({did_open(kOther, 1, text), did_change(kOther, 2, {broken})}, 300s),
            (std::vector<std::string>{"file:///w/models/user.korvel v1",
                                      "file:///w/models/user.korvel v2 korvel.syntax"}));
}

}  // namespace
}  // namespace korvel::testing
