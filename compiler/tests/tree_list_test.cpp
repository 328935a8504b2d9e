// The arena that a parsed tree's lists live in, and the lifetime of those lists when trees are
// copied, moved and replaced.
#include "korvel/tree_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "korvel/parser.hpp"
#include "schema_printers.hpp"

namespace korvel {
namespace {

TEST(TreeArena, HandsOutAlignedSeparateMemoryAcrossBlocks) {
  struct Request {
    std::size_t bytes;
    std::size_t alignment;
  };
  struct Case {
    const char* name;
    std::size_t first_block;
    std::vector<Request> requests;
  };
  const Case cases[] = {
      {"mixed alignments in one block", 4096, {{1, 1}, {8, 8}, {3, 1}, {16, 16}, {24, 8}}},
      {"requests that fill blocks exactly", 4096, {{4096, 16}, {4096, 16}, {8, 8}}},
      {"a request larger than any block", 0, {{8, 8}, {TreeArena::kMaxBlock + 24, 8}, {8, 8}}},
      {"many small requests over several blocks", 0, std::vector<Request>(3000, {40, 8})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TreeArena arena(c.first_block);
    std::vector<std::pair<std::uintptr_t, std::size_t>> given;
    for (const Request& request : c.requests) {
      void* memory = arena.allocate(request.bytes, request.alignment);
      ASSERT_NE(memory, nullptr);
      const auto at = reinterpret_cast<std::uintptr_t>(memory);
      EXPECT_EQ(at % request.alignment, 0u);
      std::memset(memory, 0xA5, request.bytes);  // every byte handed out may be written
      given.emplace_back(at, request.bytes);
    }
    std::sort(given.begin(), given.end());
    for (std::size_t i = 1; i < given.size(); ++i) {
      EXPECT_LE(given[i - 1].first + given[i - 1].second, given[i].first);
    }
  }
}

const ModelBlock& first_model(const Schema& schema) {
  for (const SchemaItem& item : schema.items) {
    if (const auto* model = std::get_if<ModelBlock>(&item)) return *model;
  }
  throw std::logic_error("no model");
}

Schema parsed(std::string_view text) {
  Result<Schema> schema = parse_schema_text(text);
  if (!schema.ok()) throw std::logic_error(schema.error().message);
  return std::move(schema).value();
}

// Each case ends with a tree whose first model reads `@relation(fields: [a, b])` on field
// `r`, built from parsed trees that are gone or replaced by then.
TEST(TreeArena, ParsedListsLiveAsLongAsTheirTree) {
  constexpr std::string_view kText =
      "model M {\n  id Int @id\n  r R @relation(fields: [a, b], references: [x, y])\n}\n";
  constexpr std::string_view kOther = "model O {\n  f Int @default(autoincrement())\n}\n";
  struct Case {
    const char* name;
    std::function<Schema()> build;
  };
  const Case cases[] = {
      {"the parsed tree, moved", [&] { return parsed(kText); }},
      {"a copy, the parsed tree gone",
       [&] {
         const Schema original = parsed(kText);
         return Schema(original);
       }},
      {"moved over another parsed tree",
       [&] {
         Schema target = parsed(kOther);
         target = parsed(kText);
         return target;
       }},
      {"copied over another parsed tree",
       [&] {
         Schema target = parsed(kOther);
         const Schema source = parsed(kText);
         target = source;
         return target;
       }},
      {"a model moved out of its tree into one that takes its arenas and file names",
       [&] {
         Schema source = parsed(kText);
         Schema target;
         target.arenas = source.arenas;
         target.file_names = source.file_names;
         target.items.push_back(std::move(source.items.front()));
         return target;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Schema schema = c.build();
    const ModelBlock& model = first_model(schema);
    ASSERT_EQ(model.fields.size(), 2u);
    EXPECT_FALSE(schema.arenas.empty());
    ASSERT_EQ(model.fields[1].attributes.size(), 1u);
    const Attribute& relation = model.fields[1].attributes[0];
    EXPECT_EQ(relation.name, "relation");
    ASSERT_EQ(relation.arguments.size(), 2u);
    const AttributeValue& fields = relation.arguments[0].value;
    ASSERT_EQ(fields.array.size(), 2u);
    EXPECT_EQ(fields.array[0].text, "a");
    EXPECT_EQ(fields.array[1].text, "b");
    EXPECT_EQ(schema, parsed(kText));
  }
}

// A text is kept in place up to the limit and in the arena beyond; either way it reads back as
// written and compares by its bytes.
TEST(TreeArena, TextsReadBackAsWritten) {
  TreeArena arena(0);
  const std::string cases[] = {"",
                               "a",
                               "Author12345",
                               std::string(TreeText::kInPlace, 'x'),
                               std::string(TreeText::kInPlace + 1, 'x'),
                               "none@example.com and more",
                               std::string("nul\0inside", 11),
                               std::string(5000, 'z')};
  std::vector<TreeText> texts;
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.size());
    const TreeText kept(arena, text);
    EXPECT_EQ(kept.view(), text);
    EXPECT_EQ(kept.size(), text.size());
    EXPECT_EQ(kept.empty(), text.empty());
    texts.push_back(kept);
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (std::size_t k = 0; k < texts.size(); ++k) {
      EXPECT_EQ(texts[i] == texts[k], cases[i] == cases[k]) << i << " " << k;
      EXPECT_EQ(texts[i] < texts[k], cases[i] < cases[k]) << i << " " << k;
    }
  }
}

// A copy of a tree takes its own arena: what is done to one, such as a reparse moving the spans
// of the tree it is given, leaves the other as it was.
TEST(TreeArena, ACopySharesNothingWithItsOriginal) {
  constexpr std::string_view kText =
      "enum E {\n  A\n}\nmodel M {\n  id Int @id\n  r R @relation(fields: [a], references: "
      "[x])\n}\nimport { A } from \"a.korvel\"\nconfig {\n  database = sqlite\n}\n";
  ParsedSchema original = parse_schema_text_with_extents(kText);
  ParsedSchema copy = original;
  std::string changed(kText);
  changed.insert(changed.find("  r R"), "\n\n");
  const ParsedSchema reparsed = reparse_schema_text(changed, kText, std::move(copy));
  ASSERT_TRUE(reparsed.tree.ok());
  EXPECT_EQ(reparsed.tree.value(), parsed(changed));
  EXPECT_EQ(original.tree.value(), parsed(kText));
  EXPECT_EQ(first_model(original.tree.value()).fields[1].span.line, 6u);
}

// What the arena builds that owns memory of its own is destroyed with the arena, last built
// first; what owns nothing is not tracked.
TEST(TreeArena, DestroysTheNodesItBuiltThatOwnMemory) {
  struct Noted {
    Noted(std::vector<int>* destroyed, int number) : destroyed(destroyed), number(number) {}
    ~Noted() { destroyed->push_back(number); }
    std::vector<int>* destroyed;
    int number;
  };
  std::vector<int> destroyed;
  {
    TreeArena arena(0);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(arena.make<Noted>(&destroyed, i)->number, i);
      EXPECT_EQ(*arena.make<std::string>(300, 'x'), std::string(300, 'x'));
      EXPECT_EQ(arena.make<Span>()->line, 0u);
    }
    EXPECT_TRUE(destroyed.empty());
  }
  EXPECT_EQ(destroyed, (std::vector<int>{2, 1, 0}));
}

// A list grows in its arena past the room it was given, keeping the records it had.
TEST(TreeArena, ListsGrowPastTheirRoom) {
  for (const std::size_t room : {0u, 1u, 3u}) {
    SCOPED_TRACE(room);
    TreeArena arena(0);
    TreeList<std::string_view> list(arena, room);
    std::vector<std::string> expected;
    for (int i = 0; i < 100; ++i) {
      expected.push_back("name" + std::to_string(i));
      list.emplace_back(arena) = arena.keep(expected.back());
    }
    ASSERT_EQ(list.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(list[i], expected[i]);
  }
}

}  // namespace
}  // namespace korvel
