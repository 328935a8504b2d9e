// Definition, references, highlights and rename over marked sources: `^` is the cursor and every
// `<...>` an expected range. Single documents first, then small projects written to a temporary
// directory, one file per `//- path` header, whose answers are compared as "path line:range".
#include "features/navigation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/file_url.hpp"
#include "analysis/index_queries.hpp"
#include "analysis/workspace.hpp"
#include "features/rename.hpp"
#include "index_fixture.hpp"
#include "marked_source.hpp"
#include "printers.hpp"
#include "temp_directory.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::format_range;
using testing::MarkedSource;
using testing::parse_marked;

// Every single-document rename and definition is keyed by this URL, so the tests read edits back
// with `edit.changes.at(std::string(kUri))` and expect definitions to carry it.
constexpr std::string_view kUri = "untitled:Schema-1";

// Joins the formatted ranges with single spaces, so two range lists compare as one string that
// keeps their order. An empty list gives an empty string, which is what a missing definition is
// compared with below.
std::string describe(const std::vector<Range>& ranges) {
  std::string text;
  for (const Range& range : ranges) text += (text.empty() ? "" : " ") + format_range(range);
  return text;
}

// The document's index is built from the marker-free text alone. The imported text is indexed
// separately, and only what `copy_declarations` takes from it becomes the context's second part,
// so its own uses never count as occurrences in the document.
ContextIndex index_of(const MarkedSource& source, std::string_view imported = "") {
  return ContextIndex(std::make_shared<const DocumentIndex>(build_document_index(source.text)),
                      copy_declarations(build_document_index(imported)));
}

// Rows without any `<...>` are the ones whose cursor must find no symbol. `imported` is the text
// of a file whose declarations the document may use.
struct DocumentCase {
  std::string_view marked;  // every occurrence marked; none when nothing stands at the cursor
  std::string_view imported = "";
};

// Highlights mark every occurrence in the document, declaration included, in text order; renaming
// in a document without a project edits exactly those ranges.
TEST(Navigation, HighlightsAndRenameInOneDocument) {
  const DocumentCase cases[] = {
      // A model: its name, field types and import lists.
      {R"(import { <User> } from "users.korvel"
model <U^ser> {
  id     Integer @id
  friend <User>?
}
model Post {
  author <User> @relation(fields: [authorId], references: [id])
  authorId Integer
})"},
      // From a use, the same occurrences.
      {R"(model <User> {
  id Integer @id
}
model Post {
  author <Us^er>
  editor <User>[]
})"},
      // A field: its name, key lists of relations on both sides, block-attribute lists.
      {R"(model User {
  <id>   Integer @id
  name String
  posts Post[]
  @@uniques([<id>, name])
}
model Post {
  id       Integer @id
  authorId Integer
  author   User @relation(fields: [authorId], references: [<^id>])
  @@indexes([id])
})"},
      {R"(model Post {
  id        Integer @id
  <authorId> Integer
  author    User @relation(fields: [<authorId>], references: [id])
  @@ids([id, <auth^orId>])
  @@fulltexts([<authorId>])
}
model User {
  id Integer @id
})"},
      // An enum value: its enum and defaults of fields of that enum.
      {R"(enum Role {
  <USER>
  ADMIN
}
model User {
  role  Role @default(<US^ER>)
  other Role @default(ADMIN)
  name  String @default(USER)
})"},
      // A field of an imported model named in a `references` list: only this document's uses.
      {R"(model Post {
  author User @relation(fields: [authorId], references: [<i^d>])
  authorId Integer
})",
       "model User {\n  id Integer @id\n}\n"},
      // Nothing known: a keyword, a scalar type, white space, an unknown type, an attribute.
      {"mo^del User {\n  id Integer\n}"},
      {"model User {\n  id Int^eger\n}"},
      {"model User {\n ^ id Integer\n}"},
      {"model User {\n  post Po^st\n}"},
      {"model User {\n  id Integer @i^d\n}"},
  };
  for (const DocumentCase& row : cases) {
    const MarkedSource source = parse_marked(row.marked);
    const ContextIndex index = index_of(source, row.imported);
    const std::optional<IndexSymbol> symbol = symbol_at_position(index, source.cursor);
    // With no marked range the cursor must hit no symbol, and prepare-rename must refuse as well.
    // `continue` skips the highlight and rename checks, which need a symbol.
    if (source.ranges.empty()) {
      EXPECT_FALSE(symbol.has_value()) << row.marked;
      EXPECT_FALSE(prepare_rename_at(index, source.cursor).has_value()) << row.marked;
      continue;
    }
    ASSERT_TRUE(symbol.has_value()) << row.marked;
    std::vector<Range> highlighted;
    // Only the local part of the index is searched, and every highlight must be of kind Text. The
    // ranges are compared through `describe`, so they must come back in text order, as the markers
    // stand.
    for (const DocumentHighlight& highlight : document_highlights(*symbol, index.local())) {
      EXPECT_EQ(highlight.kind, DocumentHighlightKind::Text);
      highlighted.push_back(highlight.range);
    }
    EXPECT_EQ(describe(highlighted), describe(source.ranges)) << row.marked;

    // With a single document, the rename must produce exactly one entry, keyed by `kUri`. Its edit
    // ranges must equal the highlighted ones, and so the marked ones.
    const WorkspaceEdit edit = rename_in_document(*symbol, index.local(), kUri, "Renamed");
    ASSERT_EQ(edit.changes.size(), 1u);
    std::vector<Range> edited;
    for (const TextEdit& text_edit : edit.changes.at(std::string(kUri))) {
      EXPECT_EQ(text_edit.new_text, "Renamed");
      edited.push_back(text_edit.range);
    }
    EXPECT_EQ(describe(edited), describe(source.ranges)) << row.marked;
  }
}

