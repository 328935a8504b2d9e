// The completion and signature-help requests: the three completion roads over open documents and
// real files in a temporary directory (imported names from disk or from the editor's text, path
// candidates next to the typed path), the null and empty answers, and one round trip of each
// method through the built server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <variant>

#include "analysis/file_url.hpp"
#include "completion_fixture.hpp"
#include "lsp/connection.hpp"
#include "lsp_test_client.hpp"
#include "server/methods.hpp"
#include "server/schema_server.hpp"
#include "temp_directory.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::TempDirectory;

class CompletionRequest : public ::testing::Test {
 protected:
  std::string url_of(const fs::path& path) { return *path_to_file_url(path); }

  // Opens the annotated text at the URL and answers a request at its cursor.
  OrderedJson request_at(const char* method, const std::string& url, const char* annotated) {
    const testing::CursorText cursor = testing::parse_cursor(annotated);
    server_.on_document_change(url, cursor.text, 1);
    return request(method, url, cursor.position);
  }

  OrderedJson request(const char* method, const std::string& url, Position position) {
    const Json params = {{"textDocument", {{"uri", url}}},
                         {"position", {{"line", position.line}, {"character", position.character}}},
                         {"context", {{"triggerKind", 1}}}};
    RequestResult result = (*methods_.find_request(method))(params, CancelToken());
    if (OrderedJson* value = std::get_if<OrderedJson>(&result)) return std::move(*value);
    return OrderedJson::parse(std::get<JsonText>(result).joined());
  }

  // The labels of a completion answer, or "null".
  std::string labels(const OrderedJson& answer) {
    if (answer.is_null()) return "null";
    std::string text = "[";
    for (const auto& item : answer) {
      if (text.size() > 1) text += ", ";
      text += item["label"].get<std::string>();
    }
    return text + "]";
  }

  std::string complete(const std::string& url, const char* annotated) {
    return labels(request_at("textDocument/completion", url, annotated));
  }

  Connection connection_{-1, -1};
  SchemaServer server_ = new_schema_server(connection_.client());
  MethodTable methods_ = schema_server_methods(server_);
  TempDirectory dir_;
};

TEST_F(CompletionRequest, ImportedNamesFromDiskOrFromTheEditor) {
  dir_.write("models.korvel",
             "config {\n  database = \"sqlite\"\n}\nenum Role {\n  A\n}\nmodel User {\n  id "
             "Integer\n}\n");
  dir_.write("models.txt", "model Nope {}\n");
  dir_.write("deep/other.korvel", "import { Role } from \"../models.korvel\"\nmodel Deep {\n}\n");
  // The importing file is on disk too: imports resolve from its canonical path.
  dir_.write("main.korvel", "");
  const std::string main = url_of(dir_ / "main.korvel");

  EXPECT_EQ(complete(main, "import { Us^ } from \"./models.korvel\""), "[Role, User]");
  // Only the file's own declarations, not what it imports itself.
  EXPECT_EQ(complete(main, "import { ^ } from \"./deep/other.korvel\""), "[Deep]");
  EXPECT_EQ(complete(main, "import { ^ } from \"./models.txt\""), "[]");
  EXPECT_EQ(complete(main, "import { ^ } from \"./models\""), "[]");
  EXPECT_EQ(complete(main, "import { ^ } from \"./missing.korvel\""), "null");
  EXPECT_EQ(complete(main, "import { ^ } from \"/abs/models.korvel\""), "null");
  EXPECT_EQ(complete(main, "import { A, ^}"), "[]");
  EXPECT_EQ(complete(main, "import { A, ^"), "[]");

  // Once the imported file is open, its text in the editor is what counts.
  server_.on_document_change(url_of(dir_ / "models.korvel"), "model Edited {\n}\n", 1);
  EXPECT_EQ(complete(main, "import { ^ } from \"./models.korvel\""), "[Edited]");

  // Before the brace the line is no import context: the ordinary road, outside every block.
  EXPECT_EQ(complete(main, "import ^{ A } from \"./models.korvel\""),
            "[import, config, model, enum]");
}

TEST_F(CompletionRequest, PathCandidatesNextToTheTypedPath) {
  dir_.write("main.korvel", "");
  dir_.write("models.korvel", "");
  dir_.write("accounts.korvel", "");
  dir_.write("notes.txt", "");
  dir_.write(".hidden.korvel", "");
  dir_.write("sub/user.korvel", "");
  dir_.write("sub/users/x.korvel", "");
  dir_.make_directory("a-dir");
  dir_.make_directory(".git");
  fs::create_directory_symlink(dir_ / "sub", dir_ / "linked");
  fs::create_symlink(dir_ / "models.korvel", dir_ / "link.korvel");
  // Another name of the importing file is the file itself.
  fs::create_symlink(dir_ / "main.korvel", dir_ / "self.korvel");
  const std::string main = url_of(dir_ / "main.korvel");

  // Directories first, then files, each by bytes; no hidden entries, no symbolic links to
  // directories, not the file itself, no other extensions.
  EXPECT_EQ(complete(main, "import { A } from \"^\""),
            "[./a-dir/, ./sub/, ./accounts.korvel, ./link.korvel, ./models.korvel]");
  EXPECT_EQ(complete(main, "import { A } from \"./^\""),
            "[./a-dir/, ./sub/, ./accounts.korvel, ./link.korvel, ./models.korvel]");
  EXPECT_EQ(complete(main, "import { A } from \"sub/us^\""), "[sub/users/, sub/user.korvel]");
  EXPECT_EQ(complete(main, "import { A } from \"nowhere/^\""), "[]");
  EXPECT_EQ(complete(main, "import { A } from \"zz^\""), "[]");

  // The item replaces the path up to the closing quote.
  const OrderedJson quoted =
      request_at("textDocument/completion", main, "import { A } from \"./mo^dels.korvel\"");
  EXPECT_EQ(quoted.dump(),
            R"([{"label":"./models.korvel","kind":17,"detail":"Korvel schema file","sortText":"0",)"
            R"("textEdit":)"
            R"({"range":{"start":{"line":0,"character":19},"end":{"line":0,"character":34}},)"
            R"("newText":"./models.korvel"}}])");
  // Without quotes the item brings its own.
  const OrderedJson bare = request_at("textDocument/completion", main, "import { A } from su^");
  EXPECT_EQ(bare.dump(),
            R"([{"label":"./sub/","kind":19,"detail":"Korvel schema directory","sortText":"0",)"
            R"("textEdit":)"
            R"({"range":{"start":{"line":0,"character":18},"end":{"line":0,"character":20}},)"
            R"("newText":"\"./sub/\""}}])");
}

