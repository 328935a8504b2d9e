// The workspace: its cache of disk files, project loads over the import graph, known project
// roots, and the lookups across the files of a project.
#include "analysis/workspace.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "printers.hpp"
#include "temp_directory.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::TempDirectory;

// The project's files as sorted relative paths, to compare with a list.
std::vector<std::string> relative_files(const PathMap<SharedDocument>& documents,
                                        const TempDirectory& dir) {
  // Paths become strings relative to the test directory and are sorted, so the comparison depends
  // neither on the temporary directory's name nor on the map's iteration order.
  std::vector<std::string> files;
  for (const auto& [path, document] : documents)
    files.push_back(path.lexically_relative(dir.path()));
  std::sort(files.begin(), files.end());
  return files;
}

// The same for a set of paths, such as the file set recorded for a project root.
std::vector<std::string> relative_files(const PathSet& paths, const TempDirectory& dir) {
  std::vector<std::string> files;
  for (const fs::path& path : paths) files.push_back(path.lexically_relative(dir.path()));
  std::sort(files.begin(), files.end());
  return files;
}

TEST(WorkspaceCache, ReusesAFileWhileItsTimeAndSizeStay) {
  const TempDirectory dir;
  const fs::path file = dir.write("a.korvel", "model A {}\n");
  Workspace workspace;
  // The first load reads the disk and adds a cache entry.
  const SharedDocument first = load_cached_document(workspace, file);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->text, "model A {}\n");
  // A reuse stamps the entry with the workspace's current generation, here 7.
  workspace.generation = 7;
  EXPECT_EQ(load_cached_document(workspace, file), first);
  EXPECT_EQ(workspace.document_cache.at(file).last_used, 7u);

  // Same size, same time: the cache cannot tell, and keeps its copy.
  const auto written = fs::last_write_time(file);
  // The new text has the same length, and the old time is put back, so time and size both match
  // and the stale copy is served.
  dir.write("a.korvel", "model B {}\n");
  fs::last_write_time(file, written);
  EXPECT_EQ(load_cached_document(workspace, file), first);

  // Same size, another time.
  fs::last_write_time(file, written + std::chrono::seconds(5));
  // Only the time has moved, and that alone makes the cache read the file again.
  const SharedDocument second = load_cached_document(workspace, file);
  ASSERT_NE(second, first);
  EXPECT_EQ(second->text, "model B {}\n");

  // Another size, same time.
  const auto second_time = fs::last_write_time(file);
  // "model Longer {}\n" is 16 bytes; the changed size forces a read even though the old time is
  // put back.
  dir.write("a.korvel", "model Longer {}\n");
  fs::last_write_time(file, second_time);
  const SharedDocument third = load_cached_document(workspace, file);
  ASSERT_NE(third, second);
  EXPECT_EQ(third->text, "model Longer {}\n");
  EXPECT_EQ(workspace.document_cache.at(file).length, 16u);

  // A dropped entry is read again, also through another spelling of the path.
  fs::create_symlink(file, dir / "link.korvel");
  invalidate_cached_file(workspace, dir / "link.korvel");
  EXPECT_TRUE(workspace.document_cache.empty());
  EXPECT_NE(load_cached_document(workspace, file), third);
}

TEST(WorkspaceCache, TreatsFilesThatCannotBeReadAsAbsent) {
  const TempDirectory dir;
  dir.write("latin1.korvel", "model Caf\xE9 {}\n");
  dir.make_directory("folder.korvel");
  fs::create_symlink(dir / "loop-b.korvel", dir / "loop-a.korvel");
  fs::create_symlink(dir / "loop-a.korvel", dir / "loop-b.korvel");
  // A named pipe, like the directory, the symlink loop, the missing file and the bytes that are
  // not UTF-8, must load as nullptr and leave no cache entry.
  ASSERT_EQ(::mkfifo((dir / "pipe.korvel").c_str(), 0600), 0);
  const char* cases[] = {"latin1.korvel", "folder.korvel", "loop-a.korvel", "missing.korvel",
                         "pipe.korvel"};
  Workspace workspace;
  for (const char* name : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(load_cached_document(workspace, dir / name), nullptr);
  }
  EXPECT_TRUE(workspace.document_cache.empty());

  if (::geteuid() != 0) {  // root reads whatever the permissions say
    const fs::path locked = dir.write("locked.korvel", "model A {}\n");
    // With every permission removed the file cannot be opened, and it loads as nullptr.
    fs::permissions(locked, fs::perms::none);
    EXPECT_EQ(load_cached_document(workspace, locked), nullptr);
  }
}

