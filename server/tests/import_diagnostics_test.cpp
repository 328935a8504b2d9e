// The diagnostics of a file's imports against a project on disk, and the project compile's error
// placed in the file it names, with the positions converted from the compiler's.
#include "diagnostics/import_diagnostics.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "analysis/file_url.hpp"
#include "korvel/resolver.hpp"
#include "diagnostics_fixture.hpp"
#include "index_fixture.hpp"
#include "temp_directory.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::Expected;
using testing::format_position;
using testing::format_range;
using testing::MarkedDocument;
using testing::parse_markers;
using testing::TempDirectory;

// Declares the two names the first case imports. Each case appends an empty config block when
// writing it, so that `config` can be tried as an import name.
const std::string kUser = "model User {\n  id Integer @id\n}\nenum Role {\n  Admin\n}\n";

struct ImportCase {
  const char* name;
  std::string marked;  // the text of schema.korvel, with range markers
  // Each entry gives a code, a message and the name of the marker whose range the diagnostic must
  // have.
  std::vector<Expected> expected;
};

TEST(ImportDiagnostics, EachImportAgainstTheProject) {
  // A name listed twice, or a path imported twice, gives one diagnostic per occurrence, both
  // placed at the first. Entries of config.imports are reported after the import statements.
  const ImportCase cases[] = {
      {"names found in the imported file", "import { User, Role } from \"user.korvel\"\n", {}},
      {"a blank path", "import { A } from \"«p: »\"\n",
       {{"korvel.invalidImportPath", "Import path cannot be empty", "p"}}},
      {"an absolute path", "import { A } from \"«p:/etc/user.korvel»\"\n",
       {{"korvel.invalidImportPath", "Import paths must be relative to the declaring file", "p"}}},
      {"another extension", "import { A } from \"«p:../other.txt»\"\n",
       {{"korvel.invalidImportPath", "Imported schema paths must end in `.korvel`", "p"}}},
      {"a missing file", "import { A } from \"«p:gone.korvel»\"\n",
       {{"korvel.importFileNotFound", "Import file `gone.korvel` was not found.", "p"}}},
      {"a name the file does not declare, and one listed twice",
       "import { «a:Post», User, Post } from \"./user.korvel\"\n",
       {{"korvel.importSymbolNotFound", "Imported symbol `Post` was not found in `./user.korvel`.",
         "a"},
        {"korvel.importSymbolNotFound", "Imported symbol `Post` was not found in `./user.korvel`.",
         "a"}}},
      {"a config block is no declaration to import",
       "import { «c:config» } from \"user.korvel\"\n",
       {{"korvel.importSymbolNotFound",
         "Imported symbol `config` was not found in `user.korvel`.", "c"}}},
      {"a path imported twice is marked at its first occurrence",
       "import { User } from \"«p:gone.korvel»\"\nimport { Role } from \"gone.korvel\"\n",
       {{"korvel.importFileNotFound", "Import file `gone.korvel` was not found.", "p"},
        {"korvel.importFileNotFound", "Import file `gone.korvel` was not found.", "p"}}},
      {"config.imports entries follow the statements",
       "import { Nope } from \"«b:b.korvel»\"\nconfig {\n  imports = [\"«a:a.txt»\", "
       "\"user.korvel\"]\n}\n",
       {{"korvel.importFileNotFound", "Import file `b.korvel` was not found.", "b"},
        {"korvel.invalidImportPath", "Imported schema paths must end in `.korvel`", "a"}}},
      {"a file the project could not read reports nothing",
       "import { Anything } from \"bad.korvel\"\n", {}},
      {"positions count UTF-16 units", "# 𝄞é\nimport { «n:Zed» } from \"user.korvel\" # 𝄞\n",
       {{"korvel.importSymbolNotFound", "Imported symbol `Zed` was not found in `user.korvel`.",
         "n"}}},
  };
  for (const ImportCase& c : cases) {
    // A fresh directory per case keeps the files one case writes from reaching the next.
    TempDirectory dir;
    dir.write("user.korvel", kUser + "config {\n}\n");
    // bad.korvel serves the case whose imported file the project could not read, where no
    // diagnostic is expected.
    dir.write("bad.korvel", "\xff\xfe");
    // The markers are stripped before writing. The file on disk holds plain source, while the
    // named ranges stay in `marked`.
    const MarkedDocument marked = parse_markers(c.marked);
    const fs::path main = dir.write("schema.korvel", marked.text);
    Workspace workspace;
    // The project is loaded from disk with an empty option list, so imports resolve against the
    // files just written.
    const Project project = load_project(workspace, main, {});
    // `at` throws if the main file is not among the loaded documents, which fails the case at
    // once.
    const SharedDocument document = project.documents.at(main);
    EXPECT_EQ(import_diagnostics(main, *document, project),
              testing::expected_diagnostics(marked, c.expected))
        << c.name;
  }
}

