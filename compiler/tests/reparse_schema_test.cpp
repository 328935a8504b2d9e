// The parse of a changed text from the parse of the text before: wherever the change lets the
// other items stand, only the item it falls in is read again, and the result is the parse of the
// whole new text; other changes parse the whole text.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "korvel/parser.hpp"

namespace korvel {
namespace {

const std::string kSchema =
    "import { Shared } from \"./shared.korvel\"\n"
    "\n"
    "config {\n"
    "  database = postgresql\n"
    "  url = env(\"DATABASE_URL\")\n"
    "}\n"
    "\n"
    "enum Status {\n"
    "  Active\n"
    "  Banned\n"
    "}\n"
    "\n"
    "// The authors, with café in a comment\n"
    "model Author {\n"
    "  id      Integer @id @default(autoincrement())\n"
    "  name    String  @unique\n"
    "  email   String? @default(\"café@example.com\")\n"
    "  status  Status\n"
    "  posts   Post[]\n"
    "  @@indexes([name, email])\n"
    "}\n"
    "# between\n"
    "model Post {\n"
    "  id       Integer @id\n"
    "  author   Author? @relation(fields: [authorId], references: [id])\n"
    "  authorId Integer\n"
    "} model Tag { label String }\n"
    "\n"
    "model Last {\n"
    "  first String\n"
    "}\n"
    "\n"
    "config {\n"
    "  nested = { inner = [1, { deep = true }] }\n"
    "  imports = [\"./a.korvel\"]\n"
    "  custom_derives = [{ into = \"struct\", derive = \"D\", import = \"use d;\" }]\n"
    "  workspace {\n"
    "    one { path = \"x\" }\n"
    "  }\n"
    "}\n";

void expect_same_parse(const ParsedSchema& got, const ParsedSchema& expected) {
  ASSERT_EQ(got.tree.ok(), expected.tree.ok());
  if (expected.tree.ok()) {
    EXPECT_TRUE(got.tree.value() == expected.tree.value());
  } else {
    EXPECT_EQ(got.tree.error(), expected.tree.error());
  }
  EXPECT_EQ(got.extents, expected.extents);
}

struct Change {
  const char* name;
  std::string after;  // the change is made just after the first occurrence of this text
  std::size_t removed;
  std::string inserted;
  bool kept;  // whether the items of the parse before are taken over
};

TEST(ReparseSchema, ChangesThatKeepTheItemsOrParseTheWholeText) {
  const std::vector<Change> changes = {
      {"typing into a field name", "  name", 0, "s", true},
      {"typing an attribute", "  status  Status", 0, " @unique", true},
      {"a non-ASCII string typed into an attribute", "@default(\"caf", 0, "éé", true},
      {"typing into an enum value", "  Activ", 0, "e", true},
      {"typing into a config value", "  database = postgre", 0, "s", true},
      {"typing into an imported name", "import { Sha", 0, "x", true},
      {"typing into a comment between items", "// The authors", 0, "x", true},
      {"a comment typed between items", "}\n# between", 0, " # more", true},
      {"a field that does not parse", "  authorId Integer", 0, " %", false},
      {"a change that joins two lines", "  name    String  @unique", 1, "", true},
      {"a new line", "  name    String  @unique", 0, "\n", true},
      {"new lines between items", "# between\n", 0, "\n\n", true},
      {"the first byte of an item", "}\n\n", 0, "x", false},
      {"the closing brace of an item", "  first String\n", 1, "", false},
      {"a word between items", "}\n# between\n", 0, "oops ", false},
      {"a change on the line where the next item starts", "  authorId Integer\n}", 0, " ", false},
      // The item after would no longer keep the start of its line, so its column would change.
      {"a new line before an item that shared a line with the one before", "  authorId Integer\n}",
       0, "\n", false},
      {"a blank line deleted between items", "}\n", 1, "", true},
      {"the comment marker of a comment deleted", "Banned\n}\n\n", 1, "", false},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    std::string text = kSchema;
    const std::size_t at = text.find(change.after);
    ASSERT_NE(at, std::string::npos);
    text.replace(at + change.after.size(), change.removed, change.inserted);

    ParsedSchema before = parse_schema_text_with_extents(kSchema);
    ASSERT_TRUE(before.tree.ok());
    // The tree's arena lives on only in a tree that took over its items.
    const std::weak_ptr<TreeArena> arena = before.tree->arenas.front();
    const ParsedSchema after = reparse_schema_text(text, kSchema, std::move(before));
    expect_same_parse(after, parse_schema_text_with_extents(text));
    EXPECT_EQ(!arena.expired(), change.kept);
  }
}

// Random changes, each parsed from the parse of the text before, which may itself have been
// made from an earlier one.
TEST(ReparseSchema, RandomChangesGiveTheParseOfTheWholeText) {
  const std::vector<std::string> pieces = {"a", "Z", "_", "1", " ", "  ",    "\n",     "{",   "}",
                                           "(", ")", "[", "]", "@", "@@",    "\"",     "#",   "//",
                                           "=", ":", ",", "?", "é", "model", "String", "@id", "\r"};
  std::mt19937 random(20261215);
  std::string text = kSchema;
  ParsedSchema parsed = parse_schema_text_with_extents(text);
  int kept = 0;
  constexpr int kChanges = 20000;
  for (int i = 0; i < kChanges; ++i) {
    std::string next = text;
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, next.size())(random);
    const std::size_t removed = std::min<std::size_t>(
        next.size() - at, std::uniform_int_distribution<std::size_t>(0, 2)(random));
    std::string inserted;
    const int count = std::uniform_int_distribution<int>(0, 1)(random);
    for (int k = 0; k < count; ++k) {
      inserted += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    }
    next.replace(at, removed, inserted);
    // Now and then the text goes back to the schema, which parses, so most changes are made to
    // a text that parses.
    if (i % 8 == 7) next = kSchema;

    std::weak_ptr<TreeArena> arena;
    if (parsed.tree.ok() && !parsed.tree->arenas.empty()) arena = parsed.tree->arenas.front();
    ParsedSchema updated = reparse_schema_text(next, text, std::move(parsed));
    const ParsedSchema whole = parse_schema_text_with_extents(next);
    SCOPED_TRACE("change " + std::to_string(i) + " at " + std::to_string(at) + " of " +
                 std::to_string(removed) + " bytes by \"" + inserted + "\" in:\n" + text);
    expect_same_parse(updated, whole);
    if (HasFailure()) return;
    kept += arena.expired() ? 0 : 1;
    parsed = std::move(updated);
    text = std::move(next);
  }
  // The changes that keep the items must be common enough for this test to say something.
  EXPECT_GT(kept, kChanges / 10);
}

}  // namespace
}  // namespace korvel