TEST(WorkspaceProjects, LoadTheImportGraphOnce) {
  const TempDirectory dir;
  // Of these imports, only "./a.korvel", "b.korvel" and the config entry resolve; the one with a
  // trailing space, the absolute one and the missing one leave no ResolvedImport. Paths resolve
  // against the importing file's directory, and c.korvel imports schema.korvel back, a cycle that
  // must still load each file once.
  const fs::path main = dir.write("app/schema.korvel",
                                  "import { A } from \"./a.korvel\"\n"
                                  "import { B } from \"b.korvel\"\n"
                                  "import { X } from \"b.korvel \"\n"
                                  "import { Y } from \"/abs/y.korvel\"\n"
                                  "import { Z } from \"missing.korvel\"\n"
                                  "config {\n  imports = [\"../shared/bad.korvel\"]\n}\n");
  dir.write("app/a.korvel", "import { C } from \"c.korvel\"\nmodel A {}\n");
  dir.write("app/b.korvel", "import { C } from \"./c.korvel\"\nmodel B {}\n");
  dir.write("app/c.korvel", "import { Main } from \"schema.korvel\"\nmodel C {}\n");
  dir.write("shared/bad.korvel", "model \xFF {}\n");  // not UTF-8

  Workspace workspace;
  // The "app/../app" spelling is normalised, so the project is keyed by main; the one load raises
  // the generation to 1.
  const Project project = load_project(workspace, dir / "app/../app/schema.korvel", {});
  EXPECT_EQ(workspace.generation, 1u);
  EXPECT_EQ(relative_files(project.documents, dir),
            (std::vector<std::string>{"app/a.korvel", "app/b.korvel", "app/c.korvel",
                                      "app/schema.korvel"}));
  // The config import carries no names, shown as {}, and is listed after the import statements.
  EXPECT_EQ(project.imports.at(main),
            (std::vector<ResolvedImport>{{{"A"}, "./a.korvel", dir / "app/a.korvel"},
                                         {{"B"}, "b.korvel", dir / "app/b.korvel"},
                                         {{}, "../shared/bad.korvel", dir / "shared/bad.korvel"}}));
  EXPECT_EQ(project.imports.at(dir / "app/c.korvel"),
            (std::vector<ResolvedImport>{{{"Main"}, "schema.korvel", main}}));
  // The unreadable file is part of the project's files, without a document.
  EXPECT_EQ(relative_files(workspace.project_roots.at(main), dir),
            (std::vector<std::string>{"app/a.korvel", "app/b.korvel", "app/c.korvel",
                                      "app/schema.korvel", "shared/bad.korvel"}));
  // Four entries: the file that is not UTF-8 is in the root's file set but never cached.
  EXPECT_EQ(workspace.document_cache.size(), 4u);

  // A second load reuses every cached document.
  const SharedDocument cached_c = workspace.document_cache.at(dir / "app/c.korvel").document;
  // The second load is generation 2, and the reused entry is stamped with it.
  const Project again = load_project(workspace, main, {});
  EXPECT_EQ(again.documents.at(dir / "app/c.korvel"), cached_c);
  EXPECT_EQ(workspace.document_cache.at(dir / "app/c.korvel").last_used, 2u);
}

TEST(WorkspaceProjects, PreferOpenDocumentsOverDisk) {
  const TempDirectory dir;
  const fs::path main = dir.write("schema.korvel", "import { A } from \"a.korvel\"\n");
  const fs::path a = dir.write("a.korvel", "model A {}\n");
  dir.write("b.korvel", "model B {}\n");
  // The open a.korvel imports b.korvel although the disk copy does not, so b is loaded only
  // because the open text is read instead of the disk.
  const SharedDocument open_a = analyze_document("import { B } from \"b.korvel\"\nmodel A {}\n");
  const SharedDocument open_main = analyze_document("model Main {}\n");

  Workspace workspace;
  const Project project = load_project(workspace, main, {{a, open_a}});
  EXPECT_EQ(project.documents.at(a), open_a);
  EXPECT_EQ(relative_files(project.documents, dir),
            (std::vector<std::string>{"a.korvel", "b.korvel", "schema.korvel"}));
  // An open document bypasses the cache entirely.
  EXPECT_FALSE(workspace.document_cache.contains(a));

  // The open main has no imports, so the project shrinks to one file and the root's recorded file
  // set is replaced, not merged.
  const Project only_main = load_project(workspace, main, {{main, open_main}});
  EXPECT_EQ(relative_files(only_main.documents, dir), (std::vector<std::string>{"schema.korvel"}));
  EXPECT_EQ(relative_files(workspace.project_roots.at(main), dir),
            (std::vector<std::string>{"schema.korvel"}));
}