// Without a project the definition comes from the document's own declarations: a type declared
// only in an imported file has none.
TEST(Navigation, DefinitionsInOneDocument) {
  const DocumentCase cases[] = {
      {"model <User> {\n  id Integer\n}\nmodel Post {\n  author U^ser\n}"},
      {"model <Us^er> {\n  id Integer\n}"},
      {"model User {\n  <id> Integer\n}\nmodel Post {\n  a User @relation(references: [^id])\n}"},
      {"enum Role {\n  <ADMIN>\n}\nmodel U {\n  r Role @default(ADM^IN)\n}"},
      {"model Post {\n  author U^ser\n}", "model User {\n  id Integer\n}\n"},
      {"model Post {\n  a User @relation(references: [^id])\n}", "model User {\n  id Integer\n}\n"},
      // Two models of one name: the first one's field is the definition.
      {"model A {\n  <x> Integer\n}\nmodel A {\n  x Integer\n}\nmodel B {\n  a A "
       "@relation(references: "
       "[^x])\n}"},
  };
  for (const DocumentCase& row : cases) {
    const MarkedSource source = parse_marked(row.marked);
    const ContextIndex index = index_of(source, row.imported);
    const std::optional<IndexSymbol> symbol = symbol_at_position(index, source.cursor);
    ASSERT_TRUE(symbol.has_value()) << row.marked;
    const std::optional<Location> location =
        definition_of(*symbol, index.local(), kUri, std::nullopt, Project{}, FileNaming{});
    EXPECT_EQ(location ? describe({location->range}) : "", describe(source.ranges)) << row.marked;
    if (location) {
      EXPECT_EQ(location->uri, kUri);
    }
  }
}

TEST(Navigation, ReferencesInOneDocumentLeaveOutOnlyTheDeclaration) {
  // `User` stands three times: the declaration and the two marked uses. Without the declaration,
  // exactly the two marked ranges must remain.
  const MarkedSource source = parse_marked(
      "model User {\n  id Integer\n  self <User>\n}\nmodel Post {\n  author <U^ser>\n}");
  const ContextIndex index = index_of(source);
  const IndexSymbol symbol = *symbol_at_position(index, source.cursor);
  std::vector<Range> ranges;
  for (const Location& location : references_in_document(symbol, index.local(), kUri, false)) {
    EXPECT_EQ(location.uri, kUri);
    ranges.push_back(location.range);
  }
  EXPECT_EQ(describe(ranges), describe(source.ranges));
  // 3 = the declaration plus the two marked uses, so the flag adds the declaration and nothing
  // else.
  EXPECT_EQ(references_in_document(symbol, index.local(), kUri, true).size(), 3u);
}

