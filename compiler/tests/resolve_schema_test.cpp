// The project compile over small projects written to a temporary directory: the import rules
// with their messages, files, lines, columns and notes, the scope of each file, names across
// files, and which failure comes first.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "korvel/resolver.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

// A fresh directory, removed with its files at the end of the test.
class ProjectDirectory {
 public:
  // Builds a name pattern under the system temporary directory; mkdtemp replaces the trailing six
  // X characters in place, which is why the pattern is a writable std::string passed through
  // data(). A failure throws instead of leaving path_ empty. fs::canonical resolves any symlinks
  // in the temporary path, and that resolved form is the text outcome later replaces with "{dir}".
  ProjectDirectory() {
    std::string pattern = (fs::temp_directory_path() / "korvel-project-XXXXXX").native();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = fs::canonical(pattern);
  }
  // Uses the error_code overload of remove_all so that a file that cannot be deleted never makes
  // the destructor throw.
  ~ProjectDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // Copying is deleted because two copies would each remove the same directory in their
  // destructors.
  ProjectDirectory(const ProjectDirectory&) = delete;
  ProjectDirectory& operator=(const ProjectDirectory&) = delete;

  const fs::path& path() const { return path_; }

  // The relative name may contain subdirectories, such as "models/user.korvel", so their parents
  // are created first. Binary mode writes bytes such as "\xff" unchanged, and trunc lets a later
  // write replace a file completely, which UnreadableFilesNeverBlock and LongChains rely on. The
  // temporary ofstream is flushed and closed at the end of the statement, before any resolve runs.
  void write(const std::string& relative, std::string_view text) const {
    const fs::path file = path_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  }

 private:
  fs::path path_;
};

using Files = std::vector<std::pair<std::string, std::string>>;

// The error's display form, or "ok"; the directory's path reads as "{dir}".
std::string outcome(const ProjectDirectory& directory, const std::string& main = "schema.korvel") {
  // A success collapses to "ok". Otherwise, after each replacement the search restarts from the
  // front of the text. It still ends, because "{dir}" never contains the directory path, so a
  // message that names the directory twice gets both replaced.
  Result<ResolvedSchema> resolved = resolve_schema(directory.path() / main);
  if (resolved) return "ok";
  std::string text = format_schema_error(resolved.error());
  const std::string dir = directory.path().native();
  for (std::size_t at = text.find(dir); at != std::string::npos; at = text.find(dir)) {
    text.replace(at, dir.size(), "{dir}");
  }
  return text;
}

// Each call makes a fresh directory and writes the files in list order, so a later entry with the
// same path would overwrite an earlier one. The directory is removed only after outcome has built
// the result text.
std::string compile(const Files& files, const std::string& main = "schema.korvel") {
  ProjectDirectory directory;
  for (const auto& [path, text] : files) directory.write(path, text);
  return outcome(directory, main);
}

const std::string kUser = "model User {\n  id Integer @id\n}\n";
const std::string kRole = "enum Role {\n  Admin\n}\n";

struct ProjectCase {
  const char* name;
  Files files;
  std::string expected;
};

// EXPECT_EQ rather than ASSERT_EQ keeps the loop running after a failed case, and the case name is
// printed with each failure.
void expect_cases(std::initializer_list<ProjectCase> cases) {
  for (const ProjectCase& c : cases) EXPECT_EQ(compile(c.files), c.expected) << c.name;
}

// The main file's name is checked case by case: "Schema.korvel" is rejected even though it exists.
// A missing main file reports its whole path, while a directory named schema.korvel reports only
// its display name.
TEST(ResolveSchema, MainFile) {
  EXPECT_EQ(compile({{"Schema.korvel", kUser}}, "Schema.korvel"),
            "The main schema file must be named `schema.korvel`\n --> {dir}/Schema.korvel:1:1");
  EXPECT_EQ(compile({}, "schema.korvel"),
            "Could not read main schema `{dir}/schema.korvel`: No such file or directory\n"
            " --> {dir}/schema.korvel:1:1");
  // Writing schema.korvel/x.korvel makes schema.korvel a directory, so reading it as the main file
  // fails with "Is a directory".
  EXPECT_EQ(compile({{"schema.korvel/x.korvel", ""}}),
            "Could not read schema: Is a directory\n --> schema.korvel:1:1");
  // A syntax error's message is the whole syntax-error text; it stands in the main file.
  EXPECT_TRUE(compile({{"schema.korvel", "model User {"}}).ends_with("\n --> schema.korvel:1:13"));
}

