// The schema grammar: which texts it accepts, the pairs it yields, and where and how it reports
// a text it rejects.
#include "../src/parser/grammar.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvel::grammar {
namespace {

// Pairs as "rule(inner ...)", a pair without inner pairs as "rule:text" ("rule" when empty).
std::string describe(Pair pair) {
  // Leaf pairs print their matched text after a colon, as in "ident:User". Pairs with inner pairs
  // print only their children, never their own text. The recursion mirrors the pair tree.
  std::string out(rule_name(pair.rule()));
  // The loop below drains this range with next() until it is empty, so the children are listed in
  // the order next() yields them.
  Pairs inner = pair.inner();
  if (inner.empty()) {
    if (!pair.text().empty()) out += ":" + std::string(pair.text());
    return out;
  }
  out += "(";
  // The first flag puts exactly one space between neighbouring children and none before the first.
  // This yields strings like "schema(model_block(...) EOI)".
  for (bool first = true; !inner.empty(); first = false) {
    if (!first) out += " ";
    out += describe(inner.next());
  }
  return out + ")";
}

// Every name is followed by a space, including the last. The list only serves as the failure
// message when the expected rules are not sorted.
std::string rule_list(const std::vector<GrammarRule>& rules) {
  std::string out;
  for (GrammarRule rule : rules) out += std::string(rule_name(rule)) + " ";
  return out;
}

// The pairs of a text that must parse, or a failure naming where it did not.
std::string pairs_of(std::string_view text) {
  // Parsing starts from the schema rule, so the whole text must match. The result holds either a
  // PairTree or a SyntaxError.
  auto run = parse_rule(GrammarRule::schema, text);
  if (const auto* error = std::get_if<SyntaxError>(&run)) {
    ADD_FAILURE() << "rejected:\n" << text << "\n" << syntax_error_text(*error);
    // An empty string never equals an expected pair description. A caller's comparison, or the
    // non-empty check in the nesting test, therefore fails a second time alongside this failure.
    return "";
  }
  // top() is the schema pair itself, so even an empty text describes as "schema(EOI)".
  return describe(std::get<PairTree>(run).top());
}

// The syntax error of a text that must not parse.
SyntaxError error_of(std::string_view text) {
  auto run = parse_rule(GrammarRule::schema, text);
  // The error is moved out because the local variant is discarded right after.
  if (auto* error = std::get_if<SyntaxError>(&run)) return std::move(*error);
  ADD_FAILURE() << "accepted:\n" << text;
  // A default SyntaxError lets the caller's line, column and text checks still run after the
  // failure has been recorded.
  return SyntaxError{};
}

// These texts only have to parse; their pairs are not compared. They cover keywords glued to
// names, trailing commas, comments at the very end, trivia inside "Int ? [ ]" and "@ id", and
// keywords used as names.
TEST(GrammarAccepts, ValidSchemas) {
  const char* texts[] = {
      "",
      " \t\r\n# comment\n// another\n",
      "model A { id Int @id } # trailing comment without line end",
      "modelUser { id Int }",
      "enumColor { Red }",
      "import{A}from\"a\"",
      "import { A, B, } from \"./a.korvel\"",
      "config { a = { x = 1 y = 2, } }",
      "config { a = [] b = [1,] c = [[], {}] d = env ( \"X\" ) e = env f = envName }",
      "config { workspace { dev { a = 1 } prod { } } workspace { x { } } }",
      "model A { a Int?[] }",
      "model A { a Int ? [ ] }",
      "model A {\n  a Int\n  @id\n}",
      "model A { a Int @ id @@ index([a]) }",
      "model A { a Int @id() @default(now()) @x(a: 1, b = [c, \"d\",],) }",
      "model A { a Int @default(-1.5) @x(true, false, -0) }",
      "model model { enum enum config config }",
      "model A { a String @default(\"\\q # // \n still the string \\\" \\\\\") }",
      "model A { a Int } // a\n# b\r\nenum E { X Y Z }",
      "model A { a Int @x(f(g(h([1, [2]])))) }",
  };
  for (const char* text : texts) {
    // A text that parses is silent; only a rejection adds a failure, with the rendered syntax
    // error attached.
    auto run = parse_rule(GrammarRule::schema, text);
    if (const auto* error = std::get_if<SyntaxError>(&run)) {
      ADD_FAILURE() << "rejected:\n" << text << "\n" << syntax_error_text(*error);
    }
  }
}

TEST(GrammarPairs, InnerPairsOfEachRule) {
  struct Case {
    const char* text;
    const char* pairs;
  };
  // The expected strings use describe's format. Keywords glued to a name still split into keyword
  // and ident: "modelUser" gives ident:User and "enumColor" gives ident:Color. An empty config
  // array prints as "config_array:[]" because it has no inner pairs.
  const Case cases[] = {
      {"", "schema(EOI)"},
      {"  # only trivia\n", "schema(EOI)"},
      {"modelUser { id Int }",
       "schema(model_block(ident:User model_field(ident:id field_type(ident:Int))) EOI)"},
      {"enumColor { Red Green }",
       "schema(enum_block(ident:Color enum_value(ident:Red) enum_value(ident:Green)) EOI)"},
      {"import{A, B}from\"a\\\"b\"",
       "schema(import_statement(ident:A ident:B string_literal:\"a\\\"b\") EOI)"},
      {"config { f = true e = env(\"X\") n = -1.5 s = \"v\" i = envName }",
       "schema(config_block("
       "config_entry(ident:f config_value(boolean_literal:true)) "
       "config_entry(ident:e config_value(env_call(string_literal:\"X\"))) "
       "config_entry(ident:n config_value(number_literal:-1.5)) "
       "config_entry(ident:s config_value(string_literal:\"v\")) "
       "config_entry(ident:i config_value(ident:envName))) EOI)"},
      {"config { l = [1, []] o = { k = x, } workspace { dev { u = 1 } } }",
       "schema(config_block("
       "config_entry(ident:l config_value(config_array(config_value(number_literal:1) "
       "config_value(config_array:[])))) "
       "config_entry(ident:o config_value(config_object(config_entry(ident:k "
       "config_value(ident:x))))) "
       "workspace_block(workspace_entry(ident:dev config_entry(ident:u "
       "config_value(number_literal:1))))) EOI)"},
      {"model A { a Int?[] @id() @@index([a, b]) }",
       "schema(model_block(ident:A "
       "model_field(ident:a field_type(ident:Int) field_optional:? field_list:[] "
       "attribute(ident:id)) "
       "model_attribute(ident:index attribute_arguments(attribute_argument(attribute_value("
       "attribute_array(attribute_value(ident:a) attribute_value(ident:b))))))) EOI)"},
      {"model A { a Int @default(now()) @r(fields: [a], on = \"x\") }",
       "schema(model_block(ident:A model_field(ident:a field_type(ident:Int) "
       "attribute(ident:default attribute_arguments(attribute_argument(attribute_value("
       "attribute_call(ident:now))))) "
       "attribute(ident:r attribute_arguments("
       "attribute_argument(named_argument(ident:fields attribute_value(attribute_array("
       "attribute_value(ident:a))))) "
       "attribute_argument(named_argument(ident:on attribute_value(string_literal:\"x\"))))))) "
       "EOI)"},
  };
  for (const Case& c : cases) {
    // The text is streamed with the failure so a mismatching case can be identified.
    EXPECT_EQ(pairs_of(c.text), c.pairs) << c.text;
  }
}

TEST(GrammarRejects, PositionExpectedRulesAndText) {
  struct Case {
    const char* name;
    const char* text;
    std::uint64_t line;
    std::uint64_t column;
    const char* error_text;
  };
  const Case cases[] = {
      {"a model without its closing brace",
       "model User {\n  id Int @id\n\nmodel Post {\n  id Int @id\n}\n", 4, 12,
       " --> 4:12\n"
       "  |\n"
       "4 | model Post {\n"
       "  |            ^---\n"
       "  |\n"
       "  = expected model_attribute, field_optional, field_list, attribute, or ident"},
      {"nothing readable at the start", "x", 1, 1,
       " --> 1:1\n"
       "  |\n"
       "1 | x\n"
       "  | ^---\n"
       "  |\n"
       "  = expected schema"},
      {"a byte-order mark is not trivia", "\xEF\xBB\xBFmodel A { a Int }", 1, 1,
       " --> 1:1\n"
       "  |\n"
       "1 | \xEF\xBB\xBFmodel A { a Int }\n"
       "  | ^---\n"
       "  |\n"
       "  = expected schema"},
      {"a non-ASCII model name fails only a literal", "model Caf\xC3\xA9 { a Int }", 1, 1,
       " --> 1:1\n"
       "  |\n"
       "1 | model Caf\xC3\xA9 { a Int }\n"
       "  | ^---\n"
       "  |\n"
       "  = expected schema"},
      {"a non-ASCII letter ends an identifier", "model A { n\xC3\xA9v Int }", 1, 12,
       " --> 1:12\n"
       "  |\n"
       "1 | model A { n\xC3\xA9v Int }\n"
       "  |            ^---\n"
       "  |\n"
       "  = expected ident"},
      {"commas between enum values", "enum E { A, B }", 1, 11,
       " --> 1:11\n"
       "  |\n"
       "1 | enum E { A, B }\n"
       "  |           ^---\n"
       "  |\n"
       "  = expected ident"},
      {"commas between config entries", "config { a = 1, b = 2 }", 1, 15,
       " --> 1:15\n"
       "  |\n"
       "1 | config { a = 1, b = 2 }\n"
       "  |               ^---\n"
       "  |\n"
       "  = expected workspace_block or ident"},
      {"a boolean word is no word boundary", "config { flag = trueish }", 1, 21,
       " --> 1:21\n"
       "  |\n"
       "1 | config { flag = trueish }\n"
       "  |                     ^---\n"
       "  |\n"
       "  = expected config_entry or workspace_block"},
      {"the list brackets before the question mark", "model A { a Int[]? }", 1, 18,
       " --> 1:18\n"
       "  |\n"
       "1 | model A { a Int[]? }\n"
       "  |                  ^---\n"
       "  |\n"
       "  = expected model_attribute, attribute, or ident"},
      {"an empty workspace block", "config { workspace { } }", 1, 22,
       " --> 1:22\n"
       "  |\n"
       "1 | config { workspace { } }\n"
       "  |                      ^---\n"
       "  |\n"
       "  = expected ident"},
      {"trivia between the at-signs", "model A { a Int @ @index }", 1, 19,
       " --> 1:19\n"
       "  |\n"
       "1 | model A { a Int @ @index }\n"
       "  |                   ^---\n"
       "  |\n"
       "  = expected ident"},
      {"an import without names", "import {} from \"a\"", 1, 9,
       " --> 1:9\n"
       "  |\n"
       "1 | import {} from \"a\"\n"
       "  |         ^---\n"
       "  |\n"
       "  = expected ident"},
      {"a string without its closing quote", "model A { a String @default(\"x) }\n", 1, 29,
       " --> 1:29\n"
       "  |\n"
       "1 | model A { a String @default(\"x) }\n"
       "  |                             ^---\n"
       "  |\n"
       "  = expected attribute_argument"},
      {"a boolean word in an attribute fails where only literals follow",
       "model A { a Int @x(trueish) }", 1, 20,
       " --> 1:20\n"
       "  |\n"
       "1 | model A { a Int @x(trueish) }\n"
       "  |                    ^---\n"
       "  |\n"
       "  = expected named_argument, attribute_call, attribute_array, string_literal, or "
       "number_literal"},
      {"a stray brace after a complete model", "model A { a Int }\n}", 2, 1,
       " --> 2:1\n"
       "  |\n"
       "2 | }\n"
       "  | ^---\n"
       "  |\n"
       "  = expected EOI, import_statement, config_block, enum_block, or model_block"},
      {"blank lines before an unreadable first item", "\n\n  x", 3, 3,
       " --> 3:3\n"
       "  |\n"
       "3 |   x\n"
       "  |   ^---\n"
       "  |\n"
       "  = expected EOI, import_statement, config_block, enum_block, or model_block"},
      {"the end of a text that ends with a line break", "model A {\n  a Int\n", 3, 1,
       " --> 3:1\n"
       "  |\n"
       "3 | \n"
       "  | ^---\n"
       "  |\n"
       "  = expected model_attribute, field_optional, field_list, attribute, or ident"},
      {"a tab before the failure stays a tab", "config {\n\t= }", 2, 2,
       " --> 2:2\n"
       "  |\n"
       "2 | \t= }\n"
       "  | \t^---\n"
       "  |\n"
       "  = expected workspace_block or ident"},
      {"carriage-return line feeds", "model A {\r\n  a Int[]?\r\n}\r\n", 2, 10,
       " --> 2:10\n"
       "  |\n"
       "2 |   a Int[]?\n"
       "  |          ^---\n"
       "  |\n"
       "  = expected model_attribute, attribute, or ident"},
      {"a lone carriage return is a character of its line", "\rx", 1, 2,
       " --> 1:2\n"
       "  |\n"
       "1 | x\n"
       "  |  ^---\n"
       "  |\n"
       "  = expected EOI, import_statement, config_block, enum_block, or model_block"},
      {"columns count characters, not bytes",
       "model A { a String @default(\"\xE6\x97\xA5\xE6\x9C\xAC\") , }", 1, 35,
       " --> 1:35\n"
       "  |\n"
       "1 | model A { a String @default(\"\xE6\x97\xA5\xE6\x9C\xAC\") , }\n"
       "  |                                   ^---\n"
       "  |\n"
       "  = expected model_attribute, attribute, or ident"},
      {"a number with a dot and no fraction, from line 10 on",
       "model A {\n\n\n\n\n\n\n\n\n\n\n\n  l Int @default(1.)\n}", 13, 18,
       "  --> 13:18\n"
       "   |\n"
       "13 |   l Int @default(1.)\n"
       "   |                  ^---\n"
       "   |\n"
       "   = expected attribute_array, ident, or string_literal"},
      {"a lone comma as an argument", "model A { a Int @id(,) }", 1, 21,
       " --> 1:21\n"
       "  |\n"
       "1 | model A { a Int @id(,) }\n"
       "  |                     ^---\n"
       "  |\n"
       "  = expected attribute_argument"},
      {"a named argument without value", "model A { a Int @x(f(a: , )) }", 1, 25,
       " --> 1:25\n"
       "  |\n"
       "1 | model A { a Int @x(f(a: , )) }\n"
       "  |                         ^---\n"
       "  |\n"
       "  = expected attribute_value"},
      {"a lone comma in a config array", "config { a = [,] }", 1, 15,
       " --> 1:15\n"
       "  |\n"
       "1 | config { a = [,] }\n"
       "  |               ^---\n"
       "  |\n"
       "  = expected config_value"},
  };
  for (const Case& c : cases) {
    // error_of already fails the test if a text is accepted. The checks below then run against a
    // default error.
    const SyntaxError error = error_of(c.text);
    EXPECT_EQ(error.line, c.line) << c.name;
    EXPECT_EQ(error.column, c.column) << c.name;
    EXPECT_EQ(syntax_error_text(error), c.error_text) << c.name;
    // Sorting is checked on the stored expected vector, not on the rendered list. rule_list shows
    // the actual order if the check fails.
    EXPECT_TRUE(std::is_sorted(error.expected.begin(), error.expected.end()))
        << c.name << ": " << rule_list(error.expected);
  }
}

TEST(GrammarRejects, SchemaErrorCarriesTheTextWithoutFile) {
  // Commas between enum values fail at column 11, where "A," leaves the comma.
  const SyntaxError error = error_of("enum E { A, B }");
  // The conversion keeps the rendered syntax error as the message and the same line and column. It
  // sets no file and no notes.
  const SchemaError converted = schema_error_from_syntax_error(error);
  EXPECT_EQ(converted.message, syntax_error_text(error));
  EXPECT_FALSE(converted.file.has_value());
  EXPECT_EQ(converted.line, 1u);
  EXPECT_EQ(converted.column, 11u);
  EXPECT_TRUE(converted.notes.empty());
}

// Reserving up front means the loop never reallocates; a count of zero yields an empty string.
std::string repeated(std::string_view unit, std::size_t count) {
  std::string out;
  out.reserve(unit.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// Nesting stops at 256 levels of arrays, objects and calls inside one value: the next opening
// bracket or parenthesis is the error, whatever follows it, and the stack is never exhausted.
TEST(GrammarNesting, DeepNestingIsASyntaxErrorAtTheLimit) {
  // The depth is far beyond the 256-level limit, so these cases show the parser stops with an
  // error instead of recursing until the stack runs out.
  constexpr std::size_t kDeep = 200000;
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t column;
    const char* message;
  };
  // Each column is the indent prefix plus the 256 accepted units plus the offset of the rejected
  // opener. "  a = " is 6 characters, so the 257th "[" sits at 6+256+1 = 263. Each "{ b = " is 6
  // wide, giving 6+256*6+1. For calls, each "f(" is two levels' worth of text; the 257th "f" is at
  // 11+512+1 and its "(" at +2. Each "f([" holds two levels, so 128 units reach 256.
  const Case cases[] = {
      {"config arrays", "config {\n  a = " + repeated("[", kDeep), 6 + 256 + 1,
       "expected config_array"},
      {"config objects", "config {\n  a = " + repeated("{ b = ", kDeep), 6 + 256 * 6 + 1,
       "expected config_object"},
      {"attribute arrays", "model A {\n  a Int @x(" + repeated("[", kDeep), 11 + 256 + 1,
       "expected attribute_array"},
      {"calls", "model A {\n  a Int @x(" + repeated("f(", kDeep), 11 + 256 * 2 + 2,
       "expected attribute_call"},
      {"calls and arrays mixed", "model A {\n  a Int @@x(" + repeated("f([", kDeep),
       12 + 128 * 3 + 2, "expected attribute_call"},
  };
  for (const Case& c : cases) {
    const SyntaxError error = error_of(c.text);
    EXPECT_EQ(error.line, 2u) << c.name;
    EXPECT_EQ(error.column, c.column) << c.name;
    const std::string text = syntax_error_text(error);
    // Only the final "  = expected ..." line of the rendered error is compared; the position is
    // checked separately above.
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), std::string("  = ") + c.message) << c.name;
  }
}

TEST(GrammarNesting, NestingUpToTheLimitIsAccepted) {
  // 256 nested config arrays, then 128 calls around 128 attribute arrays, are exactly 256 levels
  // each and must both parse. The outer "@x(" argument list does not count toward the limit.
  const std::string arrays = "config { a = " + repeated("[", 256) + repeated("]", 256) +
                             " }\nmodel A { a Int @x(" + repeated("f(", 128) + repeated("[", 128) +
                             repeated("]", 128) + repeated(")", 128) + ") }";
  EXPECT_FALSE(pairs_of(arrays).empty());
  // Closing brackets do not rescue a 257th level. "config { a = " is 13 characters, so the 257th
  // "[" fails at 13+256+1 = 14+256.
  EXPECT_EQ(error_of("config { a = " + repeated("[", 257) + repeated("]", 257) + " }").column,
            14u + 256u);
}

}  // namespace
}  // namespace korvel::grammar
