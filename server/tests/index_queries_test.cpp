// Lookups over a document's index. Fixtures mark the cursor with `^` and expected ranges with
// `<` and `>`; the markers are removed before indexing.
#include "analysis/index_queries.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "index_fixture.hpp"
#include "marked_source.hpp"
#include "printers.hpp"

namespace korvel {
namespace {

using testing::format_range;

using testing::MarkedSource;
using testing::parse_marked;

// Renders a symbol as its kind and qualified name, or `none` when the lookup found nothing.
std::string describe(const std::optional<IndexSymbol>& symbol) {
  if (!symbol) {
    return "none";
  }
  if (const auto* type = std::get_if<IndexSymbol::Type>(&symbol->kind)) {
    return "Type " + type->name;
  }
  if (const auto* field = std::get_if<IndexSymbol::Field>(&symbol->kind)) {
    return "Field " + field->model + "." + field->field;
  }
  // Enum values are the remaining alternative, so std::get is reached only after the other two
  // kinds were ruled out.
  const auto& value = std::get<IndexSymbol::EnumValue>(symbol->kind);
  return "EnumValue " + value.enum_name + "." + value.value;
}

// The index of a marked text, with the declarations of `imported` made visible.
DocumentIndex index_of(const MarkedSource& marked, const std::string& imported = "") {
  // Only the declarations of the separately indexed imported text are carried over. The tokens and
  // positions stay those of the marked text.
  return with_imported_declarations(build_document_index(marked.text),
                                    copy_declarations(build_document_index(imported)));
}

// Joins formatted ranges with single spaces. Found and marked ranges use the same form, so whole
// lists compare as strings.
std::string describe(const std::vector<Range>& ranges) {
  std::string text;
  for (const Range& range : ranges) {
    text += (text.empty() ? "" : " ") + format_range(range);
  }
  return text;
}

struct QueryCase {
  const char* name;
  const char* text;  // with markers
  const char* expected;
  // Empty by default, so only the cases that need imported declarations name them.
  const char* imported = "";
};

TEST(TokenAtPosition, FindsIdentifiersAndStringsFromFirstCharacterToOnePastTheLast) {
  // Ranges are half-open: a token holds its first character through its last, and the position one
  // past the last belongs to none. A string token drops its quotes but keeps its escapes. An
  // unclosed string runs to the end of the text, yet its end position is not held.
  const QueryCase cases[] = {
      {"first character", "model ^User {}", "User 0:6-10"},
      {"last character", "model Use^r {}", "User 0:6-10"},
      {"one past the last character", "model User^ {}", "none"},
      {"one past the last, directly before punctuation", "model User^{}", "none"},
      {"punctuation is no token here", "model User ^{}", "none"},
      {"numbers are no token here", "x ^12", "none"},
      {"a string loses its quotes, not its escapes", "x = ^\"a\\\"b\"", "a\\\"b 0:4-10"},
      {"a position inside a string across lines", "x = \"a\nb^c\"", "a\nbc 0:4-1:3"},
      {"an unclosed string", "x = \"a^b", "ab 0:4-7"},
      {"the end of an unclosed string", "x = \"ab^", "none"},
      {"after astral characters", "\"\xF0\x9F\x98\x80\" ^id", "id 0:5-7"},
      {"the end of the text", "model^", "none"},
      {"in a comment", "# model ^User", "none"},
  };
  for (const QueryCase& c : cases) {
    const MarkedSource marked = parse_marked(c.text);
    // Each case is indexed without imported declarations, since only tokens are asked for.
    const auto token = token_at_position(index_of(marked), marked.cursor);
    EXPECT_EQ(token ? std::string(token->text) + " " + format_range(token->range) : "none",
              c.expected)
        << c.name;
  }
}

// Positions that no marker can stand for: inside a surrogate pair, past the end of a line or past
// the last line. A position is held by a token whose range holds it, characters or not.
TEST(TokenAtPosition, PositionsBetweenCharactersAndPastTheLines) {
  // Explicit positions replace the `^` marker here, for places that no marker can stand for.
  struct PositionCase {
    const char* name;
    const char* text;
    Position position;
    const char* expected;
  };
  const PositionCase cases[] = {
      {"inside a surrogate pair in a string",
       "x \"\xF0\x9F\x98\x80y\"",
       {0, 4},
       "\xF0\x9F\x98\x80y 0:2-7"},
      {"inside a surrogate pair of punctuation", "\xF0\x9F\x98\x80id", {0, 1}, "none"},
      {"after that pair", "\xF0\x9F\x98\x80id", {0, 3}, "id 0:2-4"},
      {"past the end of a line inside a string across lines",
       "x = \"ab\ncd\" y",
       {0, 40},
       "ab\ncd 0:4-1:3"},
      {"past the end of a line after an identifier", "abc\r\nd", {0, 40}, "none"},
      {"on the CR after an identifier", "abc\r\nd", {0, 3}, "none"},
      {"past the last line", "abc\n", {5, 0}, "none"},
      {"past the end of a text without a line feed inside an unclosed string",
       "x \"ab",
       {0, 9},
       "none"},
  };
  for (const PositionCase& c : cases) {
    // No imports are needed, so the raw text is indexed directly.
    const auto token = token_at_position(build_document_index(c.text), c.position);
    EXPECT_EQ(token ? std::string(token->text) + " " + format_range(token->range) : "none",
              c.expected)
        << c.name;
  }
}

TEST(SymbolAtPosition, NamesTheDeclaredThingUnderTheCursor) {
  // Field types resolve to local or imported models in any order, but scalar names never do, even
  // when a model is named `String`. In `@relation`, `fields` names this model's fields and
  // `references` names those of the field's type. A default names a value of the field's enum
  // type, or a model of that name.
  const QueryCase cases[] = {
      {"a model name", "model ^User {}", "Type User"},
      {"an enum value", "enum Status {\n  ^ACTIVE\n}", "EnumValue Status.ACTIVE"},
      {"a value of an enum without a name", "enum {\n  ^A\n}", "none"},
      {"a field name", "model User {\n  i^d Integer\n}", "Field User.id"},
      {"a scalar field type", "model User {\n  id ^Integer\n}", "none"},
      {"a field type naming a later model", "model Post {\n  author ^User\n}\nmodel User {}",
       "Type User"},
      {"a field type naming an imported model", "model Post {\n  author ^User?\n}", "Type User",
       "model User {}"},
      {"a field type naming nothing", "model Post {\n  author ^Usr\n}", "none"},
      {"relation fields name this model's fields",
       "model Post {\n  authorId Integer\n"
       "  author User @relation(fields: [^authorId], references: [id])\n}",
       "Field Post.authorId"},
      {"relation references name the related model's fields",
       "model Post {\n  authorId Integer\n"
       "  author User @relation(fields: [authorId], references: [^id])\n}",
       "Field User.id"},
      {"a default of an enum-typed field",
       "enum Status { ACTIVE }\nmodel U {\n  s Status @default(^ACTIVE)\n}",
       "EnumValue Status.ACTIVE"},
      {"a default of an imported enum", "model U {\n  s Status @default(^ACTIVE)\n}",
       "EnumValue Status.ACTIVE", "enum Status { ACTIVE }"},
      {"a default whose field type names no enum", "model U {\n  s Status @default(^ACTIVE)\n}",
       "none"},
      {"a default naming a model is a type",
       "model U {\n  s Status @default(^ACTIVE)\n}\nmodel ACTIVE {}", "Type ACTIVE"},
      {"grouping block attributes name the model's fields",
       "model U {\n  a Integer\n  @@uniques([^a])\n}", "Field U.a"},
      {"other block attributes do not", "model U {\n  a Integer\n  @@map([^a])\n}", "none"},
      {"a model without a name before the token ends the lookup", "model {}\nmodel ^User {}",
       "none"},
      {"a model without a name after the token does not", "model ^User {}\nmodel {}", "Type User"},
      {"a known type in an import list", "import { ^User } from \"./u\"\nmodel User {}",
       "Type User"},
      {"a string naming a known type", "config {\n  x = \"^User\"\n}\nmodel User {}", "Type User"},
      {"a config key is nothing", "config {\n  ^url = 1\n}", "none"},
      {"a scalar name is never a type", "model String {}\nmodel M {\n  a ^String\n}", "none"},
      {"non-ASCII text before the token",
       "model M {\n  \xC3\xA9 a Int @default(\"\xF0\x9F\x98\x80\") \n  ^b Int\n}", "Field M.b"},
  };
  for (const QueryCase& c : cases) {
    const MarkedSource marked = parse_marked(c.text);
    // Defaults are read through the field's declared type, so the same `@default(ACTIVE)` names
    // nothing when no enum Status is visible. A model without a name before the cursor stops the
    // lookup, while one after it does not.
    EXPECT_EQ(describe(symbol_at_position(index_of(marked, c.imported), marked.cursor)), c.expected)
        << c.name;
  }
}

// The expected ranges are the marked ones; the symbol is the one under the cursor.
TEST(FindDefinitionRange, FindsTheDeclaringNameInThisDocument) {
  // A case with no marked range expects none. A model declared only in the imported text has no
  // definition here, and a field missing from the first model U is not taken from a second one of
  // that name. Of repeated fields or enum values, the first wins.
  const QueryCase cases[] = {
      {"a model", "model Post {\n  author ^User\n}\nmodel <User> {}", ""},
      {"a model declared only in an imported file", "model Post {\n  author ^User\n}", "",
       "model User {}"},
      {"a field named by references",
       "model Post {\n  author User @relation(fields: [a], references: [^id])\n  a Integer\n}\n"
       "model User {\n  <id> Integer\n  id String\n}",
       ""},
      {"a field of a model without it",
       "model U {\n  a Int\n  @@ids([^b])\n}\nmodel U {\n  b Int\n}", ""},
      {"the first of repeated enum values",
       "enum S {\n  <A>\n  A\n}\nmodel M {\n  s S @default(^A)\n}", ""},
  };
  for (const QueryCase& c : cases) {
    const MarkedSource marked = parse_marked(c.text);
    const DocumentIndex index = index_of(marked, c.imported);
    const auto symbol = symbol_at_position(index, marked.cursor);
    // ASSERT ends the whole test on a failed case, since find_definition_range needs a symbol.
    ASSERT_TRUE(symbol) << c.name;
    const auto found = find_definition_range(index, *symbol);
    // An empty marker list stands for an expected none.
    EXPECT_EQ(found ? format_range(*found) : "none",
              marked.ranges.empty() ? "none" : format_range(marked.ranges[0]))
        << c.name;
  }
}

TEST(FindDefinitionRange, FieldsAndEnumValuesMayBeDefinedInImportedDeclarations) {
  // The imported text begins with a line feed, so the ranges found, 2:2-4 for `id` and 4:9-10 for
  // `A`, are positions in that text, not in the empty local one. Fields and enum values are found
  // among imported declarations, unlike the imported model type above.
  const DocumentIndex index =
      index_of(parse_marked(""), "\nmodel User {\n  id Int\n}\nenum E { A }");
  const auto field = find_definition_range(index, IndexSymbol{IndexSymbol::Field{"User", "id"}});
  ASSERT_TRUE(field);
  EXPECT_EQ(format_range(*field), "2:2-4");
  const auto value = find_definition_range(index, IndexSymbol{IndexSymbol::EnumValue{"E", "A"}});
  ASSERT_TRUE(value);
  EXPECT_EQ(format_range(*value), "4:9-10");
}

TEST(FindReferences, ListsEveryMarkedOccurrenceInOrder) {
  // A model's references cover import lists, its name and field types, but not a default naming
  // it. A field's cover its name, `fields` lists and grouping block attributes, but not
  // `references` or @@map. An enum value's reach only defaults of fields typed by that enum.
  const QueryCase cases[] = {
      {"a model: import lists, its name and field types",
       "import { <User>, Post } from \"./x\"\nmodel Post {\n  author <^User>\n}\n"
       "model <User> {\n  friend <User>?\n  note String @default(User)\n}",
       ""},
      {"a field: its name, relation fields and references, grouping block attributes",
       "model Post {\n  <authorId> Integer\n"
       "  author User @relation(fields: [<authorId>], references: [authorId])\n"
       "  @@indexes([<^authorId>])\n  @@map([authorId])\n}\n"
       "model User {\n  authorId Int\n}",
       ""},
      {"a field named by references in another model",
       "model Post {\n  author User @relation(fields: [id], references: [<id>])\n}\n"
       "model User {\n  <^id> Integer\n}",
       ""},
      {"an enum value: the enum's values and defaults of fields of that type",
       "enum S {\n  <A>\n  B\n}\nmodel M {\n  s S @default(<^A>)\n  t T @default(A)\n}", ""},
      {"a token listed twice is reported once",
       "import {\nmodel M {\n  a <^User>\n}\nmodel <User> {}", ""},
      {"import lists on one line among non-ASCII characters",
       "x \"\xC3\xA9\" import { <User>, \xF0\x9F\x98\x80 <User> } \"\xE2\x82\xAC\" import { <User> "
       "}\n"
       "model <^User> {}",
       ""},
  };
  for (const QueryCase& c : cases) {
    const MarkedSource marked = parse_marked(c.text);
    const DocumentIndex index = index_of(marked);
    const auto symbol = symbol_at_position(index, marked.cursor);
    ASSERT_TRUE(symbol) << c.name;
    // Ranges are compared as one ordered string, so both order and duplicates count.
    EXPECT_EQ(describe(find_references(index, *symbol)), describe(marked.ranges)) << c.name;
  }
}

TEST(FieldAtPosition, FindsTheFieldWhoseLineOrExtentHoldsThePosition) {
  // A field holds its first character through the end of its first line, plus any later lines its
  // extent covers. Indentation before it and lines after it belong to no field.
  const QueryCase cases[] = {
      {"in the indentation before a field", "model M {\n ^ a Int\n}", "none"},
      {"on the field's first character", "model M {\n  ^a Int\n}", "M.a"},
      {"after its last attribute", "model M {\n  a Int @id^\n}", "M.a"},
      {"past its end on its first line", "model M {\n  a Int @id   ^\n}", "M.a"},
      {"on a later line inside it", "model M {\n  a Int @default(\n    ^1)\n}", "M.a"},
      {"on a later line after it", "model M {\n  a Int\n^\n}", "none"},
      {"the field that starts last", "model M {\n  a Int\n  b Int ^\n}", "M.b"},
      {"two fields on one line", "model M { a Int b I^nt }", "M.b"},
      {"the closing brace still belongs to the model", "model M { a Int }^", "M.a"},
      {"an enum has no fields", "enum E {\n  ^A\n}", "none"},
      {"outside every declaration", "model M {\n  a Int\n}\n^", "none"},
      {"only the first declaration that holds it counts", "model A { a Int }^model B { b Int }",
       "A.a"},
  };
  for (const QueryCase& c : cases) {
    const MarkedSource marked = parse_marked(c.text);
    const DocumentIndex index = index_of(marked);
    const auto found = field_at_position(index, marked.cursor);
    // The declaration's name is optional and is dereferenced here; every case that finds a field
    // lies in a named model.
    EXPECT_EQ(found ? std::string(*found->declaration->name) + "." + std::string(found->field->name)
                    : "none",
              c.expected)
        << c.name;
  }
}

TEST(IndexFinders, FindByNameLocalFirstThenImported) {
  // The local text declares enum Color and two fields named `a`. The imported text declares
  // another enum Color, a model Color and a model N.
  const DocumentIndex index =
      index_of(parse_marked("enum Color { R }\nmodel M {\n  a Int @default(1) @default(2)\n"
                            "  a Int\n  r M @relation(\"x\") @x(k: 1, k: 2)\n}"),
               "enum Color { G }\nmodel Color {}\nmodel N {}");
  // The local enum wins over the imported enum of the same name: its first value is R, not G.
  const IndexDeclaration* color = find_enum(index, "Color");
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(color->enum_values.at(0).text, "R");
  // Models and enums are looked up apart, so the imported model Color is found even though a local
  // enum has that name.
  const IndexDeclaration* color_model = find_model(index, "Color");
  ASSERT_NE(color_model, nullptr);
  EXPECT_EQ(color_model->kind, DeclarationKind::Model);
  EXPECT_NE(find_model(index, "N"), nullptr);
  // Lookup is case-sensitive, and an enum lookup skips models.
  EXPECT_EQ(find_model(index, "color"), nullptr);
  EXPECT_EQ(find_enum(index, "M"), nullptr);

  const IndexDeclaration* model = find_model(index, "M");
  ASSERT_NE(model, nullptr);
  // Of the two fields named `a`, the first is returned. The same holds for the two @default
  // attributes.
  const IndexField* field = find_field(*model, "a");
  ASSERT_EQ(field, &model->fields[0]);
  const IndexAttribute* first_default = find_attribute(*field, "default");
  ASSERT_EQ(first_default, &field->attributes[0]);
  // Attribute names are matched without the `@`.
  EXPECT_EQ(find_attribute(*field, "@default"), nullptr);
  EXPECT_EQ(find_field(*model, "b"), nullptr);

  const IndexField* relation_field = find_field(*model, "r");
  ASSERT_NE(relation_field, nullptr);
  const IndexAttribute* relation = find_attribute(*relation_field, "relation");
  ASSERT_NE(relation, nullptr);
  // An empty name finds the positional argument, whose value text `x` has its quotes stripped.
  const IndexArgument* positional = find_argument(*relation, "");
  ASSERT_NE(positional, nullptr);
  EXPECT_EQ(positional->values.at(0).text, "x");
  // With `k` given twice, the first argument, whose value is 1, is returned.
  const IndexArgument* k = find_argument(*find_attribute(*relation_field, "x"), "k");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->values.at(0).text, "1");
}

TEST(IndexFinders, WithImportedDeclarationsReplacesTheImportedList) {
  const DocumentIndex local = build_document_index("model A {}");
  const DocumentIndex first = with_imported_declarations(local, {});
  // Each call replaces the imported list: after B and then C, only C remains. The local
  // declarations, tokens and end stay unchanged.
  const DocumentIndex second = with_imported_declarations(
      with_imported_declarations(local, copy_declarations(build_document_index("model B {}"))),
      copy_declarations(build_document_index("model C {}")));
  EXPECT_EQ(second.declarations, local.declarations);
  EXPECT_EQ(second.tokens, local.tokens);
  EXPECT_EQ(second.end(), local.end());
  ASSERT_EQ(second.imported_declarations.size(), 1u);
  EXPECT_EQ(*second.imported_declarations[0].name, "C");
  EXPECT_TRUE(first.imported_declarations.empty());
}

TEST(LinePrefix, TakesTheLineUpToTheCharacter) {
  struct Case {
    const char* name;
    const char* text;
    std::uint32_t line;
    std::uint32_t character;
    const char* expected;
  };
  // The character counts UTF-16 units. Asking for the second unit of an astral character takes the
  // whole character, and a character past the line's end takes the whole line without its CR or
  // line feed.
  const Case cases[] = {
      {"a CR before the line feed is not part of the line", "ab\r\nc", 0, 3, "ab"},
      {"a later line", "abc\ndef", 1, 2, "de"},
      {"character 0", "abc", 0, 0, ""},
      {"a line past the last", "a\nb", 5, 0, ""},
      {"a final line feed starts no line", "ab\n", 1, 4, ""},
      {"an empty text", "", 0, 0, ""},
      {"code units, not bytes", "\xC3\xA9x", 0, 1, "\xC3\xA9"},
      {"an astral character whose second unit is asked for is taken whole",
       "\xC3\xA9\xF0\x9F\x98\x80x", 0, 2, "\xC3\xA9\xF0\x9F\x98\x80"},
      {"just after an astral character", "\xC3\xA9\xF0\x9F\x98\x80x", 0, 3,
       "\xC3\xA9\xF0\x9F\x98\x80"},
      {"past the end of the line", "\xC3\xA9\xF0\x9F\x98\x80x\ny", 0, 40,
       "\xC3\xA9\xF0\x9F\x98\x80x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(line_prefix(c.text, c.line, c.character), c.expected) << c.name;
  }
}

// Edited schemas (cut, duplicated and scrambled bytes, malformed UTF-8): building never fails,
// tokens stay in order inside the text, and every lookup at every token edge answers.
TEST(IndexRobustness, EditedSchemasAreIndexedAndQueried) {
  // The seed schema covers the constructs the index records: imports, nested config blocks, enums
  // with block attributes, relations, defaults, lists, and a comment holding multi-byte
  // characters.
  const std::string schema =
      "import { User } from \"./user\"\nconfig {\n  url = env(\"U\")\n  workspace { a { b = [1] } "
      "}\n}\n"
      "enum Role {\n  Admin\n  @@map(\"r\")\n}\n"
      "model Post {\n  id Int @id @default(autoincrement())\n  role Role @default(Admin)\n"
      "  authorId Int\n  author User? @relation(fields: [authorId], references: [id])\n"
      "  tags String[] # \xC3\xA9\xF0\x9F\x98\x80\n  @@uniques([id, role])\n}\n";
  // Single bytes to insert. Inserting one byte of a multi-byte character splits it, which yields
  // malformed text.
  const std::string bytes = "{}()[]@?:=,\"\\#/\n\r -1.x\xC3\xA9\xF0\x9F\x98\x80\xFF";
  // A fixed seed makes every round reproducible, so a failing text can be regenerated.
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    std::string text = schema;
    const int edits = 1 + static_cast<int>(random() % 6);
    // Edits stop once the text is empty, since `random() % text.size()` would then divide by zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0:
          // Removes 1 to 20 bytes; erase clamps the count at the end of the string.
          text.erase(at, 1 + random() % 20);
          break;
        case 1:
          text.insert(at, 1, bytes[random() % bytes.size()]);
          break;
        default:
          // Duplicates up to 29 bytes taken from a random place; substr clamps a count that runs
          // past the end.
          text.insert(at, text.substr(random() % text.size(), random() % 30));
          break;
      }
    }
    // The unedited schema supplies the imported declarations, so lookups also reach a second,
    // well-formed set of declarations.
    const DocumentIndex index = with_imported_declarations(
        build_document_index(text), copy_declarations(build_document_index(schema)));
    // Every record of a block lies inside the block, however its parentheses are left open.
    for (const IndexDeclaration& declaration : index.declarations) {
      // A record counts as inside when both its start and its end fall within the declaration's
      // range.
      const auto inside = [&](const Range& range) {
        return declaration.range.start <= range.start && range.end <= declaration.range.end;
      };
      for (const IndexField& field : declaration.fields) {
        ASSERT_TRUE(inside(field.range)) << text;
        for (const IndexAttribute& attribute : field.attributes) {
          ASSERT_TRUE(inside(attribute.range)) << text;
        }
      }
      for (const IndexAttribute& attribute : declaration.block_attributes) {
        ASSERT_TRUE(inside(attribute.range)) << text;
      }
    }
    Position previous;
    for (const IndexToken& token : index.tokens) {
      const Range range = index.range_of(token);
      // Tokens must come in text order without overlapping, each must be nonempty, and each must
      // end within the text.
      ASSERT_LE(previous, range.start) << text;
      ASSERT_LT(range.start, range.end) << text;
      ASSERT_LE(range.end, index.end()) << text;
      previous = range.end;
      // Both edges of each token are probed. The results of most queries are discarded, so those
      // queries only have to return.
      for (const Position& position : {range.start, range.end}) {
        (void)field_at_position(index, position);
        (void)line_prefix(text, position.line, position.character);
        const auto symbol = symbol_at_position(index, position);
        if (!symbol) {
          continue;
        }
        (void)find_definition_range(index, *symbol);
        const std::vector<Range> references = find_references(index, *symbol);
        // References must be sorted by start, with no two adjacent ranges equal.
        for (std::size_t i = 1; i < references.size(); ++i) {
          ASSERT_LE(references[i - 1].start, references[i].start) << text;
          ASSERT_FALSE(references[i - 1] == references[i]) << text;
        }
      }
    }
  }
}

}  // namespace
}  // namespace korvel