TEST(WorkspaceProjects, RecordRootsOnlyForMainFiles) {
  const TempDirectory dir;
  const fs::path other = dir.write("other.korvel", "import { A } from \"a.korvel\"\n");
  dir.write("a.korvel", "");
  Workspace workspace;
  // other.korvel's imports are still followed, giving two documents, but no root is recorded for
  // it.
  EXPECT_EQ(load_project(workspace, other, {}).documents.size(), 2u);
  EXPECT_TRUE(workspace.project_roots.empty());

  // A missing schema.korvel yields an empty project and no root, yet the load still counts: the
  // generation is 2 after two loads.
  const Project missing = load_project(workspace, dir / "schema.korvel", {});
  EXPECT_TRUE(missing.documents.empty());
  EXPECT_TRUE(missing.imports.empty());
  EXPECT_TRUE(workspace.project_roots.empty());
  EXPECT_EQ(workspace.generation, 2u);
}

TEST(WorkspaceProjects, SweepIdleEntriesOfALargeCache) {
  const TempDirectory dir;
  const fs::path main = dir.write("schema.korvel", "model A {}\n");
  Workspace workspace;
  for (std::uint64_t i = 0; i < 1024; ++i) {
    // Entry i is last used in generation i % 41, so stamps run from 0 to 40.
    workspace.document_cache.emplace(dir / ("f" + std::to_string(i)),
                                     CachedDocument{nullptr, 0, i % 41, std::nullopt});
  }
  workspace.generation = 39;
  // The load raises the generation to 40 and, with 1025 entries, sweeps every entry stamped below
  // 24.
  load_project(workspace, main, {});  // generation 40, 1025 entries
  for (const auto& [path, entry] : workspace.document_cache) {
    EXPECT_GE(entry.last_used, 24u) << path;
  }
  // Each full run of 41 values keeps 17 (24 to 40), 24 runs keep 408, the last 40 values (0 to 39)
  // keep 16, and the loaded file adds 1: 425.
  std::size_t kept = 1;  // the loaded file
  for (std::uint64_t i = 0; i < 1024; ++i) kept += i % 41 >= 24;
  EXPECT_EQ(workspace.document_cache.size(), kept);

  // At the bound itself nothing is swept.
  Workspace small;
  // 1023 entries plus the loaded file make 1024, and nothing is swept even though every stamp is
  // far behind generation 100.
  for (std::uint64_t i = 0; i < 1023; ++i) {
    small.document_cache.emplace(dir / ("f" + std::to_string(i)),
                                 CachedDocument{nullptr, 0, 0, std::nullopt});
  }
  small.generation = 100;
  load_project(small, main, {});
  EXPECT_EQ(small.document_cache.size(), 1024u);
}

TEST(WorkspaceProjects, FindTheRootsThatHoldAFile) {
  const TempDirectory dir;
  const fs::path outer = dir.write("schema.korvel", "import { A } from \"inner/a.korvel\"\n");
  const fs::path inner = dir.write("inner/schema.korvel", "import { A } from \"a.korvel\"\n");
  const fs::path a = dir.write("inner/a.korvel", "");
  const fs::path loose = dir.write("inner/deeper/loose.korvel", "");
  Workspace workspace;
  load_project(workspace, outer, {});
  load_project(workspace, inner, {});

  // Both roots hold a.korvel, outer through its import of inner/a.korvel, and inner is the one
  // returned.
  EXPECT_EQ(project_root_for_file(workspace, a), inner);
  EXPECT_EQ(project_root_for_file(workspace, dir / "inner/../inner/a.korvel"), inner);
  EXPECT_EQ(project_root_for_file(workspace, outer), outer);
  // A file that no loaded project holds has no root, yet by the results below it is covered by
  // both roots, while outer's own file is covered only by outer and the directory above the test
  // directory by none.
  EXPECT_EQ(project_root_for_file(workspace, loose), std::nullopt);

  std::vector<fs::path> covering = project_roots_covering(workspace, loose);
  std::sort(covering.begin(), covering.end());
  EXPECT_EQ(covering, (std::vector<fs::path>{inner, outer}));
  EXPECT_EQ(project_roots_covering(workspace, outer), std::vector<fs::path>{outer});
  EXPECT_TRUE(project_roots_covering(workspace, dir.path().parent_path()).empty());
}

