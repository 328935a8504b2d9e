// Models: aligned columns, the groups of fields that blank lines separate in the source, block
// attributes, and attributes broken over several lines.
#include <gtest/gtest.h>

#include "../src/render.hpp"
#include "format_fixture.hpp"
#include "korvel/parser.hpp"

namespace korvel::testing {

constexpr const char* kPost =
    "model Post {\n"
    "  id Int @id\n"
    "  author User @relation(fields: [authorId], references: [id])\n"
    "}\n";

std::vector<FormatCase> model_blank_line_cases() {
  return {
      FormatCase{"GroupsAlignedByThemselves",
                 "model M {\n  id Int @id\n  name String @unique\n\n\n\n  createdAt DateTime @x\n"
                 "  n Int\n}\n",
                 "model M {\n  id    Int     @id\n  name  String  @unique\n\n"
                 "  createdAt  DateTime  @x\n  n          Int\n}\n"},
      FormatCase{"WhitespaceOnlyLineIsBlank", "model M {\n  a Int\n \t \n  bb Int\n}\n",
                 "model M {\n  a  Int\n\n  bb  Int\n}\n"},
      // A byte beyond ASCII in a line makes it code (the grammar takes no other white space
      // than ASCII).
      FormatCase{"LetterBeyondAsciiMakesALineCode", "model M {\n  a Int\n  # \u00E9\n  bb Int\n}\n",
                 "model M {\n  a   Int\n  bb  Int\n}\n", without_comments(options())},
      FormatCase{"CommentAndBlockAttributeLinesAreNotBlank",
                 "model M {\n  a Int\n  # note\n  bb Int\n  @@index([a])\n  ccc Int\n}\n",
                 "model M {\n  a    Int\n  bb   Int\n  ccc  Int\n\n  @@index([a])\n}\n",
                 without_comments(options())},
      FormatCase{"BlankLinesAtTheEdgesAreNotKept",
                 "model M {\n\n  a Int\n\n\n  @@index([a])\n\n}\n",
                 "model M {\n  a  Int\n\n  @@index([a])\n}\n"},
      FormatCase{"CrLfLines", "model M {\r\n  a Int\r\n\r\n  bb Int\r\n}\r\n",
                 "model M {\n  a  Int\n\n  bb  Int\n}\n"},
      FormatCase{"BraceOnTheNextLine", "model M\n{\n  a Int\n\n  b Int\n}\n",
                 "model M {\n  a  Int\n\n  b  Int\n}\n"},
      FormatCase{"CommentLineNamingTheModelIsTakenAsHeader",
                 "// model M\n\nmodel M {\n  a Int\n\n  b Int\n}\n",
                 "model M {\n  a  Int\n\n  b  Int\n}\n", without_comments(options())},
      FormatCase{"BracesInStringsAndCommentsDoNotCount",
                 "model M {\n  a Int @d(\"}\") # }\n  // }\n\n  b Int @d(\"{\")\n}\n",
                 "model M {\n  a  Int  @d(\"}\")\n\n  b  Int  @d(\"{\")\n}\n",
                 without_comments(options())},
      FormatCase{"KeywordAndNameOnTwoLinesIsOneGroup", "model\nM {\n  a Int\n\n  bb Int\n}\n",
                 "model M {\n  a   Int\n  bb  Int\n}\n"},
      // The first model's header is not found; the search of the next one starts over.
      FormatCase{"ModelAfterAModelWithoutHeaderKeepsItsGroups",
                 "model\nA {\n  a Int\n\n  b Int\n}\n\nmodel B {\n  x Int\n\n  y Int\n}\n",
                 "model A {\n  a  Int\n  b  Int\n}\n\nmodel B {\n  x  Int\n\n  y  Int\n}\n"},
      FormatCase{"ModelsOnOneLine", "model A { a Int } model B {\n x Int\n\n y Int }",
                 "model A {\n  a  Int\n}\n\nmodel B {\n  x  Int\n  y  Int\n}\n"},
      // A continuation line of a broken attribute begins with a word that names a later
      // field; it must not be taken for that field.
      FormatCase{"BrokenAttributeLinesAreNotFields",
                 "model M {\n  a Int @relation(\n    fields: [a],\n    references: [id])\n\n"
                 "  fields Int\n  references Int\n}\n",
                 "model M {\n  a  Int  @relation(fields: [a], references: [id])\n\n"
                 "  fields      Int\n  references  Int\n}\n"},
      // A line inside a string that spans lines is neither a field, nor blank, nor a brace.
      FormatCase{"LinesOfAMultiLineStringAreNotFields",
                 "model M {\n  a Int @d(\"x\n\n  b }\n\")\n  b Int\n}\n",
                 "model M {\n  a  Int  @d(\"x\\n\\n  b }\\n\")\n  b  Int\n}\n"},
      // The field `model B` of A looks like the header of B, but B's lines come after A.
      FormatCase{"FieldLineLikeAHeaderIsNoHeader",
                 "model A {\n  model B\n}\nmodel C {\n  x Int\n\n  y Int\n}\n"
                 "model B {\n  x Int\n  y Int\n}\n",
                 "model A {\n  model  B\n}\n\nmodel C {\n  x  Int\n\n  y  Int\n}\n\n"
                 "model B {\n  x  Int\n  y  Int\n}\n"},
      // A line inside a string that reads like the model's header is no header: counting
      // braces from there would misread the rest of the file.
      FormatCase{"HeaderLikeLineInsideAStringIsNoHeader",
                 "config {\n  a = \"\nmodel M {\n\"\n}\nmodel M {\n  a Int\n\n  b Int\n}\n",
                 "config {\n  a = \"\\nmodel M {\\n\"\n}\n\nmodel M {\n  a  Int\n\n  b  Int\n}\n"},
      // A comment ends at a lone carriage return; a brace after it is code.
      FormatCase{"BraceAfterACommentEndedByACarriageReturn",
                 "model M # c\r{\n  a Int\n\n  b Int\n}\nmodel N {\n  x Int\n  y Int\n}\n",
                 "model M {\n  a  Int\n\n  b  Int\n}\n\nmodel N {\n  x  Int\n  y  Int\n}\n",
                 without_comments(options())},
      FormatCase{"ModelsOfTheSameNameKeepTheirOwnBlankLines",
                 "model M {\n  a Int\n\n  b Int\n}\nmodel M {\n  a Int\n  b Int\n\n  c Int\n}\n",
                 "model M {\n  a  Int\n\n  b  Int\n}\n\nmodel M {\n  a  Int\n  b  Int\n\n"
                 "  c  Int\n}\n"}};
}

std::vector<FormatCase> model_column_cases() {
  return {
      FormatCase{"EmptyModel", "model M {}", "model M {\n}\n"},
      FormatCase{"OnlyBlockAttributesHaveNoBlankLine", "model M { @@map(\"m\") }",
                 "model M {\n  @@map(\"m\")\n}\n"},
      FormatCase{"NamesAndTypesAligned",
                 "model M {\n id Int @id\n displayName String? @unique\n tags Tag[]\n}",
                 "model M {\n  id           Int      @id\n  displayName  String?  @unique\n"
                 "  tags         Tag[]\n}\n"},
      FormatCase{"OptionalListKeepsItsReadableOrder", "model M {\n a Tag ? [ ] @x\n bb Int @y\n}",
                 "model M {\n  a   Tag?[]  @x\n  bb  Int     @y\n}\n"},
      FormatCase{"EmptyParenthesesDropped", "model M { id Int @id() @@index() }",
                 "model M {\n  id  Int  @id\n\n  @@index\n}\n"},
      FormatCase{"SeveralFieldsOnOneLine", "model M { a Int b String @x }",
                 "model M {\n  a  Int\n  b  String  @x\n}\n"},
      FormatCase{"TabsIndent", "model M { id Int @id }", "model M {\n\tid  Int  @id\n}\n",
                 with_tabs(options())},
      FormatCase{"PositionalArgumentsNeverBreak",
                 "model M { a Int @default(dbgenerated(\"a very long text\")) }",
                 "model M {\n  a  Int  @default(dbgenerated(\"a very long text\"))\n}\n",
                 options(2, 10)},
      FormatCase{"NamedArgumentsEndingAtWidthStay", kPost,
                 "model Post {\n  id      Int   @id\n"
                 "  author  User  @relation(fields: [authorId], references: [id])\n}\n",
                 options(2, 63)},
      FormatCase{"NamedArgumentsPastWidthBreak", kPost,
                 "model Post {\n  id      Int   @id\n  author  User  @relation(\n"
                 "    fields: [authorId],\n    references: [id],\n  )\n}\n",
                 options(2, 62)},
      FormatCase{"EachAttributeTestedAtTheListColumn", "model M { a Int @x(n: 1) @yy(nn: 1) }",
                 "model M {\n  a  Int  @x(n: 1) @yy(\n    nn: 1,\n  )\n}\n", options(2, 18)},
      FormatCase{"BlockAttributeTestedAtTheIndentColumn", "model M { @@map(name: \"posts\") }",
                 "model M {\n  @@map(\n    name: \"posts\",\n  )\n}\n", options(2, 21)},
      FormatCase{"BlockAttributeAtWidthStays", "model M { @@map(name: \"posts\") }",
                 "model M {\n  @@map(name: \"posts\")\n}\n", options(2, 22)},
      FormatCase{"BrokenWithFourSpaces", "model M { @@map(name: \"posts\") }",
                 "model M {\n    @@map(\n        name: \"posts\",\n    )\n}\n", options(4, 10)}};
}

namespace {

class ModelLayout : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ModelLayout, PrintsTheCanonicalLayout) {
  EXPECT_EQ(formatted(GetParam().source, GetParam().opts), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Columns, ModelLayout, ::testing::ValuesIn(model_column_cases()),
                         case_name);

INSTANTIATE_TEST_SUITE_P(BlankLines, ModelLayout, ::testing::ValuesIn(model_blank_line_cases()),
                         case_name);

TEST(ModelLayoutLimits, OverlongNamesArePrintedUnpadded) {
  const std::string long_name(70000, 'n');
  const std::string out =
      formatted("model M {\n  " + long_name + " Int @x\n  a Int @y\n}\n", options());
  EXPECT_EQ(out, "model M {\n  " + long_name + "  Int  @x\n  a  Int  @y\n}\n");
  const std::string key(70000, 'k');
  EXPECT_EQ(formatted("config { " + key + " = 1 a = 2 }"),
            "config {\n  " + key + " = 1\n  a = 2\n}\n");
}

// Several fields may share a line; each field that is not first on its line is looked for in
// vain over the rest of the body. The flags stay right on a large body (its cost is measured by
// the format benchmark).
TEST(ModelLayoutLimits, ManyFieldsSharingLines) {
  constexpr int kLines = 40000;
  std::string source = "model M {\n";
  std::string expected = "model M {\n";
  for (int i = 0; i < kLines; ++i) {
    const std::string n = std::to_string(i);
    source += "  a" + n + " Int b" + n + " Int\n";
    if (i == kLines / 2) source += "\n";
  }
  source += "}\n";

  const Result<Schema> schema = parse_schema_text(source);
  ASSERT_TRUE(schema.ok());
  const format::ModelLayout layout = format::build_model_layout(source, *schema);

  ASSERT_EQ(layout.models.size(), 1u);
  ASSERT_TRUE(layout.models[0].has_value());
  const std::vector<bool>& flags = *layout.models[0];
  ASSERT_EQ(flags.size(), 2u * kLines);
  // Only the first field after the blank line is flagged.
  for (std::size_t f = 0; f < flags.size(); ++f) {
    EXPECT_EQ(flags[f], f == 2 * (kLines / 2 + 1)) << f;
  }
}

// Lines that read like model headers but stand inside a string, or in comments after the last
// brace, are not taken for headers (the cost of such texts is measured by the format benchmark).
TEST(ModelLayoutLimits, HeaderLikeLines) {
  constexpr int kModels = 20000;
  std::string in_string = "config {\n  a = \"\n";
  std::string tail;
  for (int i = 0; i < kModels; ++i) {
    const std::string n = std::to_string(i);
    in_string += "model M" + n + " {\n";
    tail += "modelM" + n + "{ a Int }\n";
  }
  in_string += "\"\n}\n";
  for (int i = 0; i < kModels; ++i) {
    const std::string n = std::to_string(i);
    in_string += "model M" + n + " {\n  a Int\n\n  b Int\n}\n";
    tail += "# model M" + n + "\n";
  }
  for (const bool found : {true, false}) {
    const std::string& source = found ? in_string : tail;
    const Result<Schema> schema = parse_schema_text(source);
    ASSERT_TRUE(schema.ok());
    const format::ModelLayout layout = format::build_model_layout(source, *schema);
    ASSERT_EQ(layout.models.size(), std::size_t{kModels});
    for (const auto& flags : layout.models) {
      ASSERT_EQ(flags.has_value(), found);
      if (found) {
        EXPECT_EQ(*flags, std::vector<bool>({false, true}));
      }
    }
  }
}

}  // namespace
}  // namespace korvel::testing
