// Completion on `import` lines: where the cursor stands (name list, path, or neither), read from
// the raw line with UTF-16 ranges, and the items built for imported names and path candidates.
#include "features/import_completion.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "analysis/document_index.hpp"
#include "completion_fixture.hpp"
#include "index_fixture.hpp"
#include "printers.hpp"

namespace korvel {
namespace {

using testing::describe_all;
using testing::parse_cursor;

// "none", "symbols", "symbols <path>" or "path `<typed>` <range> quoted|bare".
std::string classify(const std::string& text, Position position) {
  // An empty result means the cursor is in neither the name list nor the path. The cases show this
  // for a cursor before `{`, after `}`, on `from`, just before an opening quote, and after a
  // closing one.
  const std::optional<ImportCompletionContext> context = import_completion_context(text, position);
  if (!context) return "none";
  // The Symbols kind carries a path only when that path is quoted and closed on the line. A bare
  // path or an unclosed quote leaves it empty, as the cases with `from ./models.korvel` and `from
  // "./models.korvel` show.
  if (const auto* symbols = std::get_if<ImportCompletionContext::Symbols>(&context->kind)) {
    return symbols->path ? "symbols " + *symbols->path : "symbols";
  }
  // Otherwise the cursor is in the path. `typed` runs from the path's start to the cursor, while
  // the range runs on to the closing quote or the line's end. For `"./mod^els.korvel"`, typed is
  // `./mod` and the range is 19-34.
  const auto& path = std::get<ImportCompletionContext::Path>(context->kind);
  return "path `" + path.typed + "` " + testing::format_range(path.range) +
         (path.quoted ? " quoted" : " bare");
}

// parse_cursor removes the `^` marker and turns its place into the position passed on.
std::string classify(const char* annotated) {
  const testing::CursorText cursor = parse_cursor(annotated);
  return classify(cursor.text, cursor.position);
}

TEST(ImportCompletionContext, ClassifiesTheCursorOnTheLine) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Spaces before a bare path are skipped, so two spaces give 19-19, but spaces inside quotes are
  // kept in both typed and range. Leading spaces and U+3000, which counts as one unit, shift the
  // range. A longer word such as `imports` still starts an import line.
  const Case cases[] = {
      {"import { Us^er } from \"./models.korvel\"", "symbols ./models.korvel"},
      {"import { User ^} from \"./models.korvel\"", "symbols ./models.korvel"},
      {"import { User }^ from \"./models.korvel\"", "none"},
      {"import {^ User } from \"./models.korvel\"", "symbols ./models.korvel"},
      {"import ^{ User } from \"./models.korvel\"", "none"},
      {"import { User, ^", "symbols"},
      {"import { A^ } from ./models.korvel", "symbols"},
      {"import { A^ } from \"./models.korvel", "symbols"},
      {"import { A^ }   from    \"x.korvel\" # y", "symbols x.korvel"},
      {"import { A } from \"./mod^els.korvel\"", "path `./mod` 0:19-34 quoted"},
      {"import { A } from \"./mod^", "path `./mod` 0:19-24 quoted"},
      {"import { A } from \"^\"", "path `` 0:19-19 quoted"},
      {"import { A } from \" ./m^ \"", "path ` ./m` 0:19-24 quoted"},
      {"import { A } from ./mod^", "path `./mod` 0:18-23 bare"},
      {"import { A } from ^", "path `` 0:18-18 bare"},
      {"import { A } from  ^", "path `` 0:19-19 bare"},
      {"import { A } from ./a b^", "path `./a b` 0:18-23 bare"},
      {"import { A } fr^om \"x\"", "none"},
      {"import { A } from^ \"x\"", "none"},
      {"import { A } from ^\"x\"", "none"},
      {"import { A } from \"./a.korvel\"^", "none"},
      {"import { A }^", "none"},
      {"  import { A } from \"./m^", "path `./m` 0:21-24 quoted"},
      {"\u3000import { A } from \"./m^", "path `./m` 0:20-23 quoted"},
      {"imports { A } from \"./m^", "path `./m` 0:20-23 quoted"},
      {"// import { A^ }", "none"},
      {"model A {^", "none"},
      {"^", "none"},
      // Characters above U+FFFF count twice in the range.
      {"import { \xF0\x9F\x98\x80 } from \"./m^", "path `./m` 0:20-23 quoted"},
      {"model A {}\r\nimport { A } from \"./x^\"\r\n", "path `./x` 1:19-22 quoted"},
      {"import { A } from \"./x\"\nimport { B^", "symbols"},
  };
  // Streaming the text names the failing case, since every case shares one test.
  for (const Case& c : cases) {
    EXPECT_EQ(classify(c.text), c.expected) << c.text;
  }
}

TEST(ImportCompletionContext, PositionsOffTheLine) {
  // Past the end of a line: the cursor stands at its end.
  EXPECT_EQ(classify("import { A, ", {0, 500}), "symbols");
  // Character 500 is clamped to the end of the text, so the range ends at 22, where the text stops
  // with no closing quote.
  EXPECT_EQ(classify("import { A } from \"./m", {0, 500}), "path `./m` 0:19-22 quoted");
  // Once clamped past the closing quote, the cursor stands outside the path.
  EXPECT_EQ(classify("import { A } from \"./m\"", {0, 500}), "none");
  // No such line; a final line feed starts none.
  EXPECT_EQ(classify("import { A, \n", {1, 0}), "none");
  EXPECT_EQ(classify("", {0, 0}), "none");
  // The cursor's own line is empty here. The `import {` on the following line is not read, since
  // only the cursor's line counts.
  EXPECT_EQ(classify("import { A, \n\nimport {", {1, 0}), "none");
  // Inside a surrogate pair the cursor lands after its character.
  EXPECT_EQ(classify("import { A } from \"\xF0\x9F\x98\x80", {0, 20}),
            "path `\xF0\x9F\x98\x80` 0:19-21 quoted");
  // Malformed bytes count one unit each.
  EXPECT_EQ(classify("import { A } from \"\xFF\xFE", {0, 21}), "path `\xFF\xFE` 0:19-21 quoted");
}

TEST(ImportCompletionItems, DeclaredTypesAndPathCandidates) {
  // The config block and the model without a name yield no item; only the enum and the named model
  // do. They carry the LSP kinds 13 (Enum) and 7 (Class).
  const DocumentIndex index = build_document_index(
      "config {\n  database = \"sqlite\"\n}\nenum Role {\n  A\n}\n"
      "model User {\n  id Integer\n}\nmodel {\n}\n");
  EXPECT_EQ(describe_all(declared_type_completion_items(index)),
            (std::vector<std::string>{"Role | 13 | Imported enum | Role",
                                      "User | 7 | Imported model | User"}));
  EXPECT_EQ(declared_type_completion_items(index).at(0).documentation,
            MarkupContent{"Imported enum"});

  const Range range{{0, 19}, {0, 21}};
  // With quoted set, the new text is the path without quotes. Kind 17 is the LSP File kind, and
  // the edit replaces the given range.
  const CompletionItem file =
      import_path_completion_item({"./user.korvel", false}, range, /*quoted=*/true);
  EXPECT_EQ(OrderedJson(file).dump(),
            R"({"label":"./user.korvel","kind":17,"detail":"Korvel schema file",)"
            R"("textEdit":{"range":{"start":{"line":0,"character":19},)"
            R"("end":{"line":0,"character":21}},"newText":"./user.korvel"}})");
  // A candidate whose second member is true becomes a Folder item. Without quotes on the line, its
  // new text brings its own quotes.
  const CompletionItem directory =
      import_path_completion_item({"models/", true}, range, /*quoted=*/false);
  EXPECT_EQ(directory.kind, CompletionItemKind::Folder);
  EXPECT_EQ(directory.detail, "Korvel schema directory");
  EXPECT_EQ(directory.text_edit->new_text, "\"models/\"");
}

}  // namespace
}  // namespace korvel
