// The parse of a changed text from the parse of the text before: wherever the change lets the
// other items stand, only the item it falls in is read again, and the result is the parse of the
// whole new text; other changes parse the whole text.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "korvel/parser.hpp"
#include "schema_printers.hpp"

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

// The tree with every span cleared: what the items say, not where they stand.
void clear(Span& span) {
  span = Span{};
}
void clear(std::vector<ConfigEntry>& entries);
void clear(ConfigValue& value) {
  for (ConfigValue& element : value.array) clear(element);
  clear(value.object);
}
void clear(std::vector<ConfigEntry>& entries) {
  for (ConfigEntry& entry : entries) {
    clear(entry.span);
    clear(entry.value);
  }
}
void clear(TreeList<Attribute>& attributes) {
  for (Attribute& attribute : attributes) clear(attribute.span);
}
Schema without_spans(const Schema& tree) {
  Schema copy = tree;
  for (SchemaItem& item : copy.items) {
    std::visit([](auto& block) { clear(unboxed(block).span); }, item);
    if (ConfigBlock* config = config_of(item)) {
      clear(config->entries);
      for (WorkspaceEntry& workspace : config->workspaces) {
        clear(workspace.span);
        clear(workspace.entries);
      }
      for (CustomDerive& derive : config->custom_derives) clear(derive.span);
      for (ConfigImport& import : config->imports) clear(import.span);
    } else if (auto* model = std::get_if<ModelBlock>(&item)) {
      for (ModelField& field : model->fields) {
        clear(field.span);
        clear(field.attributes);
      }
      clear(model->attributes);
    }
  }
  return copy;
}

struct Change {
  const char* name;
  std::string after;  // the change is made just after the first occurrence of this text
  std::size_t removed;
  std::string inserted;
  bool kept;        // whether the items of the parse before are taken over
  bool moved_only;  // whether the items say what they said before
};

TEST(ReparseSchema, ChangesThatKeepTheItemsOrParseTheWholeText) {
  const std::vector<Change> changes = {
      {"typing into a field name", "  name", 0, "s", true, false},
      {"typing an attribute", "  status  Status", 0, " @unique", true, false},
      {"a non-ASCII string typed into an attribute", "@default(\"caf", 0, "éé", true, false},
      {"typing into an enum value", "  Activ", 0, "e", true, false},
      {"typing into a config value", "  database = postgre", 0, "s", true, false},
      {"typing into an imported name", "import { Sha", 0, "x", true, false},
      {"typing into a comment between items", "// The authors", 0, "x", true, true},
      {"a comment typed between items", "}\n# between", 0, " # more", true, true},
      {"a comment typed inside a model", "  posts   Post[]", 0, " // the posts", true, true},
      {"a string made longer by a space", "@default(\"caf", 0, " ", true, false},
      {"a field that does not parse", "  authorId Integer", 0, " %", false, false},
      {"a change that joins two lines", "  name    String  @unique", 1, "", true, true},
      {"a new line", "  name    String  @unique", 0, "\n", true, true},
      // The attribute stands on the next line and in another column.
      {"an attribute moved to a line of its own", "  name    String", 2, "\n      ", true, true},
      {"spaces typed before the attributes of a field", "  email   String?", 0, "   ", true, true},
      {"new lines between items", "# between\n", 0, "\n\n", true, true},
      {"the first byte of an item", "}\n\n", 0, "x", false, false},
      {"the closing brace of an item", "  first String\n", 1, "", false, false},
      {"a word between items", "}\n# between\n", 0, "oops ", false, false},
      {"a change on the line where the next item starts", "  authorId Integer\n}", 0, " ", false,
       false},
      // The item after would no longer keep the start of its line, so its column would change.
      {"a new line before an item that shared a line with the one before", "  authorId Integer\n}",
       0, "\n", false, false},
      {"a blank line deleted between items", "}\n", 1, "", true, true},
      {"the comment marker of a comment deleted", "Banned\n}\n\n", 1, "", false, false},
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
    EXPECT_EQ(after.moved_only, change.moved_only);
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
  int moved_only = 0;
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
    // Items that say what they said before: the old text's tree, but for the spans.
    if (updated.moved_only) {
      EXPECT_TRUE(without_spans(whole.tree.value()) ==
                  without_spans(parse_schema_text_with_extents(text).tree.value()));
      ++moved_only;
    }
    if (HasFailure()) return;
    kept += arena.expired() ? 0 : 1;
    parsed = std::move(updated);
    text = std::move(next);
  }
  // The changes that keep the items must be common enough for this test to say something.
  EXPECT_GT(kept, kChanges / 10);
  EXPECT_GT(moved_only, kChanges / 50);
}

// Each item read again takes an arena of its own, and the one it replaces stays in the tree's;
// typing on in one model reads the whole text now and then, so the arenas stay bounded.
TEST(ReparseSchema, TypingOnInOneItemKeepsTheTreeBounded) {
  std::string text = kSchema;
  ParsedSchema parsed = parse_schema_text_with_extents(text);
  std::size_t most_arenas = 0;
  int whole = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string next = text;
    // A letter typed at the end of a field's name, then taken back.
    const std::size_t at = next.find("  first") + 7;
    if (i % 2 == 0) {
      next.insert(at, "x");
    } else {
      next.erase(at, 1);
    }
    std::weak_ptr<TreeArena> first = parsed.tree->arenas.front();
    parsed = reparse_schema_text(next, text, std::move(parsed));
    text = std::move(next);
    ASSERT_TRUE(parsed.tree.ok());
    whole += first.expired() ? 1 : 0;
    most_arenas = std::max(most_arenas, parsed.tree->arenas.size());
  }
  expect_same_parse(parsed, parse_schema_text_with_extents(text));
  EXPECT_GT(whole, 0);
  EXPECT_LT(whole, 30);
  EXPECT_LE(most_arenas, 300u);
}

}  // namespace
}  // namespace korvel
