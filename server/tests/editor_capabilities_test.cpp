// Answers shaped by what the editor announced at `initialize`, through the built server as the
// editor receives them: snippets or the plain text they would insert, Markdown or plain
// documentation, the help-wide active parameter, the order of completion lists, and the watcher
// of schema files registered after `initialized`, whose reply, whatever it is, changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "lsp_test_client.hpp"

namespace korvel::testing {
namespace {

const char* const kUri = "file:///nowhere/models.korvel";

// An editor that announces nothing: completions as plain text, documentation as Markdown, the
// active parameter also outside the signature.
const Message kNothing = Message::object();

// An editor with a snippet engine and a Markdown renderer that reads the signature's own active
// parameter.
const Message kRichEditor = Message::parse(R"({
  "textDocument": {
    "completion": {"completionItem": {"snippetSupport": true,
                                      "documentationFormat": ["markdown", "plaintext"]}},
    "hover": {"contentFormat": ["markdown", "plaintext"]},
    "signatureHelp": {"signatureInformation": {"activeParameterSupport": true,
                                               "documentationFormat": ["markdown"]}}}})");

// An editor with neither a snippet engine nor a Markdown renderer, that watches files for a
// server that registers a watcher and answers `workspace/configuration`.
const Message kPlainEditor = Message::parse(R"({
  "workspace": {"configuration": true, "didChangeWatchedFiles": {"dynamicRegistration": true}},
  "textDocument": {
    "completion": {"completionItem": {"snippetSupport": false,
                                      "documentationFormat": ["plaintext"]}},
    "hover": {"contentFormat": ["plaintext"]},
    "signatureHelp": {"signatureInformation": {"activeParameterSupport": false,
                                               "documentationFormat": ["plaintext"]}}}})");

// An editor session with the built server after the handshake and the ready log message.
class Session {
 public:
  explicit Session(const Message& capabilities) {
    const std::optional<Message> answer = client_.initialize(capabilities);
    EXPECT_TRUE(answer.has_value() && answer->contains("result"));
    const std::optional<Message> log = client_.read();
    EXPECT_TRUE(log.has_value() && log->value("method", "") == "window/logMessage");
  }

  void open(const std::string& text) {
    client_.notify("textDocument/didOpen",
                   {{"textDocument",
                     {{"uri", kUri}, {"languageId", "korvel"}, {"version", 1}, {"text", text}}}});
  }

  // The answer's result to a request at a position of the document.
  Message at(const char* method, std::uint32_t line, std::uint32_t character) {
    return request(method, {{"textDocument", {{"uri", kUri}}},
                            {"position", {{"line", line}, {"character", character}}}});
  }

  Message request(const char* method, const Message& params) {
    const int id = next_id_++;
    EXPECT_TRUE(client_.request(id, method, params));
    const std::optional<Message> answer =
        client_.read_until([&](const Message& m) { return m.value("id", Message()) == id; });
    EXPECT_TRUE(answer.has_value() && answer->contains("result")) << method;
    return answer.has_value() ? answer->value("result", Message()) : Message();
  }

  LspTestClient& client() { return client_; }

 private:
  LspTestClient client_;
  // Ids of their own, apart from the server's numbers for its requests.
  int next_id_ = 100;
};

// The labels of the items whose member `key` has `value`.
std::vector<std::string> labels_with(const Message& items, const char* key, const Message& value) {
  std::vector<std::string> labels;
  for (const Message& item : items) {
    if (item.value(key, Message()) == value) labels.push_back(item["label"]);
  }
  return labels;
}

// The member `key` of each item: a string as it stands, another value as JSON, "-" when absent.
std::vector<std::string> member_of_each(const Message& items, const char* key) {
  std::vector<std::string> values;
  for (const Message& item : items) {
    const auto found = item.find(key);
    values.push_back(found == item.end()  ? "-"
                     : found->is_string() ? found->get<std::string>()
                                          : found->dump());
  }
  return values;
}

// The text with every `{name}` replaced by the value.
std::string filled(std::string text, const std::string& name, const std::string& value) {
  const std::string marker = "{" + name + "}";
  for (std::size_t at = text.find(marker); at != std::string::npos;
       at = text.find(marker, at + value.size())) {
    text.replace(at, marker.size(), value);
  }
  return text;
}

