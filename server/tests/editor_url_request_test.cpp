// Answers that name files, through the built server, on a project whose files the editor opens by
// other URLs than their file URLs (EditorUrlCase): a definition, references, rename edits and a
// quick fix name each open file by the URL the editor opened it with, byte for byte, and each file
// that is not open by its file URL.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "analysis/file_url.hpp"
#include "editor_url_cases.hpp"
#include "lsp_test_client.hpp"
#include "temp_directory.hpp"

namespace korvel::testing {
namespace {

constexpr const char* kMainText = R"(import { User } from "users.korvel"
import { Tag } from "tags.korvel"

model Post {
  id     Integer @id
  author User
  tag    Tag
  kind   Strin
}
)";

constexpr const char* kUsersText = "model User {\n  id Integer @id\n}\n";

// Not open: named by its file URL.
constexpr const char* kTagsText =
    "import { User } from \"users.korvel\"\n\nmodel Tag {\n  id    Integer @id\n  owner User\n}\n";

class RequestsThroughEditorUrls : public ::testing::TestWithParam<EditorUrlCase> {
 protected:
  RequestsThroughEditorUrls() {
    const EditorUrlCase& names = GetParam();
    names.prepare(directory_);
    directory_.write(names.directory + "/korvel/schema.korvel", kMainText);
    directory_.write(names.directory + "/korvel/users.korvel", kUsersText);
    directory_.write(names.directory + "/korvel/tags.korvel", kTagsText);
    main_ = names.editor_url(directory_, names.editor_directory + "/korvel/schema.korvel");
    users_ = names.editor_url(directory_, names.editor_directory + "/korvel/users.korvel");
    EXPECT_TRUE(client_.initialize().has_value());
    client_.open_document(users_, kUsersText);
    client_.open_document(main_, kMainText);
  }

  Message ask(const char* method, const Message& params) {
    return client_.answer(++last_id_, method, params);
  }

  Message at(int line, int character) const {
    return {{"textDocument", {{"uri", main_}}},
            {"position", {{"line", line}, {"character", character}}}};
  }

  // A URL as "e/<file>" when it is the editor's spelling of the project's directory, "d/<file>"
  // when it is the file URL's, and in full otherwise; then the start line of the range.
  std::string shown(const std::string& uri, const Message& range) const {
    const std::string base = *path_to_file_url(directory_.path()) + "/";
    const EditorUrlCase& names = GetParam();
    std::string name = uri;
    for (const auto& [prefix, as] : {std::pair{names.editor_shown, "e/"}, {names.shown, "d/"}}) {
      if (uri.starts_with(base + prefix + "/korvel/")) {
        name = as + uri.substr(base.size() + prefix.size() + 8);
      }
    }
    return name + ":" + range.at("start").at("line").dump();
  }

  TempDirectory directory_;
  LspTestClient client_;
  std::string main_;
  std::string users_;
  int last_id_ = 0;
};

TEST_P(RequestsThroughEditorUrls, AnswersNameOpenFilesByTheEditorsUrls) {
  // Into the open users.korvel, and into tags.korvel, which is not open.
  for (const auto& [line, character, expected] :
       {std::tuple{5, 10, "e/users.korvel:0"}, {6, 10, "d/tags.korvel:2"}}) {
    const Message location = ask("textDocument/definition", at(line, character));
    ASSERT_TRUE(location.is_object()) << location.dump();
    EXPECT_EQ(shown(location.at("uri"), location.at("range")), expected);
  }

  Message references = at(5, 10);
  references["context"] = {{"includeDeclaration", true}};
  std::vector<std::string> found;
  for (const Message& location : ask("textDocument/references", references)) {
    found.push_back(shown(location.at("uri"), location.at("range")));
  }
  EXPECT_EQ(found,
            (std::vector<std::string>{"e/schema.korvel:0", "e/schema.korvel:5", "d/tags.korvel:0",
                                      "d/tags.korvel:4", "e/users.korvel:0"}));

  // The same places, as edits by file.
  Message rename = at(5, 10);
  rename["newName"] = "Member";
  const Message edit = ask("textDocument/rename", rename);
  std::vector<std::string> edited;
  for (const auto& [uri, edits] : edit.at("changes").items()) {
    for (const Message& one : edits) edited.push_back(shown(uri, one.at("range")));
  }
  std::sort(edited.begin(), edited.end());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(edited, found);

  // The quick fix of the unknown type `Strin` edits the document by the request's own URL.
  const Message unknown = {
      {"range",
       {{"start", {{"line", 7}, {"character", 9}}}, {"end", {{"line", 7}, {"character", 14}}}}},
      {"severity", 1},
      {"source", "korvel"},
      {"code", "korvel.unknownType"},
      {"message", "Unknown type `Strin`."}};
  Message action = at(7, 9);
  action.erase("position");
  action["range"] = unknown.at("range");
  action["context"] = {{"diagnostics", Message::array({unknown})}};
  const Message fixes = ask("textDocument/codeAction", action);
  ASSERT_EQ(fixes.size(), 1u) << fixes.dump();
  const Message& changes = fixes.at(0).at("edit").at("changes");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(shown(changes.begin().key(), unknown.at("range")), "e/schema.korvel:7");
}

INSTANTIATE_TEST_SUITE_P(Editors, RequestsThroughEditorUrls, ::testing::ValuesIn(kEditorUrlCases),
                         [](const ::testing::TestParamInfo<EditorUrlCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace korvel::testing
