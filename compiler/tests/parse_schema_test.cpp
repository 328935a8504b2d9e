// Building the syntax tree: items, fields, attributes, arguments, spans, unquoting, and the
// errors of the walk with their positions and files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "../src/parser/grammar.hpp"
#include "../src/parser/schema_walk.hpp"
#include "../src/parser/tree_walk.hpp"
#include "korvel/parser.hpp"
#include "schema_printers.hpp"
#include "tree_text.hpp"

namespace korvel {
namespace {

// --- a readable form of a tree -------------------------------------------------------------

std::string at(const Span& span) {
  // Renders only the line and column of a span, so the expected trees compare positions whatever
  // file name the span carries.
  return "@" + std::to_string(span.line) + ":" + std::to_string(span.column);
}

using testing::describe;

// "name(arg, ...) @line:column"; arguments are listed only when there are some.
std::string describe(const Attribute& attribute) {
  // The using declaration above keeps the testing overloads visible beside the ones declared here,
  // so each argument below is rendered by the overload for its own type; without it the local
  // describe would hide them.
  std::string out(attribute.name);
  if (!attribute.arguments.empty()) {
    out += "(";
    for (std::size_t i = 0; i < attribute.arguments.size(); ++i) {
      // A separator goes before every argument but the first, so two arguments a and b give "a, b"
      // and none at all leave out the parentheses.
      out += (i > 0 ? ", " : "") + describe(attribute.arguments[i]);
    }
    out += ")";
  }
  // The span follows one space, e.g. "id @3:12"; the caller adds the leading "@" or "@@", giving
  // the expected "    @id @3:12".
  return out + " " + at(attribute.span);
}

// One line per item, field and attribute.
std::string describe(const Schema& schema) {
  // Items are listed in source order. Imports and configs are recognised through accessors that
  // give a null pointer for other kinds, enums and models through get_if; an item of any other
  // kind adds nothing.
  std::string out;
  for (const SchemaItem& item : schema.items) {
    if (const ImportStatement* import = import_of(item)) {
      out += "import {";
      for (std::size_t i = 0; i < import->names.size(); ++i) {
        out += (i > 0 ? ", " : "") + import->names[i];
      }
      // The path is shown between single quotes, so an unquoted path that itself holds a double
      // quote stays readable, as in 'dir\a"b.korvel'.
      out += "} from '" + import->path + "' " + at(import->span) + "\n";
    } else if (const ConfigBlock* config = config_of(item)) {
      // Only the position of a config block is compared; its entries are not rendered.
      out += "config " + at(config->span) + "\n";
    } else if (const auto* block = std::get_if<EnumBlock>(&item)) {
      out += "enum ";
      out += block->name;
      out += " {";
      for (std::size_t i = 0; i < block->values.size(); ++i) {
        // Values are joined by commas even though the source separates them by spaces, and repeats
        // are kept: "Red Green Red" gives "Red, Green, Red".
        out += i > 0 ? ", " : "";
        out += block->values[i];
      }
      out += "} " + at(block->span) + "\n";
    } else if (const auto* model = std::get_if<ModelBlock>(&item)) {
      out += "model ";
      out += model->name;
      out += " " + at(model->span) + "\n";
      // All fields come first, each followed by its own attributes, and block attributes come
      // after every field. A model whose source mixes the two therefore reads in a different order
      // than it was written.
      for (const ModelField& field : model->fields) {
        out += "  ";
        out += field.name;
        out += " ";
        out += field.field_type;
        // The optional marker is written before the list marker, matching the only order the
        // grammar accepts ("Int?[]").
        out += std::string(field.optional ? "?" : "") + (field.list ? "[]" : "") + " " +
               at(field.span) + "\n";
        for (const Attribute& attribute : field.attributes) {
          out += "    @" + describe(attribute) + "\n";
        }
      }
      for (const Attribute& attribute : model->attributes) {
        out += "  @@" + describe(attribute) + "\n";
      }
    }
  }
  return out;
}

// On rejection this records a non-fatal failure with the formatted error and returns an empty
// tree. The comparison then fails too, but the loop goes on to the remaining cases. The failure is
// what tells an empty text apart from a rejected one.
std::string tree_of(std::string_view text) {
  Result<Schema> schema = parse_schema_text(text);
  if (!schema) {
    ADD_FAILURE() << "rejected:\n" << text << "\n" << format_schema_error(schema.error());
    return "";
  }
  return describe(*schema);
}

TEST(ParseSchemaTree, ItemsFieldsAttributesAndSpans) {
  struct Case {
    const char* name;
    const char* text;
    const char* tree;
  };
  // Lines and columns are 1-based. In "modelUser { id Int }", "modelUser" takes columns 1-9, the
  // space 10, "{" 11 and the space 12, so "id" starts at 13.
  const Case cases[] = {
      {"an empty text", "", ""},
      {"only whitespace and comments", "  \n# a\r\n// b\n\t", ""},
      {"items in source order, two config blocks kept",
       "config { a = 1 }\nenum E { A }\nconfig { b = 2 }\nimport { X } from \"x\"\n",
       "config @1:1\n"
       "enum E {A} @2:1\n"
       "config @3:1\n"
       "import {X} from 'x' @4:1\n"},
      {"import names keep order and duplicates; the path is unquoted",
       "import { B, A, B, } from \"dir\\\\a\\\"b.korvel\"",
       "import {B, A, B} from 'dir\\a\"b.korvel' @1:1\n"},
      {"keywords need no word boundary", "modelUser { id Int }\nenumColor { Red Green Red }",
       "model User @1:1\n"
       "  id Int @1:13\n"
       "enum Color {Red, Green, Red} @2:1\n"},
      {"fields after block attributes; each list keeps its own order",
       "model A {\n"
       "  @@index([a, b])\n"
       "  a Int?[] @id\n"
       "  @@map(\"a\")\n"
       "  b String\n"
       "    @unique\n"
       "}",
       "model A @1:1\n"
       "  a Int?[] @3:3\n"
       "    @id @3:12\n"
       "  b String @5:3\n"
       "    @unique @6:5\n"
       "  @@index([a, b]) @2:3\n"
       "  @@map('a') @4:3\n"},
      {"arguments and values of every kind",
       "model A {\n"
       "  a Int @id() @x @default(now()) @y(-1.5, true, \"s\\q\\\"\", [], f(g(1)))\n"
       "  b Int @relation(fields: [a], references = [b], name: \"n\")\n"
       "}",
       "model A @1:1\n"
       "  a Int @2:3\n"
       "    @id @2:9\n"
       "    @x @2:15\n"
       "    @default(now()) @2:18\n"
       "    @y(-1.5, true, 'sq\"', [], f(g(1))) @2:34\n"
       "  b Int @3:3\n"
       "    @relation(fields: [a], references: [b], name: 'n') @3:9\n"},
      {"trivia inside attributes and field types",
       "model A { a Int ? [ ] @ id ( ) @@ index ( [ a ] , ) }",
       "model A @1:1\n"
       "  a Int?[] @1:11\n"
       "    @id @1:23\n"
       "  @@index([a]) @1:32\n"},
      {"carriage-return line feeds end lines", "\r\n\r\nmodel A {\r\n  a Int\r\n}",
       "model A @3:1\n"
       "  a Int @4:3\n"},
      {"tabs and a lone carriage return count one column each",
       "\t\tmodel A {\r a Int }\n\t\r model B { b Int }",
       "model A @1:3\n"
       "  a Int @1:14\n"
       "model B @2:4\n"
       "  b Int @2:14\n"},
      {"columns count characters, not bytes",
       "model A { a String @default(\"\xC3\xA9\xE6\x97\xA5\") @id } # \xF0\x9F\x98\x80\n"
       "model B { b Int }",
       "model A @1:1\n"
       "  a String @1:11\n"
       "    @default('\xC3\xA9\xE6\x97\xA5') @1:20\n"
       "    @id @1:35\n"
       "model B @2:1\n"
       "  b Int @2:11\n"},
      {"a line end inside a string moves the records after it to the next line",
       "model A {\n  a String @default(\"x\ny\") @id\n  b Int\n}",
       "model A @1:1\n"
       "  a String @2:3\n"
       "    @default('x\ny') @2:12\n"
       "    @id @3:5\n"
       "  b Int @4:3\n"},
      {"multi-byte characters count on their own line only",
       "model A {\n  a String @x(\"\xC3\xA9\xC3\xA9\") @y(\"\xE6\x97\xA5\") @z\n"
       "  b String @x(\"\xC3\xA9\n\") @y\n  c Int @z\n}",
       "model A @1:1\n"
       "  a String @2:3\n"
       "    @x('\xC3\xA9\xC3\xA9') @2:12\n"
       "    @y('\xE6\x97\xA5') @2:21\n"
       "    @z @2:29\n"
       "  b String @3:3\n"
       "    @x('\xC3\xA9\n') @3:12\n"
       "    @y @4:4\n"
       "  c Int @5:3\n"
       "    @z @5:9\n"},
      {"a comment ended by a lone carriage return leaves its characters on the line",
       "model A { a Int # \xC3\xA9\xC3\xA9\r b Int @id }",
       "model A @1:1\n"
       "  a Int @1:11\n"
       "  b Int @1:23\n"
       "    @id @1:29\n"},
      {"line ends before a named argument's colon and a call's parenthesis",
       "model A {\n  a Int @x(n\n: f\n(1)) @y\n  b Int\n}",
       "model A @1:1\n"
       "  a Int @2:3\n"
       "    @x(n: f(1)) @2:9\n"
       "    @y @4:6\n"
       "  b Int @5:3\n"},
      {"a model after a multi-byte character on its line, and an item after the model",
       "config { a = \"\xC3\xA9\" } model A { b Int @id } enum E { X }",
       "config @1:1\n"
       "model A @1:20\n"
       "  b Int @1:30\n"
       "    @id @1:36\n"
       "enum E {X} @1:42\n"},
      {"an item after a model on a line with a multi-byte character",
       "model A { b String @x(\"\xC3\xA9\") } enum E { X }",
       "model A @1:1\n"
       "  b String @1:11\n"
       "    @x('\xC3\xA9') @1:20\n"
       "enum E {X} @1:30\n"},
  };
  for (const Case& c : cases) {
    // Each case is checked twice: through the public parser and through a walk of the whole pair
    // tree.
    EXPECT_EQ(tree_of(c.text), c.tree) << c.name;
    // The reader of model blocks counts positions itself; the walk of the pairs looks each one
    // up. Both must agree.
    auto run = grammar::parse_rule(grammar::GrammarRule::schema, c.text);
    // parse_rule gives a pair tree or a syntax error. get_if is null for the error, and the ASSERT
    // then ends the whole test rather than only this case.
    const auto* tree = std::get_if<grammar::PairTree>(&run);
    ASSERT_NE(tree, nullptr) << c.name;
    // The walk takes the text, a file name and a position table built from that same text; spans
    // in the walked tree are looked up in that table.
    const parser::SourcePositions positions(c.text);
    const parser::WalkContext context{c.text, "schema.korvel", positions};
    // build_schema reads every item from its pairs, models included, so matching descriptions show
    // that both readers agree on every position.
    const Result<Schema> walked = parser::build_schema(context, *tree);
    ASSERT_TRUE(walked.ok()) << c.name;
    EXPECT_EQ(describe(walked.value()), c.tree) << c.name;
  }
}

// The parse happens in an inner scope, so the Result and the caller's name string are both
// destroyed before any span is read.
TEST(ParseSchemaTree, SpansNameTheFileGiven) {
  // The spans are read from a copy of the tree, after the name given and the tree parsed are
  // both gone: the tree keeps its own copy of the name, which the spans view.
  std::optional<Schema> copy;
  {
    std::string file = "dir/other.korvel";
    Result<Schema> schema =
        parse_schema("import { A } from \"a\"\nenum E { X }\nmodel M { f Int @id @@x }", file);
    ASSERT_TRUE(schema.ok()) << format_schema_error(schema.error());
    // The copy is taken while the Result is still alive; only the copy survives the scope.
    copy = *schema;
    // The name is overwritten in place with the same length. A span still viewing the caller's
    // buffer would now read a run of 'x' instead of the name.
    file.assign(file.size(), 'x');
  }
  const ImportStatement& import = *import_of(copy->items[0]);
  const auto& block = std::get<EnumBlock>(copy->items[1]);
  const auto& model = std::get<ModelBlock>(copy->items[2]);
  // Spans of every kind built here are checked: import, enum, model, field, field attribute and
  // block attribute.
  for (const Span* span : {&import.span, &block.span, &model.span, &model.fields[0].span,
                           &model.fields[0].attributes[0].span, &model.attributes[0].span}) {
    EXPECT_EQ(span->file, "dir/other.korvel");
  }
  Result<Schema> single = parse_schema_text("model M { f Int }");
  ASSERT_TRUE(single.ok());
  // Without a name given, spans carry "schema.korvel".
  EXPECT_EQ(std::get<ModelBlock>(single->items[0]).span.file, "schema.korvel");
}

// In these cases quotes are removed only when a literal of two or more characters both opens and
// closes with one: a lone quote, "abc" and "a"b come back unchanged.
TEST(UnquoteString, QuotesAndEscapes) {
  struct Case {
    std::string_view literal;
    std::string_view text;
  };
  // An escape drops its backslash and keeps what follows, so an unknown escape like q gives "q". A
  // backslash right before the closing quote stays, as in the literal "ab\" giving ab\.
  const Case cases[] = {
      {"", ""},
      {"\"\"", ""},
      {"\"", "\""},
      {"\"abc\"", "abc"},
      {"abc", "abc"},
      {"\"a\\nb\\rc\\td\"", "a\nb\rc\td"},
      {"\"a\\\\b\\\"c\"", "a\\b\"c"},
      {"\"\\q\\Z\"", "qZ"},
      {"\"\\\xC3\xA9\"", "\xC3\xA9"},
      {"\"ab\\\"", "ab\\"},
      {"ab\\", "ab\\"},
      {"\"a\"b", "\"a\"b"},
      {"\"\\\\\\\\\"", "\\\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parser::unquote_string(c.literal), c.text) << c.literal;
  }
}

TEST(ParseSchemaErrors, SyntaxErrorsCarryTheFile) {
  Result<Schema> named = parse_schema("enum E { A, B }", "dir/e.korvel");
  ASSERT_FALSE(named.ok());
  // Column 11 is the comma in "enum E { A, B }", because enum values are separated by whitespace
  // only. The message carries the bare position first and a second arrow line that names the file.
  EXPECT_EQ(format_schema_error(named.error()),
            " --> 1:11\n"
            "  |\n"
            "1 | enum E { A, B }\n"
            "  |           ^---\n"
            "  |\n"
            "  = expected ident\n"
            " --> dir/e.korvel:1:11");
  Result<Schema> single = parse_schema_text("model A {\n  a Int[]?\n}");
  ASSERT_FALSE(single.ok());
  // In "  a Int[]?" the "?" sits at column 10: the optional marker after the list marker is a
  // syntax error.
  EXPECT_EQ(single.error().file, std::optional<std::string>("schema.korvel"));
  EXPECT_EQ(single.error().line, 2u);
  EXPECT_EQ(single.error().column, 10u);
  // Syntax errors carry no notes.
  EXPECT_TRUE(single.error().notes.empty());
}

// Items are read as soon as they match, yet a syntax error anywhere in the text outranks an
// error met while reading an earlier item, and of several reading errors the first one stands.
TEST(ParseSchemaErrors, SyntaxErrorsOutrankReadingErrorsOfEarlierItems) {
  // 257 opening brackets is one more than the deepest nesting accepted in the limit test below, so
  // this text is a syntax error.
  const std::string deep = std::string(257, '[') + std::string(257, ']');
  struct Case {
    std::string text;
    const char* message;  // the first line of the message
    std::uint64_t line;
    std::uint64_t column;
  };
  // In the third case "model A { a Int @x(" takes 19 columns, so the 257th bracket, where the
  // grammar fails, lands at column 19 + 257 = 276. In the fourth case "1.5" starts at column 14,
  // and the second config's error is dropped because the first one stands.
  const Case cases[] = {
      {"config { a = 1.5 }\nmodel A { a Int @ }", " --> 2:19", 2, 19},
      {"model A { a Int }\nconfig { a = 1.5 }\nenum E {", " --> 3:9", 3, 9},
      {"config { a = 1.5 }\nmodel A { a Int @x(" + deep + ") }", " --> 2:276", 2, 276},
      {"config { a = 1.5 }\nconfig { b = 2.5 }", "config numbers must be integers", 1, 14},
      {"model A { a Int }\nconfig { a = 2 b = -0.5 }\nconfig { custom_derives = 1 }",
       "config numbers must be integers", 2, 20},
  };
  for (const Case& c : cases) {
    const Result<Schema> schema = parse_schema(c.text, "x.korvel");
    ASSERT_FALSE(schema.ok()) << c.text;
    const SchemaError& error = schema.error();
    // Only the text before the first line end is compared; with no line end, find gives npos and
    // substr keeps the whole message.
    EXPECT_EQ(error.message.substr(0, error.message.find('\n')), c.message) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_EQ(error.column, c.column) << c.text;
  }
}

// --- walk guards over hand-made pair trees -------------------------------------------------
//
// The grammar never yields these shapes; the walk still answers each with its message.

using grammar::GrammarRule;

// A hand-written pair: its rule, a byte range in kGuardText and its child pairs.
struct Node {
  GrammarRule rule;
  std::size_t start;
  std::size_t end;
  std::vector<Node> inner;
};

// Writes the nodes in preorder. The node's slot is pushed first and its subtree_end is filled in
// after its children, giving the index just past its last descendant. A root with two leaf
// children sits at 0 with children at 1 and 2, so its subtree_end is 3.
void flatten(const Node& node, std::vector<grammar::PairNode>& out) {
  const std::size_t index = out.size();
  out.push_back(grammar::PairNode{node.rule, node.start, node.end, 0});
  for (const Node& inner : node.inner) flatten(inner, out);
  out[index].subtree_end = static_cast<std::uint32_t>(out.size());
}

// Offsets 0-9 lie on line 1, 10-19 on line 2 (column = offset - 9).
constexpr std::string_view kGuardText = "abcdefghi\nabcdefghijklmnopqrstuvwxyz";

// Wraps the items in a schema pair covering the whole text. It answers "ok" or the formatted
// error, which holds either an "at line:column" form or a "-->" line naming g.korvel.
std::string walk_outcome(std::vector<Node> items) {
  std::vector<grammar::PairNode> nodes;
  flatten(Node{GrammarRule::schema, 0, kGuardText.size(), std::move(items)}, nodes);
  const grammar::PairTree tree(kGuardText, std::move(nodes));
  const parser::SourcePositions positions(kGuardText);
  const parser::WalkContext context{kGuardText, "g.korvel", positions};
  Result<Schema> schema = parser::build_schema(context, tree);
  return schema ? "ok" : format_schema_error(schema.error());
}

// A pair one byte long at the given offset.
Node leaf(GrammarRule rule, std::size_t start) {
  return Node{rule, start, start + 1, {}};
}

// A model `model_block` whose one field carries an attribute with the given arguments.
Node model_with_arguments(std::vector<Node> arguments) {
  // The pairs sit at fixed offsets: model at 10, its name at 11, the field at 12, its type at 13,
  // the attribute at 14, the attribute name at 15 and the argument list at 16.
  return Node{GrammarRule::model_block,
              10,
              30,
              {leaf(GrammarRule::ident, 11),
               Node{GrammarRule::model_field,
                    12,
                    30,
                    {leaf(GrammarRule::ident, 12),
                     Node{GrammarRule::field_type, 13, 14, {leaf(GrammarRule::ident, 13)}},
                     Node{GrammarRule::attribute,
                          14,
                          30,
                          {leaf(GrammarRule::ident, 15), Node{GrammarRule::attribute_arguments, 16,
                                                              30, std::move(arguments)}}}}}}};
}

// An argument starts at offset 16, so errors blamed on it read 2:7; values start at 17 and read
// 2:8.
Node argument(std::vector<Node> inner) {
  return Node{GrammarRule::attribute_argument, 16, 30, std::move(inner)};
}

Node value(std::vector<Node> inner) {
  return Node{GrammarRule::attribute_value, 17, 30, std::move(inner)};
}

TEST(WalkGuards, MessagesPositionsAndFiles) {
  using R = GrammarRule;
  struct Case {
    const char* name;
    std::vector<Node> items;
    const char* error;
  };
  const Case cases[] = {
      {"an item of another rule", {leaf(R::ident, 12)}, "unexpected schema item at 2:3"},
      {"an import token of another rule",
       {Node{R::import_statement, 10, 20, {leaf(R::ident, 12), leaf(R::number_literal, 14)}}},
       "unexpected import token\n --> g.korvel:2:5"},
      {"an import without path",
       {Node{R::import_statement, 11, 20, {leaf(R::ident, 12)}}},
       "expected import path\n --> g.korvel:2:2"},
      {"an enum without inner pairs",
       {Node{R::enum_block, 11, 20, {}}},
       "expected enum name at 1:1"},
      {"an enum name of another rule",
       {Node{R::enum_block, 11, 20, {leaf(R::string_literal, 13)}}},
       "expected enum name at 2:4"},
      {"an empty enum value",
       {Node{R::enum_block, 11, 20, {leaf(R::ident, 12), Node{R::enum_value, 14, 15, {}}}}},
       "expected enum value at 1:1"},
      {"a model without name", {Node{R::model_block, 11, 20, {}}}, "expected model name at 1:1"},
      {"a model token of another rule",
       {Node{R::model_block, 11, 20, {leaf(R::ident, 12), leaf(R::enum_value, 15)}}},
       "unexpected model token at 2:6"},
      {"a field name of another rule",
       {Node{R::model_block,
             11,
             20,
             {leaf(R::ident, 12), Node{R::model_field, 14, 20, {leaf(R::number_literal, 14)}}}}},
       "expected field name at 2:5"},
      {"a field without type",
       {Node{R::model_block,
             11,
             20,
             {leaf(R::ident, 12), Node{R::model_field, 14, 20, {leaf(R::ident, 14)}}}}},
       "expected field type at 1:1"},
      {"a field type of another rule",
       {Node{R::model_block,
             11,
             20,
             {leaf(R::ident, 12),
              Node{R::model_field, 14, 20, {leaf(R::ident, 14), leaf(R::ident, 16)}}}}},
       "expected field type at 2:7"},
      {"an empty field type",
       {Node{
           R::model_block,
           11,
           20,
           {leaf(R::ident, 12),
            Node{R::model_field, 14, 20, {leaf(R::ident, 14), Node{R::field_type, 16, 17, {}}}}}}},
       "expected field type at 1:1"},
      {"a field token of another rule",
       {Node{R::model_block,
             11,
             20,
             {leaf(R::ident, 12),
              Node{R::model_field,
                   14,
                   20,
                   {leaf(R::ident, 14), Node{R::field_type, 16, 17, {leaf(R::ident, 16)}},
                    leaf(R::field_optional, 17), leaf(R::enum_value, 18)}}}}},
       "unexpected field token at 2:9"},
      {"a block attribute without name",
       {Node{R::model_block, 11, 20, {leaf(R::ident, 12), Node{R::model_attribute, 14, 20, {}}}}},
       "expected attribute name at 1:1"},
      {"an empty argument",
       {model_with_arguments({argument({})})},
       "expected attribute argument at 2:7"},
      {"an argument of another rule",
       {model_with_arguments({argument({leaf(R::ident, 18)})})},
       "unexpected attribute argument at 2:9"},
      {"a named argument without name",
       {model_with_arguments(
           {argument({Node{R::named_argument, 17, 20, {value({leaf(R::ident, 18)})}}})})},
       "expected argument name at 2:8"},
      {"a named argument without value",
       {model_with_arguments({argument(
           {Node{R::named_argument, 17, 20, {leaf(R::ident, 17), leaf(R::ident, 19)}}})})},
       "expected argument value at 2:10"},
      {"an empty value",
       {model_with_arguments({argument({value({})})})},
       "expected attribute value at 2:8"},
      {"a value of another rule",
       {model_with_arguments({argument({value({leaf(R::config_value, 19)})})})},
       "unexpected attribute value at 2:10"},
      {"a call without name",
       {model_with_arguments({argument({value({Node{R::attribute_call, 18, 20, {}}})})})},
       "expected function name at 1:1"},
      {"an error deep in an array",
       {model_with_arguments({argument(
           {value({Node{R::attribute_array, 18, 25, {leaf(R::ident, 19), value({})}}})})})},
       "expected attribute value at 2:8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(walk_outcome(c.items), c.error) << c.name;
  }
}

// Concatenates count copies of unit; a count of zero gives an empty string.
std::string repeated(std::string_view unit, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// The deepest nesting the grammar accepts builds a tree that is walked and freed safely.
TEST(ParseSchemaTree, NestingAtTheLimitBuildsAndFrees) {
  // The config holds 256 nested arrays. The attribute nests 128 calls around 128 arrays, 256
  // levels in all.
  const std::string text = "config { a = " + repeated("[", 256) + repeated("]", 256) +
                           " }\nmodel A { a Int @x(" + repeated("f(", 128) + repeated("[", 128) +
                           repeated("]", 128) + repeated(")", 128) + ") }";
  Result<Schema> schema = parse_schema_text(text);
  ASSERT_TRUE(schema.ok()) << format_schema_error(schema.error());
  const AttributeValue* value =
      &std::get<ModelBlock>(schema->items[1]).fields[0].attributes[0].arguments[0].value;
  std::size_t depth = 0;
  // Follows the first argument of each call and the first element of each array. That is 128 calls
  // plus the 127 non-empty arrays, 255 steps, and the innermost empty array stops the loop.
  while (value->kind == AttributeValue::Kind::Call || !value->array.empty()) {
    value =
        value->kind == AttributeValue::Kind::Call ? &value->arguments[0].value : &value->array[0];
    ++depth;
  }
  EXPECT_EQ(depth, 255u);  // the innermost array is empty
}

// Lookups in any order agree with counting lines and characters from the start of the text.
TEST(SourcePositions, LookupsInAnyOrderAgreeWithACountFromTheStart) {
  // The text mixes CRLF, a lone CR, a blank line, a tab and multi-byte characters.
  const std::string_view text = "ab\r\ncd\ref \xC3\xA9g\n\n\t\xE6\x97\xA5h i\r\nj k";
  struct Expected {
    std::size_t offset;
    std::uint64_t line;
    std::uint64_t column;
  };
  std::vector<Expected> expected;
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  // The reference count: only '\n' starts a new line, and every other character, CR and tab
  // included, adds one column. The offset equal to the text size is included as the end position.
  for (std::size_t offset = 0; offset <= text.size(); ++offset) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so each character is counted once, at
    // its first byte.
    if (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) {
      continue;  // inside a character
    }
    expected.push_back({offset, line, column});
    if (offset < text.size() && text[offset] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  // Lookups run forward, in reverse, then in 20 shuffles. Each shuffle uses a fixed-seed
  // pseudo-random step and starts from the order left by the previous one, so every run repeats
  // the same orders.
  std::vector<std::size_t> order(expected.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<std::vector<std::size_t>> orders = {order, {order.rbegin(), order.rend()}};
  std::uint32_t state = 7;
  for (int shuffle = 0; shuffle < 20; ++shuffle) {
    for (std::size_t i = order.size() - 1; i > 0; --i) {
      state = state * 1103515245u + 12345u;
      std::swap(order[i], order[(state >> 8) % (i + 1)]);
    }
    orders.push_back(order);
  }
  // The shared table has already answered every earlier order while each fresh one starts clean,
  // so no answer may depend on which offsets were asked before.
  const parser::SourcePositions shared(text);
  for (const std::vector<std::size_t>& lookups : orders) {
    const parser::SourcePositions fresh(text);
    for (const std::size_t i : lookups) {
      for (const parser::SourcePositions* positions : {&fresh, &shared}) {
        const parser::SourcePositions::LineColumn found = positions->at(expected[i].offset);
        EXPECT_EQ(found.line, expected[i].line) << "offset " << expected[i].offset;
        EXPECT_EQ(found.column, expected[i].column) << "offset " << expected[i].offset;
      }
    }
  }
}

// Edits of valid schemas never crash the parser, and every rejection is reported where the
// grammar failed, never on trivia, with the six-line text starting at that position. A text that
// parses gives the tree the walk of its whole pair tree gives: model blocks are read straight
// from the text, the other items from their pairs.
TEST(ParseSchemaErrors, MutatedSchemasFailCleanly) {
  // Three valid schemas cover imports, nested config values, enums, attribute arguments of each
  // kind, comments, CRLF, tabs and multi-byte characters.
  const std::string seeds[] = {
      "import { A, B } from \"./a.korvel\"\n"
      "config {\n  database = postgresql\n  url = env(\"X\")\n"
      "  workspace { dev { a = [1, { b = true }] } }\n}\n",
      "enum E { A B C }\nmodel User {\n  id Int @id @default(autoincrement())\n"
      "  name String? @default(\"x\\\"y\") // c\n"
      "  tags String[] @relation(fields: [a], references = [b])\n  @@index([a, b]) # c\n}\n",
      "model A {\r\n\tb Int?[] @x(f(g(1, -2.5), [true, false]), n: \"\\q\xC3\xA9\")\r\n}\r\n",
  };
  // The alphabet holds the grammar's punctuation, trivia characters, letters of its keywords,
  // whole multi-byte characters, and single bytes that do not form a whole character.
  const std::string alphabet = " \t\r\n{}[]()@,:=?\"\\#/-.09aeimnortu\xC3\xA9\xE6\x97\xA5\xFF\x80";
  std::uint32_t state = 12345;
  // Same fixed-seed step as above; it returns a value in [0, bound) and needs bound to be nonzero.
  const auto next = [&state](std::size_t bound) {
    state = state * 1103515245u + 12345u;
    return static_cast<std::size_t>(state >> 8) % bound;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string text = seeds[next(3)];
    // One to three edits; the loop stops once the text is empty, since next(0) would divide by
    // zero.
    for (std::size_t edits = 1 + next(3); edits > 0 && !text.empty(); --edits) {
      const std::size_t at = next(text.size());
      // Each edit replaces one byte, erases one to three bytes (erase stops at the end), inserts
      // one byte, or truncates at the position.
      switch (next(4)) {
        case 0:
          text[at] = alphabet[next(alphabet.size())];
          break;
        case 1:
          text.erase(at, 1 + next(3));
          break;
        case 2:
          text.insert(at, 1, alphabet[next(alphabet.size())]);
          break;
        default:
          text.resize(at);
          break;
      }
    }
    const Result<Schema> schema = parse_schema(text, "m.korvel");
    // When accepted, the walk of the whole pair tree must give an equal Schema. This checks that
    // models read straight from the text match models read from their pairs.
    if (schema.ok()) {
      auto run = grammar::parse_rule(GrammarRule::schema, text);
      const auto* tree = std::get_if<grammar::PairTree>(&run);
      ASSERT_NE(tree, nullptr) << text;
      const parser::SourcePositions positions(text);
      const parser::WalkContext context{text, "m.korvel", positions};
      const Result<Schema> walked = parser::build_schema(context, *tree);
      ASSERT_TRUE(walked.ok()) << text;
      ASSERT_EQ(schema.value(), walked.value()) << text;
      continue;
    }
    const SchemaError& error = schema.error();
    // Even rejections the grammar did not raise must carry 1-based positions.
    ASSERT_GE(error.line, 1u) << text;
    ASSERT_GE(error.column, 1u) << text;
    auto run = grammar::parse_rule(GrammarRule::schema, text);
    const auto* syntax = std::get_if<grammar::SyntaxError>(&run);
    // Here the grammar accepted the text and only the walk rejected it, so the checks below, which
    // compare against the grammar's own error, do not apply.
    if (syntax == nullptr) continue;  // accepted by the grammar, rejected by the walk
    ASSERT_EQ(error.file, std::optional<std::string>("m.korvel"));
    ASSERT_EQ(error.message, grammar::syntax_error_text(*syntax)) << text;
    ASSERT_EQ(error.line, syntax->line) << text;
    ASSERT_EQ(error.column, syntax->column) << text;
    ASSERT_FALSE(syntax->expected.empty()) << text;
    const std::string location =
        "--> " + std::to_string(syntax->line) + ":" + std::to_string(syntax->column) + "\n";
    ASSERT_EQ(error.message.find(location), std::to_string(syntax->line).size()) << text;
    // An error at the very end of the text has no character to test; otherwise the reported byte
    // must not be trivia.
    if (syntax->position < text.size()) {
      const char c = text[syntax->position];
      ASSERT_TRUE(c != ' ' && c != '\t' && c != '\n' && c != '\r') << text;
    }
  }
}

}  // namespace
}  // namespace korvel