TEST(EditorCapabilities, SnippetsOnlyToAnEditorThatTakesThem) {
  // The top-level items outside every block, the field snippets on an empty model line, and the
  // default values of an integer field (only the last of them a snippet).
  const std::string text = "\nmodel A {\n  \n  n Integer @default(\n}\n";
  const std::string relation =
      R"j({"label":"relation","kind":5,)j"
      R"j("detail":"Relation field with a local foreign key",)j"
      R"j("documentation":{"kind":"{kind}",)j"
      R"j("value":"Relation field with a local foreign key"},)j"
      R"j("sortText":"2","insertText":"{text}","insertTextFormat":{format}})j";
  const auto expected_relation = [&](const char* kind, const char* insert, const char* format) {
    return filled(filled(filled(relation, "kind", kind), "text", insert), "format", format);
  };

  const std::vector<std::string> snippet_top = {
      "import { ${1:Symbol} } from \"${2:./models.korvel}\"",
      "config {\n    database = \"${1|postgresql,mysql,sqlite|}\"\n"
      "    database_url = env(\"${2:DATABASE_URL}\")\n    read_replicas = []\n}\n",
      "model ${1:ModelName} {\n    id String @id @default(uuid())\n    $0\n}",
      "enum ${1:EnumName} {\n    ${2:VALUE}\n    $0\n}"};
  const std::vector<std::string> plain_top = {
      "import { Symbol } from \"./models.korvel\"",
      "config {\n    database = \"postgresql\"\n"
      "    database_url = env(\"DATABASE_URL\")\n    read_replicas = []\n}\n",
      "model ModelName {\n    id String @id @default(uuid())\n    \n}",
      "enum EnumName {\n    VALUE\n    \n}"};
  const char* const snippet_relation =
      "${1:relation} ${2:Model}? @relation(fields: [${3:model_id}], references: [${4:id}])";
  const char* const plain_relation =
      "relation Model? @relation(fields: [model_id], references: [id])";

  // Not announced is no snippets, whatever else the editor takes. Items that were plain text stay
  // without a format.
  const struct {
    const char* name;
    const Message& capabilities;
    const std::vector<std::string>& top;
    const char* relation;
    const char* format;
    const char* documentation;
    const char* integer;
  } cases[] = {
      {"snippets", kRichEditor, snippet_top, snippet_relation, "2", "markdown", "${1:0}"},
      {"announced nothing", kNothing, plain_top, plain_relation, "1", "markdown", "0"},
      {"neither snippets nor Markdown", kPlainEditor, plain_top, plain_relation, "1", "plaintext",
       "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session session(c.capabilities);
    session.open(text);
    const Message top = session.at("textDocument/completion", 0, 0);
    EXPECT_EQ(member_of_each(top, "insertText"), c.top);
    EXPECT_EQ(member_of_each(top, "insertTextFormat"), std::vector<std::string>(4, c.format));
    EXPECT_EQ(session.at("textDocument/completion", 2, 2)[2].dump(),
              expected_relation(c.documentation, c.relation, c.format));
    const Message values = session.at("textDocument/completion", 3, 21);
    EXPECT_EQ(member_of_each(values, "insertText"),
              (std::vector<std::string>{"autoincrement()", "snowflake()", c.integer}));
    EXPECT_EQ(member_of_each(values, "insertTextFormat"),
              (std::vector<std::string>{"-", "-", c.format}));
  }
}

TEST(EditorCapabilities, ListsKeepTheirOrderAndMultiLineItemsTheirIndentation) {
  Session session(kNothing);
  session.open(
      "config {\n  \n}\nenum E1 {\n  A\n}\nenum E2 {\n  A\n}\nmodel M1 {\n  f \n}\n"
      "model M2 {\n}\nmodel M3 {\n}\n");

  // Ten config keys, the multi-line `workspace` first; the other keys fit on one line.
  const Message keys = session.at("textDocument/completion", 1, 2);
  ASSERT_EQ(keys.size(), 10u);
  EXPECT_EQ(member_of_each(keys, "sortText"),
            (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
  EXPECT_EQ(labels_with(keys, "insertTextMode", 1), std::vector<std::string>{"workspace"});

  // Twelve type names: two digits, so that "10" does not sort before "2"; an editor that sorts
  // by sort text shows the list's own order, scalar types first.
  const Message types = session.at("textDocument/completion", 10, 4);
  ASSERT_EQ(types.size(), 12u);
  std::vector<Message> sorted(types.begin(), types.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const Message& a, const Message& b) {
    return a["sortText"].get<std::string>() < b["sortText"].get<std::string>();
  });
  EXPECT_EQ(Message(sorted), types);
  EXPECT_EQ(types[0]["sortText"], "00");
  EXPECT_EQ(types[11]["sortText"], "11");
  EXPECT_TRUE(labels_with(types, "insertTextMode", 1).empty());

  const Message top = session.at("textDocument/completion", 16, 0);
  EXPECT_EQ(labels_with(top, "insertTextMode", 1),
            (std::vector<std::string>{"config", "model", "enum"}));
}

TEST(EditorCapabilities, DocumentationInTheFormatTheEditorReads) {
  const std::string text = "model User {\n  id Integer\n  friend User?\n}\n";
  for (const Message* capabilities : {&kNothing, &kRichEditor}) {
    Session session(*capabilities);
    session.open(text);
    EXPECT_EQ(session.at("textDocument/hover", 2, 10)["contents"],
              Message::parse(R"({"kind":"markdown","value":)"
                             R"("```korvel\nmodel User\n```\n\n)"
                             R"(Persisted model with **2 fields** and **1 relations**."})"));
  }

  Session plain(kPlainEditor);
  plain.open(text);
  EXPECT_EQ(plain.at("textDocument/hover", 2, 10)["contents"],
            Message::parse(R"({"kind":"plaintext","value":)"
                           R"("model User\n\nPersisted model with 2 fields and 1 relations."})"));
  EXPECT_EQ(plain.at("textDocument/hover", 1, 6)["contents"]["value"],
            "Integer\n\nSigned 64-bit integer.");
  EXPECT_EQ(plain.at("textDocument/completion", 1, 5)[0]["documentation"],
            Message::parse(R"({"kind":"plaintext","value":"UTF-8 text"})"));
}

TEST(EditorCapabilities, TheActiveParameterWhereTheEditorReadsIt) {
  const std::string text = "model A {\n  b B @relation(name: \"x\", \n}\n";
  const std::string signature =
      R"j({"label":"@relation(name, fields, references, onDelete, onUpdate)",)j"
      R"j("documentation":{"kind":"{kind}",)j"
      R"j("value":"Defines the local and referenced keys for a model relation."},)j"
      R"j("parameters":[{"label":"name","documentation":{"kind":"{kind}",)j"
      R"j("value":"Disambiguates multiple relations between the same models."}},)j"
      R"j({"label":"fields","documentation":{"kind":"{kind}","value":"Local foreign-key fields."}},)j"
      R"j({"label":"references","documentation":{"kind":"{kind}",)j"
      R"j("value":"Fields on the related model."}},)j"
      R"j({"label":"onDelete","documentation":{"kind":"{kind}",)j"
      R"j("value":"Referential action when the related row is deleted."}},)j"
      R"j({"label":"onUpdate","documentation":{"kind":"{kind}",)j"
      R"j("value":"Referential action when the related key is updated."}}],)j"
      R"j("activeParameter":1})j";
  const auto help = [&](const char* kind, const char* after) {
    return R"({"signatures":[)" + filled(signature, "kind", kind) + R"(],"activeSignature":0)" +
           after + "}";
  };

  const struct {
    const char* name;
    const Message& capabilities;
    std::string expected;
  } cases[] = {
      {"announced nothing", kNothing, help("markdown", R"(,"activeParameter":1)")},
      {"reads the signature's own", kRichEditor, help("markdown", "")},
      {"plain text, not the signature's own", kPlainEditor,
       help("plaintext", R"(,"activeParameter":1)")},
  };
  for (const auto& c : cases) {
    Session session(c.capabilities);
    session.open(text);
    EXPECT_EQ(session.at("textDocument/signatureHelp", 1, 27).dump(), c.expected) << c.name;
  }
}

// The editor's request to register the watcher, read after the ready log message.
std::optional<Message> read_registration(LspTestClient& client) {
  return client.read_until(
      [](const Message& m) { return m.value("method", "") == "client/registerCapability"; });
}

TEST(EditorCapabilities, RegistersTheWatcherOfSchemaFiles) {
  Session session(kPlainEditor);
  const std::optional<Message> registration = read_registration(session.client());
  ASSERT_TRUE(registration.has_value());
  EXPECT_EQ(registration->dump(),
            R"({"jsonrpc":"2.0","id":0,"method":"client/registerCapability","params":)"
            R"({"registrations":[{"id":"korvel-schema-files",)"
            R"("method":"workspace/didChangeWatchedFiles",)"
            R"("registerOptions":{"watchers":[{"globPattern":"**/*.korvel"}]}}]}})");
  // A second `initialized` logs again but asks for no second watcher: the next thing after the
  // log is the answer to the next request.
  ASSERT_TRUE(session.client().notify("initialized", Message::object()));
  ASSERT_TRUE(session.client().read_until(
      [](const Message& m) { return m.value("method", "") == "window/logMessage"; }));
  ASSERT_TRUE(session.client().request(1, "shutdown"));
  EXPECT_EQ(session.client().read(), result_message(1, nullptr));

  // Only an editor that announced registration is asked: the next thing any other editor reads
  // is the answer to its next request.
  const Message others[] = {
      kNothing,
      kRichEditor,
      Message::parse(R"({"workspace":{"didChangeWatchedFiles":{"dynamicRegistration":false}}})"),
      Message::parse(R"({"workspace":{"didChangeWatchedFiles":{"dynamicRegistration":"yes"}}})"),
      Message::parse(R"({"workspace":{"didChangeWatchedFiles":true}})"),
  };
  for (const Message& capabilities : others) {
    Session quiet(capabilities);
    ASSERT_TRUE(quiet.client().request(1, "shutdown"));
    EXPECT_EQ(quiet.client().read(), result_message(1, nullptr)) << capabilities.dump();
  }
}

// Whatever the editor makes of the registration, the server goes on alike: no handler waits for
// its reply, so as many settings requests as the connection has slots are all sent at once; each
// gets a number of its own and its reply is matched, also when the registration's reply arrives
// while they wait.
TEST(EditorCapabilities, TheRegistrationsReplyChangesNothing) {
  constexpr int kSlots = 4;  // requests in progress at a time
  const struct {
    const char* name;
    std::optional<std::string> reply;  // the member of the registration's reply
    bool late;                         // sent while the settings requests wait
  } cases[] = {
      {"accepted", R"("result":null)", false},
      {"refused", R"("error":{"code":-32601,"message":"Unhandled method"})", false},
      {"accepted late", R"("result":null)", true},
      {"refused late", R"("error":{"code":-32603,"message":"no"})", true},
      {"never answered", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session session(kPlainEditor);
    LspTestClient& client = session.client();
    const std::optional<Message> registration = read_registration(client);
    ASSERT_TRUE(registration.has_value());
    const auto reply = [&] {
      client.send_body(R"({"jsonrpc":"2.0","id":)" + registration->at("id").dump() + "," +
                       *c.reply + "}");
    };
    if (c.reply && !c.late) reply();

    session.open("enum Color {\nRed\n}\n");
    for (int i = 0; i < kSlots; ++i) {
      ASSERT_TRUE(client.request("fmt" + std::to_string(i), "textDocument/formatting",
                                 {{"textDocument", {{"uri", kUri}}},
                                  {"options", {{"tabSize", 4}, {"insertSpaces", true}}}}));
    }
    std::vector<Message> settings_ids;
    for (int i = 0; i < kSlots; ++i) {
      const std::optional<Message> settings = client.read_until(
          [](const Message& m) { return m.value("method", "") == "workspace/configuration"; });
      ASSERT_TRUE(settings.has_value()) << i << " settings requests";
      EXPECT_NE(settings->at("id"), registration->at("id"));
      settings_ids.push_back(settings->at("id"));
    }
    if (c.reply && c.late) reply();
    // An indent of three spaces shows that these answers, not the registration's, were taken.
    for (const Message& id : settings_ids) {
      client.send_body(R"({"jsonrpc":"2.0","id":)" + id.dump() +
                       R"(,"result":[null,null,null,3]})");
    }
    for (int i = 0; i < kSlots; ++i) {
      const std::optional<Message> formatted =
          client.read_until([](const Message& m) { return m.value("id", Message()).is_string(); });
      ASSERT_TRUE(formatted.has_value());
      EXPECT_EQ(formatted->at("result")[0]["newText"], "enum Color {\n   Red\n}\n");
    }

    EXPECT_EQ(session.at("textDocument/hover", 0, 7)["contents"]["value"],
              "enum Color\n\nAllowed values: Red");
  }
}

}  // namespace
}  // namespace korvel::testing
