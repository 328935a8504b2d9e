// A change of white space and comments alone: the analysis of the changed text says so only when
// its tokens and its tree say what those of the text before said, and the diagnostics of the text
// before, moved, are then those of the new text.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "analysis/schema_document.hpp"
#include "diagnostics/document_diagnostics.hpp"
#include "printers.hpp"
#include "random_change.hpp"

namespace korvel {
namespace {

// A main schema with diagnostics all through it, and characters of two UTF-16 units in comments
// before some of them on their lines.
const std::string kSchema =
    "config {\n"
    "  database = postgresql\n"
    "  url = \"plain\"\n"
    "}\n"
    "\n"
    "enum Status {\n"
    "  Active\n"
    "  Active\n"
    "}\n"
    "\n"
    "// The authors, with café and 𝄞 in a comment\n"
    "model Author {\n"
    "  id      Integer @id @default(autoincrement())\n"
    "  name    Strin   @unique\n"
    "  status  Status\n"
    "  posts   Post[]\n"
    "  posts   Post[]\n"
    "}\n"
    "# 𝄞\n"
    "model Post {\n"
    "  id       Integer @id\n"
    "  author   Author? @relation(fields: [authorId], references: [id])\n"
    "  editor   Author? @relation(fields: [editorId], references: [id])\n"
    "  authorId Integer\n"
    "} model Status { label Strang }\n";

struct Analysed {
  std::string text;
  AnalyzedDocument analyzed;
  std::vector<Diagnostic> diagnostics;
};

Analysed analyse(std::string text, const Analysed* before) {
  AnalyzedDocument analyzed =
      before != nullptr
          ? analyze_document_and_tree(text, before->analyzed.document, before->analyzed.parsed)
          : analyze_document_and_tree(text);
  std::vector<Diagnostic> diagnostics = compute_document_diagnostics(
      analyzed.document->text, analyzed.document->index, analyzed.parsed.tree, true);
  return Analysed{std::move(text), std::move(analyzed), std::move(diagnostics)};
}

TEST(SpaceChange, OnlyWhiteSpaceAndCommentsChangedMoveTheDiagnostics) {
  struct Change {
    const char* name;
    std::string after;  // the change is made just after the first occurrence of this text
    std::size_t removed;
    std::string inserted;
    bool space;  // whether the analysis finds a change of white space and comments alone
  };
  const std::vector<Change> changes = {
      {"typing into a comment between blocks", "café and 𝄞", 0, " x", true},
      {"a comment typed at the end of a field", "  status  Status", 0, " // which", true},
      {"spaces typed before a wrong type", "  name    ", 0, "  ", true},
      {"a new line inside a model", "  posts   Post[]\n", 0, "\n", true},
      {"a blank line deleted between blocks", "}\n", 1, "", true},
      {"a line break joining two fields", "@default(autoincrement())", 1, " ", true},
      {"a character of two units typed before a type on its line", "  name ", 0, "#𝄞\n", true},
      {"a comment at the end of the text", "label Strang }\n", 0, "// end", true},
      {"a letter typed into a name", "  name    Strin", 0, "g", false},
      {"a space typed between two tokens that touched", "  posts   Post", 0, " ", false},
      {"the space between two tokens deleted", "@id", 1, "", false},
      {"a comment marker typed before a field", "  authorId Integer\n", 0, "//", false},
      // The index reads a comment to the line feed, the grammar to the carriage return.
      {"a carriage return in a comment before a word", "// The authors,", 0, "\r", false},
      {"a syntax error typed in a comment's place", "# 𝄞", 0, "\n%", false},
  };
  const Analysed before = analyse(kSchema, nullptr);
  ASSERT_TRUE(before.analyzed.parsed.tree.ok());
  ASSERT_GE(before.diagnostics.size(), 5u);
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    std::string text = kSchema;
    const std::size_t at = text.find(change.after);
    ASSERT_NE(at, std::string::npos);
    text.replace(at + change.after.size(), change.removed, change.inserted);
    const Analysed after = analyse(text, &before);
    ASSERT_EQ(after.analyzed.space_change.has_value(), change.space);
    if (!change.space) continue;
    const std::optional<std::vector<Diagnostic>> moved =
        move_diagnostics(before.diagnostics, *after.analyzed.space_change);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(*moved, after.diagnostics);
  }
}

TEST(SpaceChange, ARangeThatEndsInTheChangedSpaceIsNotMoved) {
  Diagnostic diagnostic;
  diagnostic.range = Range{Position{1, 2}, Position{3, 4}};
  const SpaceChange change{Position{3, 1}, Position{3, 6}, Position{4, 0}};
  EXPECT_EQ(move_diagnostics({diagnostic}, change), std::nullopt);
  // At the space's start a range stays; from its end on it moves with the text after it.
  diagnostic.range = Range{Position{3, 1}, Position{3, 8}};
  ASSERT_TRUE(move_diagnostics({diagnostic}, change).has_value());
  EXPECT_EQ(move_diagnostics({diagnostic}, change)->front().range,
            (Range{Position{3, 1}, Position{4, 2}}));
}

// Random changes, most of them to white space and comments, each analysed from the analysis of
// the text before: wherever the diagnostics before are moved, they equal the new text's own.
TEST(SpaceChange, RandomChangesMoveTheDiagnosticsOfTheTextBefore) {
  const std::vector<std::string> pieces = {" ", " ",   "  ", "\n",   "\n",  "\t", "// c",
                                           "#", "é",   "𝄞",  "\r\n", "\r",  "/",  "}",
                                           "a", "@id", "\"", "{",    "\n\n"};
  std::mt19937 random(20261215);
  Analysed current = analyse(kSchema, nullptr);
  int moved_count = 0;
  constexpr int kChanges = 6000;
  for (int i = 0; i < kChanges; ++i) {
    std::string next = current.text;
    const testing::RandomChange change = testing::random_change(random, next, pieces, 2);
    change.apply(next);

    Analysed after = analyse(next, &current);
    if (after.analyzed.space_change) {
      const std::optional<std::vector<Diagnostic>> moved =
          move_diagnostics(current.diagnostics, *after.analyzed.space_change);
      if (moved) {
        SCOPED_TRACE(std::to_string(i) + ": " + change.describe(current.text));
        ASSERT_EQ(*moved, after.diagnostics);
        ++moved_count;
      }
    }
    // Changes go on from a text that parses: only its diagnostics can be moved.
    if (after.analyzed.parsed.tree.ok()) current = std::move(after);
  }
  // The moves must be common enough for this test to say something.
  EXPECT_GT(moved_count, kChanges / 10);
}

}  // namespace
}  // namespace korvel