// Gives the range of the target inside the import statement naming `path`. That is the path text
// itself when the target is the path, and otherwise the name in the list.
TEST(ImportDiagnostics, ImportStatementRange) {
  const struct {
    const char* text;
    const char* path;
    const char* target;
    const char* range;
  } cases[] = {
      {"import { A } from \"a.korvel\"", "a.korvel", "a.korvel", "0:19-27"},
      {"x\r\nimport { Ab, A } from \"a.korvel\"", "a.korvel", "A", "1:9-10"},
      // The name is looked for after the last `import` before the quote.
      {"import { A }\nimport { B, A } from \"a.korvel\"", "a.korvel", "A", "1:12-13"},
      {"model A {}\nimport { B } from \"a.korvel\"", "a.korvel", "A", "0:6-7"},
      {"import { B } from a.korvel", "a.korvel", "a.korvel", "0:18-26"},
      {"nothing here", "a.korvel", "a.korvel", "0:0-0"},
      {"", "", "", "0:0-0"},
  };
  // When the list lacks the target, the expected range is the `A` of `model A {}`. When nothing
  // matches at all, the range is 0:0-0.
  for (const auto& c : cases) {
    EXPECT_EQ(format_range(import_statement_range(c.text, c.path, c.target)), c.range) << c.text;
  }
}

TEST(ImportDiagnostics, PositionFromLineColumn) {
  const struct {
    const char* text;
    std::uint64_t line;
    std::uint64_t column;
    const char* position;
  } cases[] = {
      {"a\r\nb\r\ncd\r\n", 3, 1, "2:0"},
      {"a\r\nb\r\ncd\r\n", 3, 2, "2:1"},
      {"ab\ncd", 0, 0, "0:0"},
      {"ab\ncd", 2, 9, "1:2"},        // stops at the end of its line
      {"ab\ncd", 7, 3, "6:0"},        // the line is kept past the end
      {"a\rb\n", 1, 3, "0:2"},        // a lone carriage return is a character
      {"𝄞x", 1, 2, "0:2"},            // a character beyond the Basic Multilingual Plane
      {"\xff\xfex", 1, 3, "0:2"},     // each malformed byte is one character
      {"ab", 1, ~std::uint64_t{0}, "0:2"},
  };
  // A line and column of 0 both clamp to 0. The largest 64-bit column still stops at the end of
  // its line, giving 0:2 for `ab`.
  for (const auto& c : cases) {
    EXPECT_EQ(format_position(position_from_line_column(c.text, c.line, c.column)), c.position)
        << c.text << " " << c.line << ":" << c.column;
  }
}

// The error of a project compile as the diagnostic of the file it names.
class ProjectErrorDiagnostic : public ::testing::Test {
 protected:
  // Loads the project afresh on each call and places the error with default file naming. `none`
  // means the error could not be placed.
  std::string describe(const SchemaError& error) {
    Workspace workspace;
    const Project project = load_project(workspace, main_, {});
    const std::optional<korvel::ProjectErrorDiagnostic> placed =
        project_error_diagnostic(main_, project, error, FileNaming{});
    if (!placed) return "none";
    // Renders the placement as file, range, code and message, then appends each related note after
    // ` | ` in the same form.
    std::string text = relative(placed->uri) + " " + format_range(placed->diagnostic.range) + " " +
                       placed->diagnostic.code + " " + placed->diagnostic.message;
    for (const DiagnosticRelatedInformation& note : placed->diagnostic.related_information) {
      text += " | " + relative(note.location.uri) + " " + format_range(note.location.range) + " " +
              note.message;
    }
    return text;
  }

  // Strips the temporary directory's file URL, so expectations do not depend on where the
  // directory was created. Other URIs come back unchanged.
  std::string relative(const std::string& uri) {
    const std::string base = *path_to_file_url(dir_.path()) + "/";
    return uri.starts_with(base) ? uri.substr(base.size()) : uri;
  }