// The first case has models/user.korvel import Post back from the main file, so two files that
// import each other still compile.
TEST(ResolveSchema, ProjectsThatCompile) {
  expect_cases({
      {"a model and an enum imported by name",
       {{"schema.korvel",
         "import { User, Role } from \"./models/user.korvel\"\n"
         "model Post {\n  id Integer @id\n  authorId Integer\n  author User? "
         "@relation(fields: [authorId], references: [id])\n  role Role\n}\n"},
        {"models/user.korvel", "model User {\n  id Integer @id\n  posts Post[]\n}\n" + kRole +
                                   "import { Post } from \"../schema.korvel\"\n"}},
       "ok"},
      {"a diamond loads the shared file once",
       {{"schema.korvel", "import { A } from \"a.korvel\"\nimport { B } from \"b.korvel\"\n"},
        {"a.korvel",
         "import { Role } from \"c.korvel\"\nmodel A {\n  id Integer @id\n  r Role\n}\n"},
        {"b.korvel",
         "import { Role } from \"c.korvel\"\nmodel B {\n  id Integer @id\n  r Role\n}\n"},
        {"c.korvel", kRole}},
       "ok"},
      {"config.imports makes every name of its file visible in the main file",
       {{"schema.korvel",
         "config {\n  imports = [\"user.korvel\"]\n}\nmodel Post {\n  id Integer @id\n  r "
         "Role\n}\n"},
        {"user.korvel", kUser + kRole}},
       "ok"},
      {"a drive-letter text is a relative name here",
       {{"schema.korvel", "import { User } from \"C:/user.korvel\"\n"}, {"C:/user.korvel", kUser}},
       "ok"},
  });
}

TEST(ResolveSchema, ImportStatementRules) {
  expect_cases({
      {"a name listed twice in one statement",
       {{"schema.korvel", "\nimport { User, User } from \"user.korvel\"\n"},
        {"user.korvel", kUser}},
       "Import `User` is listed more than once\n --> schema.korvel:2:1"},
      {"a name that the file declares itself",
       {{"schema.korvel", kUser + "import { User } from \"user.korvel\"\n"},
        {"user.korvel", kUser}},
       "Imported symbol `User` conflicts with a declaration in the same file\n"
       " --> schema.korvel:4:1\n  = local declaration is here\n --> schema.korvel:1:1"},
      {"a name imported by two statements",
       {{"schema.korvel",
         "import { User } from \"user.korvel\"\nimport { User } from \"other.korvel\"\n"},
        {"user.korvel", kUser}},
       "Symbol `User` is imported more than once in this file\n --> schema.korvel:2:1\n"
       "  = first import is here\n --> schema.korvel:1:1"},
      {"the name rules of a file come before its paths",
       {{"schema.korvel", "import { A } from \"\"\nimport { A } from \"x.korvel\"\n"}},
       "Symbol `A` is imported more than once in this file\n --> schema.korvel:2:1\n"
       "  = first import is here\n --> schema.korvel:1:1"},
  });
}

TEST(ResolveSchema, ImportPathRules) {
  // The main file imports `path`; a file user.korvel declares User.
  const auto importing = [](const std::string& path) {
    return Files{{"schema.korvel",
                  "model Post {\n  id Integer @id\n}\nimport { User } from \"" + path + "\"\n"},
                 {"user.korvel", kUser},
                 {"notes.txt", kUser}};
  };
  // notes.txt exists with valid content, so its failure comes from the extension rule alone. The
  // extension must match ".korvel" exactly: uppercase and a trailing space both fail, as does the
  // bare ".korvel". Whitespace-only text counts as empty. "./sub/../user.korvel" is not found even
  // though user.korvel exists, because no sub directory is ever written.
  const std::pair<std::string, std::string> cases[] = {
      {"", "Import path cannot be empty"},
      {" \t", "Import path cannot be empty"},
      {"/etc/user.korvel", "Import paths must be relative to the declaring file"},
      {"notes.txt", "Imported schema paths must end in `.korvel`"},
      {"user.KORVEL", "Imported schema paths must end in `.korvel`"},
      {"user", "Imported schema paths must end in `.korvel`"},
      {".korvel", "Imported schema paths must end in `.korvel`"},
      {"user.korvel ", "Imported schema paths must end in `.korvel`"},
      {"missing.korvel", "Import file `missing.korvel` was not found."},
      {"./sub/../user.korvel", "Import file `./sub/../user.korvel` was not found."},
      {"./user.korvel", "ok"},
  };
  for (const auto& [path, message] : cases) {
    // The "ok" case is compared bare; every other message gets the shared location appended.
    const std::string expected = message == "ok" ? "ok" : message + "\n --> schema.korvel:4:1";
    EXPECT_EQ(compile(importing(path)), expected) << "path `" << path << "`";
  }
}

