// Analysed documents and their imports, and import paths on disk.
#include "analysis/schema_document.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "printers.hpp"
#include "temp_directory.hpp"

namespace korvel {
namespace {

using testing::TempDirectory;
using Imports = std::vector<ImportReference>;

// Each case pairs a text with the imports analyze_document reports, in order. In the first case,
// all import statements are read, then only the first config block's imports list, whose path
// becomes a reference with no names; the second config block is ignored. In the third case the
// text does not parse, so imports come from its lines. That takes in the line indented inside a
// broken model and the one ending in CR LF, drops the empty name between commas and the trailing
// comment, and leaves out the unclosed config's imports list.
TEST(AnalyzeDocument, TakesImportsFromTheTreeOrFromTheLines) {
  const struct {
    const char* name;
    const char* text;
    Imports imports;
  } cases[] = {
      {"import statements, then the first config block's list",
       "import { User, Post } from \"./models.korvel\"\n"
       "import { Color } from \"colors.korvel\"\n"
       "config {\n  imports = [\"./extra.korvel\"]\n}\n"
       "config {\n  imports = [\"./second.korvel\"]\n}\n",
       {{{"User", "Post"}, "./models.korvel"},
        {{"Color"}, "colors.korvel"},
        {{}, "./extra.korvel"}}},
      {"no imports", "model A {\n  id Int @id\n}\n", {}},
      {"a text that does not parse keeps its import lines",
       "import { User, , Post } from \"./models.korvel\" # models\n"
       "model {\n"
       "  import { Inner } from \"inner.korvel\"\r\n"
       "config {\n  imports = [\"./extra.korvel\"]\n",
       {{{"User", "Post"}, "./models.korvel"}, {{"Inner"}, "inner.korvel"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The document keeps its own copy of the text, checked first, so a wrong imports list is not
    // caused by a changed text.
    const SharedDocument document = analyze_document(c.text);
    EXPECT_EQ(document->text, c.text);
    EXPECT_EQ(document->imports, c.imports);
  }
}

// Accepted lines show what parse_import_line tolerates: empty names between commas, no spaces
// around braces or `from`, empty braces, an unclosed quote, trailing words, and non-ASCII bytes
// before and after the line. A `#` cuts the path, so `a#b.korvel` yields `a`. Rejected lines show
// what it requires: `import` as a whole word, braces around the names, a closing brace, `from`, a
// quoted path, and no leading comment sign. The empty line is rejected as well.
TEST(AnalyzeDocument, ReadsImportLinesForgivingly) {
  const struct {
    const char* line;
    std::optional<ImportReference> reference;
  } cases[] = {
      {"import { User, , Post } from \"./models.korvel\" # models",
       ImportReference{{"User", "Post"}, "./models.korvel"}},
      {"  import{A}from\"a.korvel\"  ", ImportReference{{"A"}, "a.korvel"}},
      {"import { } from \"a.korvel\"", ImportReference{{}, "a.korvel"}},
      {"import { A } from \"a.korvel", ImportReference{{"A"}, "a.korvel"}},
      {"import { A } from \"a#b.korvel\"", ImportReference{{"A"}, "a"}},
      {"import { A } from \"a.korvel\" trailing words", ImportReference{{"A"}, "a.korvel"}},
      {"\xC2\xA0import { A } from \"a.korvel\"\xE3\x80\x80", ImportReference{{"A"}, "a.korvel"}},
      {"importer { A } from \"a.korvel\"", std::nullopt},
      {"import A from \"a.korvel\"", std::nullopt},
      {"import { A from \"a.korvel\"", std::nullopt},
      {"import { A } \"a.korvel\"", std::nullopt},
      {"import { A } from a.korvel", std::nullopt},
      {"# import { A } from \"a.korvel\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse_import_line(c.line), c.reference);
  }
}

// The index's tokens view the document's own text, which the document keeps: a short text
// (held inside the string that was passed in), a long one, and one long enough that a new
// document's index is built on a thread of its own, through both ways of analysing.
TEST(AnalyzeDocument, IndexTokensViewTheDocumentsOwnText) {
  // The trailing 40 spaces make the text longer without adding tokens.
  const std::string long_text = "model LongEnoughName {\n  id Int @id\n}\n" + std::string(40, ' ');
  std::string threaded_text;
  // Appends numbered models until the text reaches 64 << 10 = 65536 bytes, so every model name
  // differs.
  for (int i = 0; threaded_text.size() < (std::size_t{64} << 10); ++i) {
    threaded_text += "model M" + std::to_string(i) + " {\n  id Int @id\n}\n";
  }
  // Each text is analysed both ways, giving six documents in all.
  for (const std::string& text : {std::string("enum E {A}"), long_text, threaded_text}) {
    for (const bool with_tree : {false, true}) {
      const SharedDocument document =
          with_tree ? analyze_document_and_tree(text).document : analyze_document(text);
      const std::string& own = document->text;
      ASSERT_FALSE(document->index.tokens.empty()) << text;
      // Comparing data pointers rather than contents is what shows the index refers to
      // document->text itself, since a copy would compare equal by content too.
      EXPECT_EQ(document->index.text.data(), own.data()) << text;
      EXPECT_EQ(document->index.text.size(), own.size()) << text;
      for (const IndexToken& token : document->index.tokens) {
        // Each token must end within the kept text: offset plus size is at most its length.
        EXPECT_LE(token.offset + token.size(), own.size()) << text;
      }
      // The index made during analysis, threaded or not, must equal one built anew from the same
      // text.
      EXPECT_EQ(document->index, build_document_index(own)) << text;
    }
  }
}

// The importing file sits in dir/main, so relative paths are joined to that directory. A symlink
// resolves to its target's path, and a directory named with the extension resolves too. The
// extension must be exactly `.korvel` in lower case. A path that ends up at a file with a trailing
// slash, `.`, empty or blank paths, an absolute path and a bare `.korvel` all give nullopt.
TEST(ImportPaths, ResolveOnlyExistingKorvelFiles) {
  const TempDirectory dir;
  const auto importing = dir.write("main/schema.korvel", "");
  const auto models = dir.write("main/models.korvel", "");
  const auto shared = dir.write("shared.korvel", "");
  dir.write("main/Upper.KORVEL", "");
  dir.write("main/notes.txt", "");
  dir.write("main/ a.korvel", "");
  dir.make_directory("main/folder.korvel");
  // link.korvel points at models.korvel, and its case below expects the target's path, not the
  // link's.
  std::filesystem::create_symlink(models, dir / "main/link.korvel");

  const struct {
    const char* path;
    std::optional<std::filesystem::path> resolved;
  } cases[] = {
      {"./models.korvel", models},
      {"models.korvel", models},
      {"../shared.korvel", shared},
      {"sub/../models.korvel", std::nullopt},  // `sub` does not exist
      {"link.korvel", models},
      {" a.korvel", dir / "main/ a.korvel"},  // joined untrimmed
      {"models.korvel ", std::nullopt},       // the extension is `korvel ` then
      {"./Upper.KORVEL", std::nullopt},
      {"notes.txt", std::nullopt},
      {"missing.korvel", std::nullopt},
      {"folder.korvel", dir / "main/folder.korvel"},   // resolves; reading it fails later
      {"folder.korvel/", dir / "main/folder.korvel"},  // the last component is `folder.korvel`
      {"folder.korvel/./", dir / "main/folder.korvel"},
      {"models.korvel/", std::nullopt},  // a file is no directory
      {"./", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"/etc/a.korvel", std::nullopt},
      {".korvel", std::nullopt},
  };
  // Every path is resolved against the same importing file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(resolve_import_path(importing, c.path), c.resolved);
  }
}

// A relative importing path is resolved against the process's current directory, which is set to
// dir for this call.
TEST(ImportPaths, ResolveAgainstARelativeImportingFile) {
  const TempDirectory dir;
  const auto models = dir.write("models.korvel", "");
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(resolve_import_path("schema.korvel", "models.korvel"), models);
  // The current directory belongs to the whole process, so it is set back before later tests run.
  std::filesystem::current_path(previous);
}

// Candidates list directories first, with a trailing slash and a true flag, then `.korvel` files,
// each group sorted by name. Hidden entries, other extensions and the importing file itself are
// left out. Prefixes match case-sensitively, so User.korvel is missing under `models/us`. A
// backslash counts as a slash and a leading `/` as `./`. With no directory typed, `./` is
// prefixed.
TEST(ImportPaths, ListCandidatesOfTheTypedDirectory) {
  const TempDirectory dir;
  const auto importing = dir.write("app/schema.korvel", "");
  dir.write("app/user.korvel", "");
  dir.write("app/post.korvel", "");
  dir.write("app/.hidden.korvel", "");
  dir.write("app/readme.md", "");
  dir.make_directory("app/users");
  dir.make_directory("app/.git");
  dir.write("app/models/user.korvel", "");
  dir.write("app/models/users/a.korvel", "");
  dir.write("app/models/useful.txt", "");
  dir.write("app/models/User.korvel", "");
  // usdir.korvel is a symlink to a directory, yet the cases list it as a file, with a false flag.
  std::filesystem::create_directory_symlink(dir / "app/models", dir / "app/usdir.korvel");
  dir.write("other.korvel", "");

  using Candidates = std::vector<ImportPathCandidate>;
  const struct {
    const char* typed;
    Candidates candidates;
  } cases[] = {
      {"models/us", {{"models/users/", true}, {"models/user.korvel", false}}},
      {"models\\us", {{"models/users/", true}, {"models/user.korvel", false}}},
      {"us",
       {{"./users/", true},
        {"./usdir.korvel", false} /* a link is no directory */,
        {"./user.korvel", false}}},
      {"",
       {{"./models/", true},
        {"./users/", true},
        {"./post.korvel", false},
        {"./usdir.korvel", false},
        {"./user.korvel", false}}},
      {"./u", {{"./users/", true}, {"./usdir.korvel", false}, {"./user.korvel", false}}},
      {"../oth", {{"../other.korvel", false}}},
      {"/us", {{"./users/", true}, {"./usdir.korvel", false}, {"./user.korvel", false}}},
      {"missing/", {}},
      {"schema", {}},  // the importing file itself
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(import_path_candidates(importing, c.typed), c.candidates);
  }
}

}  // namespace
}  // namespace korvel