TEST(Navigation, PrepareRenameAnswersTheNameUnderTheCursor) {
  const struct {
    std::string_view marked;
    std::string_view placeholder;
  } cases[] = {
      {"model <Us^er> {\n  id Integer\n}", "User"},
      {"model User {\n  <i^d> Integer\n}", "id"},
      {"enum Role {\n  <ADM^IN>\n}", "ADMIN"},
      // A string naming a known type is a symbol; its placeholder has no quotes.
      {"model User {\n  id Integer\n}\nconfig {\n  x = <\"Us^er\">\n}", "User"},
  };
  for (const auto& row : cases) {
    const MarkedSource source = parse_marked(row.marked);
    // Prepare-rename needs only the index. For the string row the marked range includes both
    // quotes, while the placeholder must be the bare name.
    const std::optional<PrepareRenameResult> prepared =
        prepare_rename_at(index_of(source), source.cursor);
    ASSERT_TRUE(prepared.has_value()) << row.marked;
    EXPECT_EQ(prepared->placeholder, row.placeholder);
    EXPECT_EQ(describe({prepared->range}), describe(source.ranges)) << row.marked;
  }
}

TEST(Navigation, NewNamesMustBeIdentifiers) {
  // The accepted names cover a lone underscore, a leading underscore, digits after the first
  // character and mixed case.
  for (const std::string_view name : {"User", "_", "_user_2", "a", "Z9", "snake_case"}) {
    EXPECT_TRUE(is_identifier(name)) << name;
  }
  // The rejected names include the empty name, a leading digit, hyphen, dot, dollar, whitespace at
  // either end or inside, and letters outside ASCII.
  for (const std::string_view name :
       {"", "2fa", "with-hyphen", "with space", "caf\xC3\xA9", "\xC3\xA9t\xC3\xA9", "tab\t",
        "User ", " User", "a.b", "$x"}) {
    EXPECT_FALSE(is_identifier(name)) << name;
  }
}

// A project as files under a temporary directory; markers are removed from the written texts.
class ProjectFixture {
 public:
  // `fixture` holds files, each after a line `//- relative/path`.
  explicit ProjectFixture(std::string_view fixture) {
    // Each header runs from "//- " to its newline. The body runs up to the next header or to the
    // end of the fixture. For "//- a\nX\n//- b\n": name_end = 5, name = "a", next = 8, and body =
    // substr(6, 2) = "X\n", the newline before the next header included.
    std::size_t at = 0;
    while ((at = fixture.find("//- ", at)) != std::string_view::npos) {
      const std::size_t name_end = fixture.find('\n', at);
      const std::string name(fixture.substr(at + 4, name_end - at - 4));
      const std::size_t next = fixture.find("//- ", name_end);
      const std::string_view body =
          fixture.substr(name_end + 1, next == std::string_view::npos ? next : next - name_end - 1);
      const MarkedSource source = parse_marked(body);
      const fs::path path = directory_.write(name, source.text);
      // Expected entries are gathered from every file, each with its path relative to the
      // temporary directory.
      for (const Range& range : source.ranges) expected_.push_back(entry(path, range));
      // The file whose marked body holds a `^` becomes the cursor file; should several hold one,
      // the last of them wins. Its document is analyzed from the marker-free text, the same text
      // that was written to disk.
      if (body.find('^') != std::string_view::npos) {
        cursor_file_ = path;
        cursor_ = source.cursor;
        cursor_document_ = analyze_document(source.text);
      }
      // The next search starts after this header's name, so it finds the following header.
      at = name_end;
    }
  }