TEST(ResolveSchema, ImportedFiles) {
  expect_cases({
      {"a listed name that its file does not declare",
       {{"schema.korvel", "import { User, Post } from \"./user.korvel\"\n"},
        {"user.korvel", kUser}},
       "Imported symbol `Post` was not found in `./user.korvel`.\n --> schema.korvel:1:1"},
      {"one file named by a statement and by config.imports",
       {{"schema.korvel",
         "import { User } from \"models/user.korvel\"\nconfig {\n  imports = "
         "[\"./models/user.korvel\"]\n}\n"},
        {"models/user.korvel", kUser}},
       "Schema `models/user.korvel` is imported more than once in this file\n"
       " --> schema.korvel:3:3\n  = first import is here\n --> schema.korvel:1:1"},
      {"an imported file with a config block",
       {{"schema.korvel", "import { User } from \"models/user.korvel\"\n"},
        {"models/user.korvel", kUser + "config {\n  imports = []\n}\n"}},
       "Only `schema.korvel` may declare a `config` block\n --> models/user.korvel:4:1"},
      {"a syntax error of an imported file carries its display path",
       {{"schema.korvel", "import { User } from \"models/user.korvel\"\n"},
        {"models/user.korvel", "model User {\n  id Integer @id\n"}},
       " --> 3:1\n  |\n3 | \n  | ^---\n  |\n  = expected model_attribute, attribute, or ident\n"
       " --> models/user.korvel:3:1"},
      {"an imported file that is not UTF-8",
       {{"schema.korvel", "\n  import { User } from \"user.korvel\"\n"}, {"user.korvel", "\xff"}},
       "Imported schema `user.korvel` could not be read: the file is not valid UTF-8 text\n"
       " --> schema.korvel:2:3"},
      {"a directory named like a schema file",
       {{"schema.korvel", "import { User } from \"dir.korvel\"\n"}, {"dir.korvel/x.korvel", ""}},
       "Imported schema `dir.korvel` could not be read: Is a directory\n --> schema.korvel:1:1"},
  });
}

TEST(ResolveSchema, FilesOutsideTheMainDirectoryShowTheirWholePath) {
  EXPECT_EQ(compile({{"main/schema.korvel", "import { User } from \"../user.korvel\"\n"},
                     {"user.korvel", kUser + "config {\n}\n"}},
                    "main/schema.korvel"),
            "Only `schema.korvel` may declare a `config` block\n --> {dir}/user.korvel:4:1");
}

// A FIFO and a symlink to /dev/zero both exist under .korvel names. The expected result is a
// prompt "not a regular file" error at the import statement, never a blocked or endless read.
TEST(ResolveSchema, UnreadableFilesNeverBlock) {
  ProjectDirectory directory;
  directory.write("schema.korvel", "import { User } from \"pipe.korvel\"\n");
  // Mode 0600 creates the pipe readable and writable by the owner only.
  ASSERT_EQ(::mkfifo((directory.path() / "pipe.korvel").c_str(), 0600), 0);
  EXPECT_EQ(outcome(directory),
            "Imported schema `pipe.korvel` could not be read: not a regular file\n"
            " --> schema.korvel:1:1");
  fs::create_symlink("/dev/zero", directory.path() / "zero.korvel");
  // This rewrite replaces the main file in the same directory, so the pipe.korvel left from the
  // first check is no longer imported.
  directory.write("schema.korvel", "import { Z } from \"zero.korvel\"\n");
  EXPECT_EQ(outcome(directory),
            "Imported schema `zero.korvel` could not be read: not a regular file\n"
            " --> schema.korvel:1:1");
}

TEST(ResolveSchema, FileScope) {
  // Model M of the main file has one field `line`; user.korvel declares User and Role.
  const auto with_field = [](const std::string& line, const std::string& import) {
    return Files{{"schema.korvel", import + "\nmodel M {\n  id Integer @id\n  " + line + "\n}\n"},
                 {"user.korvel", kUser + kRole}};
  };
  const std::string all = "import { User, Role } from \"user.korvel\"";
  const struct {
    const char* line;
    std::string import;
    std::string expected;
  } cases[] = {
      {"tags String[]", all, "Relation `M.tags` requires model `String` in scope"},
      {"name String @relation(\"n\")", all, "Relation `M.name` references unknown model `String`"},
      {"roles Role[]", all, "Relation `M.roles` requires model `Role` in scope"},
      {"role Role @relation(\"r\")", all, "Relation `M.role` references unknown model `Role`"},
      {"posts Post[]", all, "Relation `M.posts` references unknown model `Post`"},
      {"post Post? @relation(\"p\")", all, "Relation `M.post` references unknown model `Post`"},
      {"post Post", all,
       "Field `M.post` uses `Post`, which is neither declared nor imported in this file"},
      {"role Role", "import { User } from \"user.korvel\"",
       "Field `M.role` uses `Role`, which is neither declared nor imported in this file"},
      {"role Role", all, "ok"},
  };
  for (const auto& c : cases) {
    const std::string expected =
        c.expected == "ok" ? "ok" : c.expected + "\n --> schema.korvel:4:3";
    EXPECT_EQ(compile(with_field(c.line, c.import)), expected) << c.line;
  }
}

