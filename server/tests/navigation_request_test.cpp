// Hover, definition, references, highlights, prepare-rename and rename through the built server,
// on a two-file project in a temporary directory of which only the main schema is open: the
// answers' exact JSON, files named by the URLs of their canonical paths, and the misses (null,
// `[]`, the refused new name).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "analysis/file_url.hpp"
#include "lsp_test_client.hpp"
#include "temp_directory.hpp"

namespace korvel::testing {
namespace {

constexpr const char* kMainText = R"(import { User } from "users.korvel"

model Post {
  id       Integer @id
  authorId Integer
  author   User    @relation(fields: [authorId], references: [id])
}
)";

constexpr const char* kUsersText = R"(model User {
  id   Integer @id
  name String
}
)";

class NavigationRequests : public ::testing::Test {
 protected:
  NavigationRequests() {
    directory_.write("korvel/schema.korvel", kMainText);
    directory_.write("korvel/users.korvel", kUsersText);
    main_ = *path_to_file_url(directory_ / "korvel/schema.korvel");
    users_ = *path_to_file_url(directory_ / "korvel/users.korvel");
    EXPECT_TRUE(client_.initialize().has_value());
    open(main_, kMainText);
  }

  void open(const std::string& uri, const std::string& text) { client_.open_document(uri, text); }

  // The answer to one request: its result, or its error object.
  Message ask(const char* method, const Message& params) {
    return client_.answer(++last_id_, method, params);
  }

  static Message at(const std::string& uri, int line, int character) {
    return {{"textDocument", {{"uri", uri}}},
            {"position", {{"line", line}, {"character", character}}}};
  }

  static Message range(int line, int start, int end) {
    return {{"start", {{"line", line}, {"character", start}}},
            {"end", {{"line", line}, {"character", end}}}};
  }

  TempDirectory directory_;
  LspTestClient client_;
  std::string main_;
  std::string users_;
  int last_id_ = 0;
};

TEST_F(NavigationRequests, AnswerFromTheDocumentAndItsImports) {
  // Hover on `User` in `author User`: the model as declared in users.korvel.
  EXPECT_EQ(ask("textDocument/hover", at(main_, 5, 11)),
            Message({{"contents",
                      {{"kind", "markdown"},
                       {"value",
                        "```korvel\nmodel User\n```\n\nPersisted model with **2 fields** and **0 "
                        "relations**."}}},
                     {"range", range(5, 11, 15)}}));
  EXPECT_EQ(ask("textDocument/definition", at(main_, 5, 11)),
            Message({{"uri", users_}, {"range", range(0, 6, 10)}}));
  // `id` in the references list: the field of User, declared in the other file.
  EXPECT_EQ(ask("textDocument/definition", at(main_, 5, 63)),
            Message({{"uri", users_}, {"range", range(1, 2, 4)}}));
  EXPECT_EQ(ask("textDocument/documentHighlight", at(main_, 4, 3)),
            Message::parse(R"([{"range":{"start":{"line":4,"character":2},"end":{"line":4,)"
                           R"("character":10}},"kind":1},{"range":{"start":{"line":5,)"
                           R"("character":38},"end":{"line":5,"character":46}},"kind":1}])"));
  EXPECT_EQ(ask("textDocument/prepareRename", at(main_, 0, 10)),
            Message({{"range", range(0, 9, 13)}, {"placeholder", "User"}}));
}

TEST_F(NavigationRequests, ReferencesAndRenameSpanTheProject) {
  Message params = at(main_, 5, 63);
  params["context"] = {{"includeDeclaration", true}};
  EXPECT_EQ(ask("textDocument/references", params),
            Message::array({{{"uri", main_}, {"range", range(5, 62, 64)}},
                            {{"uri", users_}, {"range", range(1, 2, 4)}}}));
  params["context"]["includeDeclaration"] = false;
  EXPECT_EQ(ask("textDocument/references", params),
            Message::array({{{"uri", main_}, {"range", range(5, 62, 64)}}}));
  // A model used nowhere else: without its declaration nothing is left, and that is `[]`.
  Message post = at(main_, 2, 7);
  post["context"] = {{"includeDeclaration", false}};
  EXPECT_EQ(ask("textDocument/references", post), Message::array());

  Message rename = at(main_, 5, 11);
  rename["newName"] = "Member";
  const Message member_edit = [](Message r) {
    return Message({{"range", std::move(r)}, {"newText", "Member"}});
  }(range(0, 9, 13));
  EXPECT_EQ(ask("textDocument/rename", rename),
            Message({{"changes",
                      {{main_, {member_edit, {{"range", range(5, 11, 15)}, {"newText", "Member"}}}},
                       {users_, {{{"range", range(0, 6, 10)}, {"newText", "Member"}}}}}}}));
}