TEST_F(CompletionRequest, TheOrdinaryRoadSeesImportedDeclarations) {
  dir_.write("models.korvel", "model User {\n  id Integer\n  email String?\n  posts Post[]\n}\n");
  dir_.write("main.korvel", "");
  const std::string main = url_of(dir_ / "main.korvel");
  EXPECT_EQ(complete(main,
                     "import { User } from \"./models.korvel\"\n"
                     "model Post {\n  id Integer\n  author User @relation(references: [^\n}\n"),
            "[id, email]");
  EXPECT_EQ(complete(main, "import { User } from \"./models.korvel\"\nmodel Post {\n  a ^\n}\n"),
            "[String, Boolean, Integer, Float, DateTime, Date, Json, Post, User]");
}

TEST_F(CompletionRequest, NullAndEmptyAnswers) {
  const std::string never_opened = url_of(dir_ / "never.korvel");
  EXPECT_TRUE(request("textDocument/completion", never_opened, {0, 0}).is_null());
  EXPECT_TRUE(request("textDocument/signatureHelp", never_opened, {0, 0}).is_null());

  // A document that is no file: import contexts answer null, every other place its list.
  const std::string unsaved = "untitled:Untitled-1";
  EXPECT_EQ(complete(unsaved, "import { ^ } from \"./models.korvel\""), "null");
  EXPECT_EQ(complete(unsaved, "import { A } from \"./^\""), "null");
  EXPECT_EQ(complete(unsaved, "import { A, ^"), "null");
  EXPECT_EQ(complete(unsaved, "model A {\n  ^\n}\n"), "[id (UUID), id (autoincrement), relation]");

  // An ordinary position with nothing to offer answers an empty array, not null.
  const OrderedJson empty =
      request_at("textDocument/completion", url_of(dir_ / "a.korvel"), "model A {\n  name^\n}\n");
  EXPECT_TRUE(empty.is_array());
  EXPECT_TRUE(empty.empty());

  EXPECT_TRUE(request_at("textDocument/signatureHelp", url_of(dir_ / "a.korvel"),
                         "model A {\n  name String^\n}\n")
                  .is_null());
  const OrderedJson help = request_at("textDocument/signatureHelp", url_of(dir_ / "a.korvel"),
                                      "model A {\n  b B @relation(name: \"x\", ^\n}\n");
  EXPECT_EQ(help["signatures"][0]["label"],
            "@relation(name, fields, references, onDelete, onUpdate)");
  EXPECT_EQ(help["signatures"][0]["activeParameter"], 1);
}

// One round trip of each method through the built server.
TEST(CompletionThroughTheServer, CompletionAndSignatureHelp) {
  testing::LspTestClient client;
  ASSERT_TRUE(client.initialize().has_value());
  const char* uri = "file:///nowhere/models.korvel";
  client.notify("textDocument/didOpen",
                {{"textDocument",
                  {{"uri", uri},
                   {"languageId", "korvel"},
                   {"version", 1},
                   {"text", "enum Role {\n  A\n}\nmodel User {\n  role Role @default(\n}\n"}}}});
  client.request(
      1, "textDocument/completion",
      {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 4}, {"character", 21}}}});
  const std::optional<testing::Message> completion =
      client.read_until([](const testing::Message& m) { return m.value("id", -1) == 1; });
  ASSERT_TRUE(completion.has_value());
  EXPECT_EQ((*completion)["result"].dump(),
            R"([{"label":"A","kind":20,"detail":"Role value",)"
            R"("documentation":{"kind":"markdown","value":"Role value"},"sortText":"0",)"
            R"("insertText":"A"}])");

  client.request(
      2, "textDocument/signatureHelp",
      {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 4}, {"character", 21}}}});
  const std::optional<testing::Message> help =
      client.read_until([](const testing::Message& m) { return m.value("id", -1) == 2; });
  ASSERT_TRUE(help.has_value());
  EXPECT_EQ((*help)["result"].dump(),
            R"j({"signatures":[{"label":"@default(value)","documentation":{"kind":"markdown",)j"
            R"j("value":"Sets a literal, enum, or generated default value for this field."},)j"
            R"j("parameters":[{"label":"value","documentation":{"kind":"markdown","value":)j"
            R"j("A literal, enum value, or supported generator function."}}],)j"
            R"j("activeParameter":0}],"activeSignature":0,"activeParameter":0})j");

  client.request(3, "textDocument/completion",
                 {{"textDocument", {{"uri", "file:///nowhere/closed.korvel"}}},
                  {"position", {{"line", 0}, {"character", 0}}}});
  const std::optional<testing::Message> closed =
      client.read_until([](const testing::Message& m) { return m.value("id", -1) == 3; });
  ASSERT_TRUE(closed.has_value());
  EXPECT_TRUE((*closed)["result"].is_null());
}

}  // namespace
}  // namespace korvel