  // The expected occurrences, sorted.
  std::vector<std::string> expected() const {
    // Returned sorted because `answer` sorts its entries too, which makes the comparison ignore
    // the order of files and of occurrences.
    std::vector<std::string> sorted = expected_;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }

  std::string entry(const fs::path& path, const Range& range) const {
    // Entries are the relative path in forward-slash form, a space, then the formatted range.
    // Answers and markers map to one string form this way.
    return path.lexically_relative(directory_.path()).generic_string() + " " + format_range(range);
  }

  std::string entry(const Location& location) const {
    // The location's URL is turned back into a filesystem path, so that answers can be compared
    // with entries made from paths.
    return entry(*file_url_to_path(location.uri), location.range);
  }

  // The project of the main schema, as references and rename see it.
  Project main_project() {
    // Loaded afresh on each call from korvel/schema.korvel, with an empty second argument.
    // References and rename search this project, while definitions use the cursor file's own
    // graph.
    return load_project(workspace_, directory_ / "korvel/schema.korvel", {});
  }

  struct CursorContext {
    Project project;
    ContextIndex index;
    std::optional<IndexSymbol> symbol;
  };

  // The context of a request on the file with the cursor: the graph from that file itself.
  CursorContext cursor_context() {
    // The aliasing shared_ptr constructor points at the `index` member but shares ownership of the
    // whole analyzed document, which keeps it alive as long as the context. Imported declarations
    // come from the project loaded from the cursor file.
    Project project = load_project(workspace_, cursor_file_, {});
    ContextIndex index(
        std::shared_ptr<const DocumentIndex>(cursor_document_, &cursor_document_->index),
        imported_declarations(project, cursor_file_));
    std::optional<IndexSymbol> symbol = symbol_at_position(index, cursor_);
    return CursorContext{std::move(project), std::move(index), std::move(symbol)};
  }

  const fs::path& cursor_file() const { return cursor_file_; }
  std::string cursor_uri() const { return *path_to_file_url(cursor_file_); }

 private:
  testing::TempDirectory directory_;
  Workspace workspace_;
  std::vector<std::string> expected_;
  fs::path cursor_file_;
  Position cursor_;
  // Analyzed once at construction and shared into every context built by `cursor_context`.
  SharedDocument cursor_document_;
};

// The two References kinds differ only in the include-declaration flag passed to
// `references_in_project`.
enum class Request { Definition, References, ReferencesWithoutDeclaration, Rename };

struct ProjectCase {
  std::string_view what;
  Request request;
  std::string_view fixture;
};