TEST_F(NavigationRequests, MissesAndTheRefusedName) {
  const std::string closed = *path_to_file_url(directory_ / "korvel/closed.korvel");
  for (const char* method : {"textDocument/hover", "textDocument/definition",
                             "textDocument/documentHighlight", "textDocument/prepareRename"}) {
    EXPECT_EQ(ask(method, at(main_, 3, 1)), Message()) << method;  // white space
    if (method != std::string("textDocument/hover")) {
      EXPECT_EQ(ask(method, at(main_, 3, 11)), Message()) << method;  // `Integer`, no symbol
    }
    EXPECT_EQ(ask(method, at(closed, 0, 0)), Message()) << method;      // not open
    EXPECT_EQ(ask(method, at(main_, 900, 4000)), Message()) << method;  // past the end
  }
  Message references = at(main_, 3, 1);
  references["context"] = {{"includeDeclaration", true}};
  EXPECT_EQ(ask("textDocument/references", references), Message());

  // The new name is checked first, even for a document that is not open.
  for (const char* name : {"1x", "", "a-b", "caf\xC3\xA9"}) {
    Message rename = at(closed, 0, 0);
    rename["newName"] = name;
    EXPECT_EQ(ask("textDocument/rename", rename),
              Message({{"code", -32602}, {"message", "Korvel names must be valid identifiers."}}))
        << name;
  }
  Message rename = at(closed, 0, 0);
  rename["newName"] = "Fine";
  EXPECT_EQ(ask("textDocument/rename", rename), Message());

  // A buffer that is no file has no project: the imported model is unknown there.
  open("untitled:Untitled-1", kMainText);
  EXPECT_EQ(ask("textDocument/definition", at("untitled:Untitled-1", 5, 11)), Message());
  Message own = at("untitled:Untitled-1", 4, 3);
  own["newName"] = "writer";
  EXPECT_EQ(ask("textDocument/rename", own),
            Message({{"changes",
                      {{"untitled:Untitled-1",
                        {{{"range", range(4, 2, 10)}, {"newText", "writer"}},
                         {{"range", range(5, 38, 46)}, {"newText", "writer"}}}}}}}));
}

// A file with no `schema.korvel` in its directory or above has no project: references and rename
// answer from its own text, with the request's URL, while the definition still follows its own
// imports.
TEST_F(NavigationRequests, AFileOutsideAnyProject) {
  const std::string text = "import { User } from \"user.korvel\"\nmodel Post {\n  author User\n}\n";
  directory_.write("loose/user.korvel", kUsersText);
  const std::string loose = *path_to_file_url(directory_.write("loose/post.korvel", text));
  const std::string user = *path_to_file_url(directory_ / "loose/user.korvel");
  open(loose, text);

  Message references = at(loose, 2, 10);
  references["context"] = {{"includeDeclaration", false}};
  EXPECT_EQ(ask("textDocument/references", references),
            Message::array({{{"uri", loose}, {"range", range(0, 9, 13)}},
                            {{"uri", loose}, {"range", range(2, 9, 13)}}}));
  Message rename = at(loose, 2, 10);
  rename["newName"] = "Person";
  EXPECT_EQ(ask("textDocument/rename", rename),
            Message({{"changes",
                      {{loose,
                        {{{"range", range(0, 9, 13)}, {"newText", "Person"}},
                         {{"range", range(2, 9, 13)}, {"newText", "Person"}}}}}}}));
  EXPECT_EQ(ask("textDocument/definition", at(loose, 2, 10)),
            Message({{"uri", user}, {"range", range(0, 6, 10)}}));
}

}  // namespace
}  // namespace korvel::testing
