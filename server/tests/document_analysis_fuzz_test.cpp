// Mutated schema texts through the document analysis, the import-path rules and the project
// load: whatever the bytes, nothing crashes, the analysis keeps its text, and a project load
// ends with a graph whose files and imports agree with each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "analysis/schema_document.hpp"
#include "analysis/workspace.hpp"
#include "korvel_testing/property_run.hpp"
#include "temp_directory.hpp"

namespace korvel {
namespace {

using testing::TempDirectory;

// Pieces that steer the mutations towards the shapes the import readers look at.
const char* const kPieces[] = {
    "import", "{",       "}",   ",",  "\"",      "#",      "from", " ",        "\n",       "\r",
    "\r\n",   "/",       ".",   "..", ".korvel", "korvel", "A",    "\xC2\xA0", "\xE3\x80", "\xFF",
    "config", "imports", " = ", "[",  "]",       "model",  "enum", "@id",      "\\",       "\t",
};

// Every mutation starts from one of these three texts: a well-formed schema with two import
// statements and config imports, one with broken imports (an empty name between commas, a trailing
// comment, no spaces, a CR LF ending, an unclosed model), and one with an empty import list.
const char* const kSeeds[] = {
    "import { User, Post } from \"./models.korvel\"\n"
    "import { Color } from \"colors.korvel\"\n"
    "config {\n  imports = [\"extra.korvel\"]\n}\n"
    "model A {\n  id Integer @id\n}\n",
    "import { User, , Post } from \"./models.korvel\" # models\n"
    "import{A}from\"a.korvel\r\n"
    "model {\n",
    "import { } from \"schema.korvel\"\nenum Color {\n  Red\n}\n",
};

// Applies one to six random steps, each at a position from 0 to text.size() inclusive. Position
// text.size() appends on insert, and erase and substr clamp there, so no step can throw.
std::string mutate(std::string text, std::mt19937& random) {
  const int steps = std::uniform_int_distribution<int>(1, 6)(random);
  for (int step = 0; step < steps; ++step) {
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size())(random);
    switch (std::uniform_int_distribution<int>(0, 3)(random)) {
      case 0:
        text.insert(
            at,
            kPieces[std::uniform_int_distribution<std::size_t>(0, std::size(kPieces) - 1)(random)]);
        break;
      case 1:
        // Any byte from 0 to 255, NUL included, so the result need not be valid UTF-8.
        text.insert(at, 1, static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random)));
        break;
      case 2:
        // Removes 1 to 8 bytes; near the end it removes only what is left.
        text.erase(at, std::uniform_int_distribution<std::size_t>(1, 8)(random));
        break;
      default: {
        // Repeats up to 24 bytes in place. For "abc" with at = 1 and length 24, substr gives "bc"
        // and the text becomes "abcbc".
        const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 24)(random);
        text.insert(at, text.substr(at, length));
        break;
      }
    }
  }
  return text;
}

// Returns a fresh std::string, so mutate may change it without touching kSeeds.
std::string random_seed(std::mt19937& random) {
  return kSeeds[std::uniform_int_distribution<std::size_t>(0, std::size(kSeeds) - 1)(random)];
}

TEST(DocumentAnalysisFuzz, MutatedTextsKeepTheirTextAndLineReadImports) {
  // A fixed seed gives the same cases on every run; run.more() can end the loop before 3000
  // rounds.
  std::mt19937 random(20261214);
  testing::PropertyRun run;
  for (int round = 0; round < 3000 && run.more(); ++round) {
    run.check(mutate(random_seed(random), random), [](const std::string& text) {
      const SharedDocument document = analyze_document(text);
      ASSERT_EQ(document->text, text);
      // Only this direction is checked: a text holding "import" may still read no imports, for
      // example when the word is inside a comment.
      if (text.find("import") == std::string::npos) {
        EXPECT_TRUE(document->imports.empty());
      }
      for (const ImportReference& reference : document->imports) {
        EXPECT_EQ(reference.path.find('\n'), std::string::npos) << reference.path;
        for (const std::string& name : reference.names) {
          EXPECT_FALSE(name.empty()) << reference.path;
          // A name holding a comma or closing brace would mean the list was not split at its
          // separators or did not stop at its end.
          EXPECT_EQ(name.find_first_of(",}"), std::string::npos) << name;
        }
      }
    });
  }
}

TEST(DocumentAnalysisFuzz, MutatedProjectsLoadIntoAConsistentGraph) {
  const TempDirectory dir;
  // A directory with a schema file's extension, so an import can resolve to a path that is not a
  // file.
  dir.make_directory("sub/dir.korvel");
  const char* const files[] = {"schema.korvel", "models.korvel", "colors.korvel",
                               "sub/extra.korvel"};
  std::mt19937 random(4242);
  // One workspace serves every round, so its cache meets each file rewritten with new text under
  // the same path.
  Workspace workspace;
  testing::PropertyRun run;
  for (int round = 0; round < 300 && run.more(); ++round) {
    std::string written;
    for (const char* file : files) {
      // Each file gets a mutated seed plus one import of a random file of the list, which may be
      // the file itself.
      std::string text = mutate(random_seed(random), random);
      // Point some imports at the other files of the project, cycles included.
      text +=
          "import { A } from \"" +
          std::string(
              files[std::uniform_int_distribution<std::size_t>(0, std::size(files) - 1)(random)]) +
          "\"\n";
      dir.write(file, text);
      // The texts of all four files under "--- name" headers make the case that is shown when a
      // check fails.
      written += std::string("--- ") + file + "\n" + text + "\n";
    }
    // The workspace and its cache carry over from round to round, so a case runs once: it is
    // shown but not made smaller.
    run.check_case(written, [&] {
      const Project project = load_project(workspace, dir / "schema.korvel", {});
      // at() throws if the load left no entry for the root, which also fails the case.
      const PathSet& reached = workspace.project_roots.at(dir / "schema.korvel");
      for (const auto& [path, document] : project.documents) {
        EXPECT_TRUE(reached.contains(path)) << path;
        // Every loaded document needs an imports entry, even an empty one. Each resolved target
        // must be reached from the root, end in .korvel, and match a fresh resolve_import_path of
        // its raw path.
        ASSERT_TRUE(project.imports.contains(path)) << path;
        for (const ResolvedImport& import : project.imports.at(path)) {
          EXPECT_TRUE(reached.contains(import.resolved)) << path << " imports " << import.path;
          EXPECT_EQ(import.resolved.extension(), ".korvel") << path << " imports " << import.path;
          EXPECT_EQ(resolve_import_path(path, import.path), import.resolved)
              << path << " imports " << import.path;
        }
      }
    });
  }
}

}  // namespace
}  // namespace korvel
