// The index of a changed text built from the index of the text before: wherever the change lets
// the rest stand, the result is the index built from scratch, and the changes that move what
// lies around them are built from scratch instead.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "analysis/document_index.hpp"
#include "printers.hpp"
#include "random_change.hpp"

namespace korvel {
namespace {

const std::string kSchema =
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
    "  email   String? @default(\"none@example.com\")\n"
    "  status  Status\n"
    "  posts   Post[]\n"
    "  @@indexes([name, email])\n"
    "}\n"
    "\n"
    "model Post {\n"
    "  id       Integer @id\n"
    "  author   Author? @relation(fields: [authorId], references: [id])\n"
    "  authorId Integer\n"
    "} model Tag { label String }\n"
    "\n"
    "model Open {\n"
    "  first String\n";

struct Change {
  const char* name;
  std::string after;  // the change is made just after the first occurrence of this text
  std::size_t removed;
  std::string inserted;
  bool kept;  // whether the index is built from the one before
  std::string before = kSchema;
};

std::string apply(const Change& change) {
  std::string text = change.before;
  const std::size_t at = text.find(change.after);
  EXPECT_NE(at, std::string::npos) << change.name;
  text.replace(at + change.after.size(), change.removed, change.inserted);
  return text;
}

TEST(DocumentIndexUpdate, ChangesThatKeepOrRebuild) {
  const std::vector<Change> changes = {
      {"typing into a comment between declarations", "The authors", 0, "x", true},
      {"a brace typed into a comment", "The authors", 0, "{", true},
      {"typing into a field name", "  name", 0, "s", true},
      {"deleting from a field type", "  email   Str", 1, "", true},
      {"typing an attribute after a field type", "  status  Status", 0, " @unique", true},
      {"a closed call typed into an attribute", "@default(", 0, "now()", true},
      {"a non-ASCII name typed into a field", "  posts   ", 0, "é", true},
      {"typing into an enum value", "  Activ", 0, "e", true},
      {"typing into a config key", "  data", 0, "x", true},
      {"balanced braces typed into a model body", "  authorId Integer", 0, " { }", true},
      {"a keyword typed into a model body", "  authorId Integer", 0, " model", true},
      {"an unclosed parenthesis", "@default(", 0, "(", false},
      {"a closing brace inside a body", "  name    String", 0, " }", false},
      {"an unclosed string", "  name    String", 0, " \"", false},
      // The declarations after one that changes the number of lines are read again.
      {"a new line", "  name    String  @unique", 0, "\n", true},
      {"a line joined to the next", "  name    String  @unique", 1, "", true},
      {"a new line before a declaration that shared a line with the one before",
       "  authorId Integer\n}", 0, "\n", true},
      {"a keyword typed between declarations", "Status {\n  Active\n  Banned\n}\n", 0, "model",
       false},
      {"the keyword of a declaration changed", "model Autho", 0, "x", false},
      {"the name of a declaration changed", "enum Statu", 0, "x", false},
      {"a change on the line where the next declaration starts", "  authorId Integer\n} model", 0,
       "x", false},
      {"typing at the end of an unclosed block", "  first String", 0, "x", false},
      {"the opening brace of a body deleted", "model Post ", 1, "", false},
      {"a word typed after the last token of an unclosed block", "  first String\n\n\n\n", 0,
       "word", false, kSchema + "\n\n\n"},
      // A broken character is cut as single bytes, which the bytes after it decide.
      {"a broken character completed after its token", "x \xF0\x9F\x98", 0, "\x80", true,
       "model A {\n  x \xF0\x9F\x98 y\n}\n"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    const DocumentIndex before = build_document_index(change.before);
    const std::string text = apply(change);
    const std::optional<DocumentIndex> updated = update_document_index(before, text);
    EXPECT_EQ(updated.has_value(), change.kept);
    if (updated) {
      EXPECT_TRUE(*updated == build_document_index(text));
    }
  }
}

// Random changes, each made to the text of the one before and indexed from its index, which may
// itself have been built from an earlier one, as the server keeps them.
// An index read again in one body holds the records of the whole text and those of the body's
// latest reading: the records of the readings before are let go, so that typing on in one model
// does not keep a copy of its records for every keystroke.
TEST(DocumentIndexUpdate, TypingInOneBodyHoldsOnlyTheRecordsStillViewed) {
  std::vector<std::unique_ptr<std::string>> texts;
  texts.push_back(std::make_unique<std::string>(kSchema));
  std::vector<std::unique_ptr<DocumentIndex>> indexes;
  indexes.push_back(std::make_unique<DocumentIndex>(build_document_index(*texts.back())));
  ASSERT_EQ(indexes.back()->records.list.size(), 1u);
  const std::shared_ptr<const IndexRecords> whole = indexes.back()->records.list.front();
  std::size_t cursor = kSchema.find("  name    String") + 6;
  for (int i = 0; i < 40; ++i) {
    auto text = std::make_unique<std::string>(*texts.back());
    text->insert(cursor++, 1, 'x');
    std::optional<DocumentIndex> updated = update_document_index(*indexes.back(), *text);
    ASSERT_TRUE(updated) << i;
    ASSERT_TRUE(*updated == build_document_index(*text)) << i;
    ASSERT_EQ(updated->records.list.size(), 2u) << i;
    EXPECT_EQ(updated->records.list.front(), whole);
    texts.push_back(std::move(text));
    indexes.push_back(std::make_unique<DocumentIndex>(std::move(*updated)));
  }
  // Only the last reading of the body is still held: the others went with their indexes.
  const std::weak_ptr<const IndexRecords> last = indexes.back()->records.list.back();
  const std::weak_ptr<const IndexRecords> before = indexes[indexes.size() - 2]->records.list.back();
  indexes.erase(indexes.begin(), indexes.end() - 1);
  EXPECT_FALSE(last.expired());
  EXPECT_TRUE(before.expired());
}

TEST(DocumentIndexUpdate, RandomChangesGiveTheIndexBuiltFromScratch) {
  const std::vector<std::string> pieces = {"a",
                                           "Z",
                                           "_",
                                           "1",
                                           " ",
                                           "  ",
                                           "\n",
                                           "{",
                                           "}",
                                           "(",
                                           ")",
                                           "[",
                                           "]",
                                           "@",
                                           "@@",
                                           "\"",
                                           "\\",
                                           "#",
                                           "//",
                                           "=",
                                           ":",
                                           ",",
                                           "?",
                                           "é",
                                           "\xF0\x9F\x98\x80",
                                           "model",
                                           "enum",
                                           "config",
                                           "model X {",
                                           "}",
                                           "@default(now())",
                                           "-1.5",
                                           "\r"};
  std::mt19937 random(20261215);
  auto text = std::make_unique<std::string>(kSchema);
  auto index = std::make_unique<DocumentIndex>(build_document_index(*text));
  int kept = 0;
  constexpr int kChanges = 20000;
  for (int i = 0; i < kChanges; ++i) {
    auto next = std::make_unique<std::string>(*text);
    const testing::RandomChange change = testing::random_change(random, *next, pieces, 3);
    change.apply(*next);
    // Now and then the text goes back to the schema, so that the changes keep falling into
    // declarations as well as into what is left of them.
    if (i % 50 == 49) *next = kSchema;

    const DocumentIndex fresh = build_document_index(*next);
    std::optional<DocumentIndex> updated = update_document_index(*index, *next);
    if (updated) {
      ++kept;
      ASSERT_TRUE(*updated == fresh) << i << ": " << change.describe(*text);
    }
    auto next_index = std::make_unique<DocumentIndex>(updated ? std::move(*updated)
                                                              : build_document_index(*next));
    index = std::move(next_index);
    text = std::move(next);
  }
  // The changes that keep the rest must be common enough for this test to say something.
  EXPECT_GT(kept, kChanges / 5);
}

}  // namespace
}  // namespace korvel
