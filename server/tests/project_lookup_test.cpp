// Placing files in projects and the context of a request: which main schema a file belongs to,
// which graph the project-wide requests walk, the declaration filter of find-references, and
// which imported declarations a request sees.
#include "server/project_lookup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "analysis/file_url.hpp"
#include "lsp/connection.hpp"
#include "printers.hpp"
#include "server/schema_server.hpp"
#include "temp_directory.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::TempDirectory;

class ProjectLookup : public ::testing::Test {
 protected:
  std::string url_of(const fs::path& path) { return *path_to_file_url(path); }

  // The names of the declarations a request on the file sees from its imports.
  std::vector<std::string> imported_names(const RequestContext& context) {
    std::vector<std::string> names;
    for (const IndexDeclaration& declaration : context.index.imported_declarations) {
      names.emplace_back(declaration.name ? declaration.name->view() : "?");
    }
    return names;
  }

  RequestContext context_of(const fs::path& file) {
    const SharedDocument document = analyze_document(read_file(file));
    return build_request_context(server_, url_of(file), document);
  }

  static std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  Connection connection_{-1, -1};
  SchemaServer server_ = new_schema_server(connection_.client());
  TempDirectory dir_;
};

TEST_F(ProjectLookup, FindsTheMainSchema) {
  const fs::path outer =
      dir_.write("app/schema.korvel", "import { A } from \"./lib/deep/a.korvel\"\n");
  const fs::path inner =
      dir_.write("app/lib/schema.korvel", "import { A } from \"deep/a.korvel\"\n");
  const fs::path a = dir_.write("app/lib/deep/a.korvel", "model A {\n  id Int @id\n}\n");
  const fs::path loose = dir_.write("app/lib/deep/loose.korvel", "");
  const fs::path stray = dir_.write("elsewhere/x/stray.korvel", "");

  // A schema.korvel is its own main schema, inside a `korvel` directory or not.
  EXPECT_EQ(find_main_schema(server_, inner), inner);
  // Never loaded into a project: the nearest schema.korvel above.
  EXPECT_EQ(find_main_schema(server_, loose), inner);
  EXPECT_EQ(find_main_schema(server_, stray), std::nullopt);

  // Once both projects are known, a file of both belongs to the deeper root.
  server_.workspace().write([&](Workspace& workspace) {
    load_project(workspace, outer, {});
    load_project(workspace, inner, {});
  });
  EXPECT_EQ(find_main_schema(server_, a), inner);
  // A known project that does not hold the file does not claim it.
  EXPECT_EQ(find_main_schema(server_, loose), inner);
}

TEST_F(ProjectLookup, LoadsTheGraphThatReachesTheDocument) {
  const fs::path main = dir_.write("p/schema.korvel", "import { A } from \"a.korvel\"\n");
  const fs::path a = dir_.write("p/a.korvel", "model A {\n  id Int @id\n}\n");
  const fs::path orphan =
      dir_.write("p/orphan.korvel", "import { A } from \"a.korvel\"\nmodel O {\n  id Int @id\n}\n");

  const std::optional<DocumentProject> of_a = load_document_project(server_, url_of(a));
  ASSERT_TRUE(of_a.has_value());
  EXPECT_EQ(of_a->path, a);
  EXPECT_TRUE(of_a->project.documents.contains(main));

  // The main schema does not import it: the graph rooted at the file itself.
  const std::optional<DocumentProject> of_orphan = load_document_project(server_, url_of(orphan));
  ASSERT_TRUE(of_orphan.has_value());
  EXPECT_FALSE(of_orphan->project.documents.contains(main));
  EXPECT_TRUE(of_orphan->project.documents.contains(orphan));
  EXPECT_TRUE(of_orphan->project.documents.contains(a));

  EXPECT_EQ(load_document_project(server_, "untitled:Untitled-1"), std::nullopt);
  EXPECT_EQ(load_document_project(server_, url_of(dir_ / "p/missing.korvel")), std::nullopt);
}

TEST_F(ProjectLookup, LeavesOutOnlyTheDeclarationItself) {
  const Range declared{{1, 6}, {1, 10}};
  const std::optional<DefinitionLocation> site = DefinitionLocation{"/p/a.korvel", declared};
  struct Case {
    std::optional<DefinitionLocation> declaration;
    bool include_declaration;
    fs::path searched;
    Range candidate;
    bool kept;
  };
  const Case cases[] = {
      {site, false, "/p/a.korvel", declared, false},
      {site, true, "/p/a.korvel", declared, true},
      {site, false, "/p/b.korvel", declared, true},
      {site, false, "/p/a.korvel", {{1, 6}, {1, 11}}, true},
      {site, false, "/p/a.korvel", {{2, 6}, {2, 10}}, true},
      {std::nullopt, false, "/p/a.korvel", declared, true},
      // Paths compare by their components.
      {site, false, "/p//a.korvel", declared, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        is_not_declaration_site(c.declaration, c.include_declaration, c.searched, c.candidate),
        c.kept)
        << c.searched << " " << c.candidate.start.line << ":" << c.candidate.start.character;
  }
}

TEST_F(ProjectLookup, RequestsSeeOneHopOfImports) {
  dir_.write("p/schema.korvel",
             "import { Post } from \"posts.korvel\"\nmodel User {\n  id Int @id\n}\n");
  const fs::path posts = dir_.write("p/posts.korvel",
                                    "config {\n  imports = [\"tags.korvel\"]\n}\n"
                                    "import { Color } from \"colors.korvel\"\n"
                                    "model Post {\n  id Int @id\n}\n");
  dir_.write("p/tags.korvel", "model Tag {\n  id Int @id\n}\nenum Kind {\n  A\n}\n");
  dir_.write("p/colors.korvel", "enum Color {\n  Red\n}\nenum Shade {\n  Dark\n}\n");

  // From an imported file: what it imports (all of a config import, the named ones of an
  // import statement), not what its main schema imports.
  const RequestContext context = context_of(posts);
  ASSERT_TRUE(context.path.has_value());
  EXPECT_EQ(*context.path, posts);
  std::vector<std::string> names = imported_names(context);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Color", "Kind", "Tag"}));
  EXPECT_EQ(context.index.declarations.size(), 2u);

  // From the main schema: Post only, not what posts.korvel imports.
  EXPECT_EQ(imported_names(context_of(dir_ / "p/schema.korvel")),
            (std::vector<std::string>{"Post"}));
}

TEST_F(ProjectLookup, UnsavedBuffersSeeTheirOwnDeclarations) {
  const SharedDocument document =
      analyze_document("import { A } from \"a.korvel\"\nmodel B {\n  id Int @id\n}\n");
  const RequestContext context = build_request_context(server_, "untitled:Untitled-1", document);
  EXPECT_EQ(context.path, std::nullopt);
  EXPECT_TRUE(context.project.documents.empty());
  EXPECT_TRUE(context.index.imported_declarations.empty());
  EXPECT_EQ(context.index.declarations, document->index.declarations);
}

}  // namespace
}  // namespace korvel
