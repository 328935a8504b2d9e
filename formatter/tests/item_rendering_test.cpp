// Imports, config blocks, enums, attribute values, escapes, the joining of items and the two
// entry points.
#include <gtest/gtest.h>

#include "format_fixture.hpp"

namespace korvel::testing {

// The cases show imports on adjacent lines but one blank line between any other items, however
// many the source had; a trailing comma in an import list dropped; and an empty or white-space
// source printed as a lone line break, or as nothing without the final newline. Import paths
// escape only backslash and quote, keeping tab and line break raw, while config and attribute
// strings also write tab, line feed and carriage return as escapes.
std::vector<FormatCase> item_cases() {
  // An import exactly as long as the width stays on one line and one byte over breaks, one name
  // per line with a trailing comma. Config keys are padded so the "=" signs line up, but not
  // inside objects; arrays print one element per line unless empty; 007 is printed as 7; workspace
  // blocks merge into one with a blank line between their entries; and attribute arguments written
  // with "=" print with ":".
  return {
      FormatCase{"Empty", "", "\n"},
      FormatCase{"OnlyWhitespace", " \n\t\r\n", "\n"},
      FormatCase{"EmptyWithoutFinalNewline", "", "", without_final_newline(options())},
      FormatCase{"ImportsOneLineApart", "import {A,B,} from \"p\" import{C}from \"q\"\nenum E{X}",
                 "import { A, B } from \"p\"\nimport { C } from \"q\"\n\nenum E {\n  X\n}\n"},
      FormatCase{"ImportAfterOtherItemIsOneBlankLineApart", "enum E{X} import{C}from \"q\"",
                 "enum E {\n  X\n}\n\nimport { C } from \"q\"\n"},
      FormatCase{"ImportExactlyAtWidthStays", "import { A, B } from \"p\"",
                 "import { A, B } from \"p\"\n", options(2, 24)},
      FormatCase{"ImportOneByteOverWidthBreaks", "import { A, B } from \"p\"",
                 "import {\n  A,\n  B,\n} from \"p\"\n", options(2, 23)},
      FormatCase{"ImportBrokenWithTabs", "import { A } from \"p\"",
                 "import {\n\tA,\n} from \"p\"\n", with_tabs(options(4, 5))},
      FormatCase{"ImportPathEscapesOnlyBackslashAndQuote", "import { A } from \"a\\\\b\\\"c\td\"",
                 "import { A } from \"a\\\\b\\\"c\td\"\n"},
      FormatCase{"ImportPathKeepsALineBreak", "import { A } from \"a\nb\"",
                 "import { A } from \"a\nb\"\n"},
      FormatCase{"ConfigKeysAligned",
                 "config { database = postgresql database_url = env(\"URL\") }",
                 "config {\n  database     = postgresql\n  database_url = env(\"URL\")\n}\n"},
      FormatCase{"ConfigScalars",
                 "config { a = -5 b = true c = false d = 007 e = some_ident f = \"x\\ty\" }",
                 "config {\n  a = -5\n  b = true\n  c = false\n  d = 7\n  e = some_ident\n"
                 "  f = \"x\\ty\"\n}\n"},
      FormatCase{"ConfigStringAndEnvEscapes",
                 "config { a = \"q\\\"b\\\\n\nr\r\" e = env(\"V\\\"\") }",
                 "config {\n  a = \"q\\\"b\\\\n\\nr\\r\"\n  e = env(\"V\\\"\")\n}\n"},
      FormatCase{"ConfigArrays", "config { a = [1] b = [] c = [[], [x, \"y\"],] }",
                 "config {\n  a = [\n    1\n  ]\n  b = []\n  c = [\n    [],\n    [\n      x,\n"
                 "      \"y\"\n    ]\n  ]\n}\n"},
      FormatCase{"ConfigObjectsAreNotPadded", "config { o = { a = 1, long_key = [2] } e = {} }",
                 "config {\n  o = {\n    a = 1\n    long_key = [\n      2\n    ]\n  }\n"
                 "  e = {\n  }\n}\n"},
      FormatCase{"EmptyConfig", "config {}", "config {\n}\n"},
      FormatCase{
          "WorkspaceBlocksMerged",
          "config { provider = p workspace { dev { url = \"a\" } } "
          "workspace { prod { url = \"b\" long_name = 1 } } }",
          "config {\n  provider = p\n\n  workspace {\n    dev {\n      url = \"a\"\n    }\n\n"
          "    prod {\n      url       = \"b\"\n      long_name = 1\n    }\n  }\n}\n"},
      FormatCase{"WorkspaceWithoutEntriesHasNoBlankLine", "config { workspace { dev { } } }",
                 "config {\n  workspace {\n    dev {\n    }\n  }\n}\n"},
      FormatCase{"ConfigWithTabsIgnoresIndentSize", "config { a = [1] }",
                 "config {\n\ta = [\n\t\t1\n\t]\n}\n", with_tabs(options(8))},
      FormatCase{"ConfigWithFourSpaces", "config { a = [1] }",
                 "config {\n    a = [\n        1\n    ]\n}\n", options(4)},
      FormatCase{"Enum", "enum Color {Red Green\n\n Blue}",
                 "enum Color {\n  Red\n  Green\n  Blue\n}\n"},
      FormatCase{"EmptyEnum", "enum E {}", "enum E {\n}\n"},
      FormatCase{
          "AttributeValues",
          "model M { a Int @default(f(1, n = [x, \"s\\\"\"], g())) @x([]) @y(name = \"v\") }",
          "model M {\n  a  Int  @default(f(1, n: [x, \"s\\\"\"], g())) @x([]) "
          "@y(name: \"v\")\n}\n"},
      FormatCase{"AttributeStringEscapes", "model M { a Int @d(\"t\tn\nq\\\"\") }",
                 "model M {\n  a  Int  @d(\"t\\tn\\nq\\\"\")\n}\n"},
      FormatCase{"ItemsSeparatedByOneBlankLine", "enum A{X}\n\n\n\nmodel B{}config{}",
                 "enum A {\n  X\n}\n\nmodel B {\n}\n\nconfig {\n}\n"}};
}

namespace {

class ItemRendering : public ::testing::TestWithParam<FormatCase> {};

// A parse failure is reported inside formatted, which then returns an empty string, so the
// comparison fails too.
TEST_P(ItemRendering, PrintsTheCanonicalLayout) {
  EXPECT_EQ(formatted(GetParam().source, GetParam().opts), GetParam().expected);
}

// "import { A, B } from \"p\"" is 24 bytes long.
INSTANTIATE_TEST_SUITE_P(Items, ItemRendering, ::testing::ValuesIn(item_cases()), case_name);

TEST(FormatEntries, ParseErrorIsReturnedUnchanged) {
  const Result<std::string> result = format_schema("model {", options());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().file, "schema.korvel");
  EXPECT_EQ(result.error().line, 1u);
}

// format_schema only formats, so a model without a primary key passes; format_main_schema also
// compiles the schema and refuses it with a message.
TEST(FormatEntries, MainSchemaIsCompiledOnlyWithoutImports) {
  // A model without a primary key breaks a whole-schema rule.
  const std::string broken = "model M { a Int }";
  EXPECT_TRUE(format_schema(broken, options()).ok());
  const Result<std::string> refused = format_main_schema(broken, options());
  ASSERT_FALSE(refused.ok());
  EXPECT_FALSE(refused.error().message.empty());

  // With imports the single-file compile would refuse the file, so it is not run.
  for (const std::string imports :
       {"import { A } from \"a.korvel\"\n", "config { imports = [\"a.korvel\"] }\n"}) {
    // Either an import statement or an imports entry in config counts as an import and skips the
    // compile, so the same broken model passes.
    const Result<std::string> result = format_main_schema(imports + broken, options());
    EXPECT_TRUE(result.ok()) << imports;
  }

  // A model with an @id field passes the compile and is formatted as usual.
  const Result<std::string> sound =
      format_main_schema("model M {\n  id Integer @id\n}\n", options());
  ASSERT_TRUE(sound.ok()) << format_schema_error(sound.error());
  EXPECT_EQ(*sound, "model M {\n  id  Integer  @id\n}\n");
}

// 17, 2^40 and the largest size_t all give kMaxIndentSize spaces, and 0 gives one space, through
// the clamp in indent_unit.
TEST(FormatEntries, HugeIndentSizeIsBounded) {
  const std::string unit(kMaxIndentSize, ' ');
  for (std::size_t size : {std::size_t{17}, std::size_t{1} << 40, ~std::size_t{0}}) {
    EXPECT_EQ(formatted("enum E { X }", options(size)), "enum E {\n" + unit + "X\n}\n");
  }
  EXPECT_EQ(formatted("enum E { X }", options(0)), "enum E {\n X\n}\n");
}

// At width 0 or 1 nothing fits and at the largest size_t everything does; whatever layout each
// width picks, the output must parse again.
TEST(FormatEntries, AnyMaxWidthIsHarmless) {
  for (std::size_t width : {std::size_t{0}, std::size_t{1}, ~std::size_t{0}}) {
    const std::string out = formatted(
        "import { A } from \"p\"\nmodel M { a Int @relation(fields: [a], references: [id]) }",
        options(2, width));
    // A failure here means the printer wrote text its own parser rejects.
    EXPECT_TRUE(format_schema(out, options(2, width)).ok());
  }
}

}  // namespace
}  // namespace korvel::testing