  // Declared before main_ and user_ because members are initialized in declaration order, and
  // their initializers write into this directory.
  TempDirectory dir_;
  // The file uses CRLF line ends and imports `Nope`, which models/user.korvel does not declare.
  // The real-compile test depends on that import.
  fs::path main_ = dir_.write("schema.korvel",
                              "import { User, Nope } from \"models/user.korvel\"\r\n"
                              "model Post {\r\n  id Integer @id\r\n  Post Post? # Post\r\n}\r\n");
  fs::path user_ = dir_.write("models/user.korvel", "model User {\n  id Integer @id\n}\n");
};

TEST_F(ProjectErrorDiagnostic, PlacedInTheFileItNames) {
  // Builds an error from a message, an optional file, and a 1-based line and column.
  const auto error = [](std::string message, std::optional<std::string> file, std::uint64_t line,
                        std::uint64_t column) {
    SchemaError e;
    e.message = std::move(message);
    e.file = std::move(file);
    e.line = line;
    e.column = column;
    return e;
  };
  EXPECT_EQ(describe(error("Bad", "schema.korvel", 3, 1)), "schema.korvel 2:0-1 korvel.project Bad");
  EXPECT_EQ(describe(error("Bad", "models/user.korvel", 2, 3)),
            "models/user.korvel 1:2-3 korvel.project Bad");
  // Without a file the error stands in the main schema, at its own line and column.
  EXPECT_EQ(describe(error("Bad", std::nullopt, 2, 7)), "schema.korvel 1:6-7 korvel.project Bad");
  // The three import prefixes narrow the range to the quoted text on the error's line.
  EXPECT_EQ(describe(error("Imported symbol `User` was not found in `x`.", "schema.korvel", 1, 1)),
            "schema.korvel 0:9-13 korvel.project Imported symbol `User` was not found in `x`.");
  // The name is taken after the backtick even with no closing one. `models/user.korvel` is found
  // at 28-46 on the first line of schema.korvel.
  EXPECT_EQ(describe(error("Import file `models/user.korvel", "schema.korvel", 1, 1)),
            "schema.korvel 0:28-46 korvel.project Import file `models/user.korvel");
  // On the fourth line, `  Post Post? # Post`, the first `Post`, at 2-6, is chosen.
  EXPECT_EQ(describe(error("Imported symbol `Post` x", "schema.korvel", 4, 1)),
            "schema.korvel 3:2-6 korvel.project Imported symbol `Post` x");
  // `Nope` does not occur on that line, so the range falls back to one character at column 3,
  // giving 3:2-3.
  EXPECT_EQ(describe(error("Imported schema `Nope` x", "schema.korvel", 4, 3)),
            "schema.korvel 3:2-3 korvel.project Imported schema `Nope` x");
  // A file that cannot be read gives an empty text: the error's line, character 0.
  EXPECT_EQ(describe(error("Bad", "gone.korvel", 5, 9)), "gone.korvel 4:0-1 korvel.project Bad");
  // Notes become related information in their own files.
  SchemaError noted = error("Symbol `User` is declared more than once", "schema.korvel", 2, 1);
  // The note's 1-based position converts the same way as the error's, but within
  // models/user.korvel.
  noted.notes.push_back(ErrorNote{"first declaration is here", "models/user.korvel", 1, 1});
  EXPECT_EQ(describe(noted),
            "schema.korvel 1:0-1 korvel.project Symbol `User` is declared more than once | "
            "models/user.korvel 0:0-1 first declaration is here");
}

TEST_F(ProjectErrorDiagnostic, TheCompileErrorsOfARealProject) {
  // Compiles the real files; the unknown import `Nope` must make this fail.
  const Result<ResolvedSchema> compiled = resolve_schema(main_);
  // ASSERT stops the test here, so error() is never read from a successful result.
  ASSERT_FALSE(compiled);
  // `Nope` sits at 15-19 in the import list, so the compiler's message is narrowed to that name.
  EXPECT_EQ(describe(compiled.error()),
            "schema.korvel 0:15-19 korvel.project Imported symbol `Nope` was not found in "
            "`models/user.korvel`.");
}

}  // namespace
}  // namespace korvel
