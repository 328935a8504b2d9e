// The read-only queries over a parsed schema: model types, the config block and its imports,
// and the argument shapes of attributes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "korvel/parser.hpp"
#include "korvel/syntax_tree.hpp"
#include "tree_text.hpp"

namespace korvel {
namespace {

// A rejected text is reported with the formatted error, and an empty `Schema` is returned so the
// test goes on; callers that index items check `items.empty()` first.
Schema parsed(std::string_view text) {
  Result<Schema> schema = parse_schema_text(text);
  if (!schema) {
    ADD_FAILURE() << "rejected:\n" << text << "\n" << format_schema_error(schema.error());
    return Schema{};
  }
  return std::move(schema).value();
}

// The single block attribute of `model M { ... }` written with the given text, with the tree
// whose arena it views.
struct BlockAttribute {
  Schema schema;
  Attribute attribute;
};

BlockAttribute block_attribute(std::string_view text) {
  // The wrapping model has one field and no other attribute, so a text holding one block attribute
  // gives exactly one entry in `model.attributes`.
  BlockAttribute parsed_attribute{parsed("model M {\n  a Int\n  " + std::string(text) + "\n}"), {}};
  const Schema& schema = parsed_attribute.schema;
  // Empty items means the parse failed and was already reported; the attribute stays
  // default-built.
  if (schema.items.empty()) return parsed_attribute;
  const auto& model = std::get<ModelBlock>(schema.items[0]);
  if (model.attributes.size() != 1) {
    ADD_FAILURE() << "not one block attribute: " << text;
    return parsed_attribute;
  }
  parsed_attribute.attribute = model.attributes[0];
  return parsed_attribute;
}

using testing::describe;

// A field's type counts as a model only when it matches a model name of this schema exactly. The
// `?` and `[]` marks do not change the answer (`self`, `posts`). An enum type (`role`), a
// different case (`lower`) and a name declared nowhere (`imported`) all give false.
TEST(FieldTypeIsModel, OnlyModelsOfTheSchemaNamedExactly) {
  const Schema schema = parsed(
      "enum Role { Admin }\n"
      "model User {\n"
      "  id Int\n"
      "  role Role\n"
      "  self User?\n"
      "  posts Post[]\n"
      "  lower user\n"
      "  imported Account\n"
      "}\n"
      "model Post { id Int }\n");
  // Items are enum, `User`, `Post`, so index 1 is `User`.
  ASSERT_EQ(schema.items.size(), 3u);
  const TreeList<ModelField>& fields = std::get<ModelBlock>(schema.items[1]).fields;
  const std::vector<std::pair<std::string, bool>> expected = {
      {"id", false},   {"role", false},  {"self", true},
      {"posts", true}, {"lower", false}, {"imported", false},
  };
  ASSERT_EQ(fields.size(), expected.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(fields[i].name, expected[i].first);
    EXPECT_EQ(field_type_is_model(fields[i], schema), expected[i].second) << fields[i].name;
  }
}

TEST(ConfigQueries, OnlyTheFirstConfigBlockCounts) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::size_t> first_config;  // index among the items
    std::vector<std::string> imports;
  };
  const Case cases[] = {
      {"no config block", "model A { id Int }\nimport { B } from \"b.korvel\"", std::nullopt, {}},
      {"a config block after other items",
       "model A { id Int }\nconfig { imports = [\"a.korvel\", \"b.korvel\"] }",
       1,
       {"a.korvel", "b.korvel"}},
      {"the second block's imports are never returned",
       "config { provider = \"x\" }\nconfig { imports = [\"b.korvel\"] }",
       0,
       {}},
  };
  for (const Case& c : cases) {
    const Schema schema = parsed(c.text);
    // Compared by address, so the expected pointer must come from `config_of` on the same schema's
    // item.
    const ConfigBlock* expected =
        c.first_config ? config_of(schema.items[*c.first_config]) : nullptr;
    EXPECT_EQ(first_config_block(schema), expected) << c.name;
    std::vector<std::string> paths;
    // Paths come only from the first config block; a later block's imports are ignored, and no
    // config gives none.
    for (const ConfigImport& import : config_imports(schema)) paths.push_back(import.path);
    EXPECT_EQ(paths, c.imports) << c.name;
  }
}

// Only a single positional array argument whose elements are all bare values gives names. Numbers
// and booleans count as bare and come back as written ("-2.5"). An empty array gives an empty
// list, unlike nullopt. A string or call element, a nested array, a second argument, a named
// argument, a non-array, or no arguments gives nullopt.
TEST(IdentifierListArgument, OnlyASinglePositionalArrayOfBareWords) {
  struct Case {
    const char* attribute;
    std::optional<std::vector<std::string>> names;
  };
  const Case cases[] = {
      {"@@index([a, b])", std::vector<std::string>{"a", "b"}},
      {"@@index([])", std::vector<std::string>{}},
      {"@@index([1, -2.5, true])", std::vector<std::string>{"1", "-2.5", "true"}},
      {"@@index([a, \"b\"])", std::nullopt},
      {"@@index([a, f()])", std::nullopt},
      {"@@index([a, [b]])", std::nullopt},
      {"@@index([a], [b])", std::nullopt},
      {"@@index(fields: [a])", std::nullopt},
      {"@@index(a)", std::nullopt},
      {"@@index()", std::nullopt},
      {"@@index", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(identifier_list_argument(block_attribute(c.attribute).attribute), c.names)
        << c.attribute;
  }
}

// The first named argument with that exact name wins, whether written with `:` or `=`. Positional
// arguments and names inside a nested call are skipped, and the match is case-sensitive (`A` is
// not `a`).
TEST(NamedArgumentValue, FirstNamedArgumentOfThatName) {
  struct Case {
    const char* attribute;
    const char* name;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"@@x(a: 1, a: 2)", "a", "1"},
      {"@@x(b = \"s\", a = [c, d])", "a", "[c, d]"},
      {"@@x(b = \"s\", a = [c, d])", "b", "'s'"},
      {"@@x(a, 1, f(a: 2))", "a", std::nullopt},
      {"@@x(A: 1)", "a", std::nullopt},
      {"@@x(1, a: now())", "a", "now()"},
      {"@@x", "a", std::nullopt},
  };
  for (const Case& c : cases) {
    // The parsed schema is held in this local while the attribute reference and value pointer are
    // used, since both view its tree.
    const BlockAttribute parsed_attribute = block_attribute(c.attribute);
    const Attribute& attribute = parsed_attribute.attribute;
    const AttributeValue* value = named_argument_value(attribute, c.name);
    EXPECT_EQ(value ? std::optional<std::string>(describe(*value)) : std::nullopt, c.value)
        << c.attribute << " " << c.name;
  }
}

}  // namespace
}  // namespace korvel