// The first case shows that imports are not passed on to the importers: the main file cannot see
// Role through a.korvel. In the second, b.korvel's leading blank line moves its User to 2:1, and
// a.korvel holds the first declaration. The fourth reports the enum at 1:1 as the repeat of the
// model at 4:1, so within one file models are taken before enums.
TEST(ResolveSchema, NamesAcrossFiles) {
  expect_cases({
      {"a file does not see what its imports import",
       {{"a.korvel", "import { Role } from \"b.korvel\"\nmodel A {\n  id Integer @id\n}\n"},
        {"b.korvel", kRole},
        {"schema.korvel",
         "import { A } from \"a.korvel\"\nmodel M {\n  id Integer @id\n  r Role\n}\n"}},
       "Field `M.r` uses `Role`, which is neither declared nor imported in this file\n"
       " --> schema.korvel:4:3"},
      {"a model declared in two imported files stands at the file that completed later",
       {{"schema.korvel", "config {\n  imports = [\"a.korvel\", \"b.korvel\"]\n}\n"},
        {"a.korvel", kUser},
        {"b.korvel", "\n" + kUser}},
       "Symbol `User` is declared more than once\n --> b.korvel:2:1\n"
       "  = first declaration is here\n --> a.korvel:1:1"},
      {"a repeated name in one file is reported as a symbol too",
       {{"schema.korvel", kUser + kUser}},
       "Symbol `User` is declared more than once\n --> schema.korvel:4:1\n"
       "  = first declaration is here\n --> schema.korvel:1:1"},
      {"models before enums within a file",
       {{"schema.korvel", "enum User {\n  A\n}\n" + kUser}},
       "Symbol `User` is declared more than once\n --> schema.korvel:1:1\n"
       "  = first declaration is here\n --> schema.korvel:4:1"},
      {"the whole-schema rules run on the joined items, each error in its own file",
       {{"schema.korvel", "import { User } from \"models/user.korvel\"\n"},
        {"models/user.korvel", "model User {\n  name String\n}\n"}},
       "Model `User` must declare exactly one primary key using @id or @@ids([...])\n"
       " --> models/user.korvel:1:1"},
  });
}

// Each case has two possible failures, and the expected one shows the order. A bad field inside
// a.korvel is reported before the missing file of the next import, and before a listed name that
// a.korvel lacks. A missing import is reported before the main file's own unknown type B. A
// duplicate across files comes before the missing primary key of the main file's A.
TEST(ResolveSchema, FailureOrder) {
  expect_cases({
      {"an imported file is loaded completely before the next import of its importer",
       {{"schema.korvel", "import { A } from \"a.korvel\"\nimport { M } from \"missing.korvel\"\n"},
        {"a.korvel", "model A {\n  id Integer @id\n  b B\n}\n"}},
       "Field `A.b` uses `B`, which is neither declared nor imported in this file\n"
       " --> a.korvel:3:3"},
      {"the importing file's scope comes after all of its imports",
       {{"schema.korvel",
         "model M {\n  id Integer @id\n  b B\n}\nimport { A } from \"missing.korvel\"\n"}},
       "Import file `missing.korvel` was not found.\n --> schema.korvel:5:1"},
      {"a listed name is checked after its file is loaded",
       {{"schema.korvel", "import { Nope } from \"a.korvel\"\n"},
        {"a.korvel", "model A {\n  id Integer @id\n  b B\n}\n"}},
       "Field `A.b` uses `B`, which is neither declared nor imported in this file\n"
       " --> a.korvel:3:3"},
      {"project errors come before the whole-schema rules",
       {{"schema.korvel", "config {\n  imports = [\"a.korvel\"]\n}\nmodel A {\n  name String\n}\n"},
        {"a.korvel", kUser + "model A {\n  id Integer @id\n}\n"}},
       "Symbol `A` is declared more than once\n --> schema.korvel:4:1\n"
       "  = first declaration is here\n --> a.korvel:4:1"},
  });
}