// Returns sorted entries in the fixture's form. A missing symbol yields the single entry "no
// symbol", so that miss shows in the failure output. A missing definition yields an empty list,
// which matches a fixture with no marks.
std::vector<std::string> answer(ProjectFixture& project, Request request) {
  const ProjectFixture::CursorContext context = project.cursor_context();
  const std::optional<IndexSymbol>& symbol = context.symbol;
  if (!symbol) return {"no symbol"};
  std::vector<std::string> entries;
  switch (request) {
    case Request::Definition: {
      const std::optional<Location> location =
          definition_of(*symbol, context.index.local(), project.cursor_uri(), project.cursor_file(),
                        context.project, FileNaming{});
      if (location) entries.push_back(project.entry(*location));
      break;
    }
    case Request::References:
    case Request::ReferencesWithoutDeclaration:
      for (const Location& location :
           references_in_project(*symbol, project.main_project(), project.cursor_file(),
                                 request == Request::References, FileNaming{})) {
        entries.push_back(project.entry(location));
      }
      break;
    case Request::Rename: {
      WorkspaceChanges changes;
      // Rename edits are gathered over the main project and keyed by URL. A file present with no
      // edits fails the test: files without uses must be left out entirely.
      rename_edits_by_file(project.main_project(), *symbol, "Renamed", changes, FileNaming{});
      for (const auto& [uri, edits] : changes) {
        EXPECT_FALSE(edits.empty()) << uri;
        for (const TextEdit& edit : edits) {
          EXPECT_EQ(edit.new_text, "Renamed");
          entries.push_back(project.entry(Location{uri, edit.range}));
        }
      }
      break;
    }
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST(Navigation, AcrossTheFilesOfAProject) {
  const ProjectCase cases[] = {
      {"definition of a model declared in an imported file", Request::Definition,
       R"(//- korvel/schema.korvel
import { User } from "users.korvel"
model Account {
  id    Integer @id
  owner Us^er
}
//- korvel/users.korvel
model <User> {
  id Integer @id
}
)"},
      {"definition of a field of an imported model, from a references list", Request::Definition,
       R"(//- korvel/schema.korvel
import { User } from "users.korvel"
model Account {
  ownerId Integer
  owner   User @relation(fields: [ownerId], references: [i^d])
}
//- korvel/users.korvel
model User {
  <id> Integer @id
}
)"},
      {"definition of an enum value of a file imported through config.imports", Request::Definition,
       R"(//- korvel/schema.korvel
config {
  imports = ["roles.korvel"]
}
model User {
  role Role @default(ADM^IN)
}
//- korvel/roles.korvel
enum Role {
  USER
  <ADMIN>
}
)"},
      {"definition of a field that its model lacks: none", Request::Definition,
       R"(//- korvel/schema.korvel
model User {
  id Integer @id
}
model Account {
  owner User @relation(references: [na^me])
}
)"},
      {"references to a model in every file, declaration and import lists included",
       Request::References,
       R"(//- korvel/schema.korvel
import { <User> } from "users.korvel"
import { Post } from "posts.korvel"
model Account {
  owner <User>
}
//- korvel/users.korvel
model <Us^er> {
  id Integer @id
}
//- korvel/posts.korvel
import { <User> } from "users.korvel"
model Post {
  author <User>
  editor <User>?
}
//- korvel/notes.korvel
model Note {
  author User
}
)"},
      {"references without the declaration keep every other use",
       Request::ReferencesWithoutDeclaration,
       R"(//- korvel/schema.korvel
import { <User> } from "users.korvel"
import { Post } from "posts.korvel"
model Account {
  owner <Us^er>
}
//- korvel/users.korvel
model User {
  id   Integer @id
  boss <User>
}
//- korvel/posts.korvel
import { <User> } from "users.korvel"
model Post {
  author <User>
}
)"},
      {"references to a field: key lists in other files and block-attribute lists",
       Request::References,
       R"(//- korvel/schema.korvel
import { User } from "users.korvel"
import { Post } from "posts.korvel"
model Account {
  ownerId Integer
  owner   User @relation(fields: [ownerId], references: [<id>])
}
//- korvel/users.korvel
model User {
  <i^d>  Integer @id
  name String
  @@uniques([<id>, name])
}
//- korvel/posts.korvel
import { User } from "users.korvel"
model Post {
  id       Integer @id
  authorId Integer
  author   User @relation(fields: [authorId], references: [<id>])
}
)"},
      {"rename of a model: declaration, field types and import lists, files without uses left out",
       Request::Rename,
       R"(//- korvel/schema.korvel
import { <User> } from "users.korvel"
import { Post } from "posts.korvel"
model Account {
  owner <Us^er>
}
//- korvel/users.korvel
model <User> {
  id Integer @id
}
//- korvel/posts.korvel
model Post {
  id Integer @id
}
)"},
      {"rename of an enum value", Request::Rename,
       R"(//- korvel/schema.korvel
import { Role } from "users.korvel"
model Account {
  role Role @default(<ADMIN>)
}
//- korvel/users.korvel
enum Role {
  USER
  <ADM^IN>
}
model User {
  role Role @default(<ADMIN>)
  name String @default(ADMIN)
}
)"},
  };
  for (const ProjectCase& row : cases) {
    // Each row gets its own fixture, and with it a fresh temporary directory and workspace, so
    // files and loaded projects from one row never reach another.
    ProjectFixture project(row.fixture);
    EXPECT_EQ(answer(project, row.request), project.expected()) << row.what;
  }
}

}  // namespace
}  // namespace korvel