// A project built in memory: file name to text, all under /p.
Project project_of(const std::map<std::string, std::string>& files,
                   const std::map<std::string, std::vector<ResolvedImport>>& imports) {
  // Documents are analysed from text alone and imports are given ready resolved, so nothing
  // touches the disk.
  Project project;
  for (const auto& [name, text] : files)
    project.documents.emplace("/p/" + name, analyze_document(text));
  for (const auto& [name, list] : imports) project.imports.emplace("/p/" + name, list);
  return project;
}

TEST(WorkspaceLookups, SeeDeclarationsOneImportAway) {
  const Project project = project_of(
      {{"schema.korvel", "model Post {\n  id Int @id\n  author User\n}\n"},
       {"users.korvel", "model User {\n  id Int @id\n  role Role\n}\nenum Role {\n  ADMIN\n}\n"},
       {"roles.korvel", "enum Role {\n  USER\n  ADMIN\n}\nmodel Shadow {}\n"},
       {"all.korvel", "config {\n}\nenum Kind {\n  A\n}\nmodel Everything {}\n"}},
      {{"schema.korvel",
        {{{"User"}, "users.korvel", "/p/users.korvel"},
         {{"Missing"}, "missing.korvel", "/p/missing.korvel"},
         {{"Role"}, "roles.korvel", "/p/roles.korvel"},
         {{}, "all.korvel", "/p/all.korvel"}}},
       {"users.korvel", {}},
       {"roles.korvel", {}},
       {"all.korvel", {}}});

  const auto visible = [&](const char* name) -> std::string {
    std::optional<VisibleDeclaration> found =
        find_visible_declaration(project, "/p/schema.korvel", name);
    // The answer names the file by its file name only and the declaration by its name, or "none".
    return found ? found->file.filename().native() + ":" + std::string(*found->declaration->name)
                 : "none";
  };
  // Post is declared in schema.korvel itself; User comes through the import that lists it.
  EXPECT_EQ(visible("Post"), "schema.korvel:Post");
  EXPECT_EQ(visible("User"), "users.korvel:User");
  // `Missing` names a file that could not be had: the search ends there.
  EXPECT_EQ(visible("Missing"), "none");
  // Role comes from roles.korvel, whose import lists it, and not from users.korvel, whose import
  // lists only User.
  EXPECT_EQ(visible("Role"), "roles.korvel:Role");
  // An import that lists no names makes every declaration of its file visible.
  EXPECT_EQ(visible("Everything"), "all.korvel:Everything");
  EXPECT_EQ(visible("Shadow"), "none");  // not listed by its import

  const auto location = [&](IndexSymbol symbol) {
    return find_definition_location(project, "/p/schema.korvel", symbol);
  };
  EXPECT_EQ(location({IndexSymbol::Type{"User"}}),
            (DefinitionLocation{"/p/users.korvel", Range{{0, 6}, {0, 10}}}));
  EXPECT_EQ(location({IndexSymbol::Field{"User", "role"}}),
            (DefinitionLocation{"/p/users.korvel", Range{{2, 2}, {2, 6}}}));
  EXPECT_EQ(location({IndexSymbol::Field{"User", "name"}}), std::nullopt);
  EXPECT_EQ(location({IndexSymbol::EnumValue{"Role", "ADMIN"}}),
            (DefinitionLocation{"/p/roles.korvel", Range{{2, 2}, {2, 7}}}));
  EXPECT_EQ(location({IndexSymbol::EnumValue{"Role", "GUEST"}}), std::nullopt);

  std::vector<std::string> names;
  const DeclarationCopies imported = imported_declarations(project, "/p/schema.korvel");
  for (const IndexDeclaration& declaration : imported.declarations) {
    names.emplace_back(*declaration.name);
  }
  // The order follows the import list: User, Role, then all.korvel's Kind and Everything; Shadow,
  // not listed by its import, and all.korvel's config block do not appear.
  EXPECT_EQ(names, (std::vector<std::string>{"User", "Role", "Kind", "Everything"}));
  // A file the project does not hold imports nothing.
  EXPECT_TRUE(imported_declarations(project, "/p/elsewhere.korvel").declarations.empty());
}

}  // namespace
}  // namespace korvel