// Joined items in load order: the file reached second in a cycle completes first.
TEST(ResolveSchema, CyclesCompleteInDepthFirstOrder) {
  // The main file imports a.korvel, a imports b.korvel, and b imports both a and the main file,
  // all of which are still being loaded at that point. The expected order B, A, M shows that the
  // deepest file joins its items first.
  ProjectDirectory directory;
  directory.write("schema.korvel",
                  "import { A } from \"a.korvel\"\nmodel M {\n  id Integer @id\n}\n");
  directory.write("a.korvel", "import { B } from \"b.korvel\"\nmodel A {\n  id Integer @id\n}\n");
  directory.write("b.korvel",
                  "import { A } from \"a.korvel\"\nimport { M } from \"schema.korvel\"\n"
                  "model B {\n  id Integer @id\n}\n");
  Result<ResolvedSchema> resolved = resolve_schema(directory.path() / "schema.korvel");
  ASSERT_TRUE(resolved) << format_schema_error(resolved.error());
  std::vector<std::string> models;
  for (const SchemaItem& item : resolved->items) {
    if (const auto* model = std::get_if<ModelBlock>(&item)) {
      // Each entry reads "Name@file", taking the file from the model's span, so the check covers
      // both the order and the source of each model.
      std::string entry = std::string(model->name) + "@";
      entry += model->span.file;
      models.push_back(std::move(entry));
    }
  }
  EXPECT_EQ(models, (std::vector<std::string>{"B@b.korvel", "A@a.korvel", "M@schema.korvel"}));
}

// A chain of imports far deeper than a call stack could follow ends with the compile's result.
// (100,000 files end alike; writing them takes a minute on a busy machine.)
TEST(ResolveSchema, LongChains) {
  // Each file f<i> imports enum E<i+1> from f<i+1>, and the last file imports M from the main
  // file, closing one cycle of 20,001 files.
  constexpr int kChain = 20000;
  ProjectDirectory directory;
  const auto name = [](int i) { return "f" + std::to_string(i) + ".korvel"; };
  const auto enum_name = [](int i) { return "E" + std::to_string(i); };
  // Each file imports the enum of the next one; the last one closes the cycle at the main file.
  directory.write("schema.korvel", "import { E0 } from \"" + name(0) + "\"\nenum M {\n  V\n}\n");
  for (int i = 0; i < kChain; ++i) {
    // The last file is the one exception: it names M and schema.korvel instead of a next enum and
    // file.
    const bool last = i + 1 == kChain;
    directory.write(name(i), "import { " + (last ? std::string("M") : enum_name(i + 1)) +
                                 " } from \"" +
                                 (last ? std::string("schema.korvel") : name(i + 1)) + "\"\nenum " +
                                 enum_name(i) + " {\n  V\n}\n");
  }
  EXPECT_EQ(outcome(directory), "ok");
  // The same chain with a missing file at its end fails at the last import.
  directory.write(name(kChain - 1), "import { M } from \"gone.korvel\"\n");
  // The rewritten last file imports from gone.korvel, so the expected location is
  // f19999.korvel:1:1, found only after every earlier file in the chain has loaded.
  EXPECT_EQ(outcome(directory), "Import file `gone.korvel` was not found.\n --> f" +
                                    std::to_string(kChain - 1) + ".korvel:1:1");
}

// A main schema that lists 5,000 files in `config.imports` sees every enum of each of them.
TEST(ResolveSchema, WideProjects) {
  // The main file lists 5,000 paths in one config.imports array, and model M has one field e<i> of
  // type E<i> per file. The result is "ok" only if every listed file's enum is in the main file's
  // scope.
  constexpr int kFiles = 5000;
  ProjectDirectory directory;
  std::string main = "config {\n  imports = [";
  std::string fields;
  for (int i = 0; i < kFiles; ++i) {
    const std::string n = std::to_string(i);
    // Only the first path is written without a leading ", ", which keeps the array text well
    // formed.
    main += (i == 0 ? "\"" : ", \"") + std::string("parts/p") + n + ".korvel\"";
    directory.write("parts/p" + n + ".korvel", "enum E" + n + " {\n  V\n}\n");
    fields += "  e" + n + " E" + n + "\n";
  }
  directory.write("schema.korvel", main + "]\n}\nmodel M {\n  id Integer @id\n" + fields + "}\n");
  EXPECT_EQ(outcome(directory), "ok");
}

}  // namespace
}  // namespace korvel
