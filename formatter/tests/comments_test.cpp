// Comments put back into the formatted text: on their own lines, after code, at the edges of
// the file, around strings, and after tokens that the layout drops.
#include <gtest/gtest.h>

#include "../src/render.hpp"
#include "format_fixture.hpp"

namespace korvel::testing {

// Anchors are token counts, so in the first case "@id()" printed as "@id" has two tokens fewer and
// "# about name" moves two tokens on, past "name String", onto its own line before the closing
// brace.
std::vector<FormatCase> dropped_token_cases() {
  return {// "()" drops two tokens: the comment meant for `name String` lands before "}".
          FormatCase{"EmptyParentheses",
                     "model M {\n  id Int @id()\n  # about name\n  name String\n}\n",
                     "model M {\n  id    Int     @id\n  name  String\n# about name\n}\n"},
          // Merging two `workspace` blocks drops three tokens: "workspace", "{" and "}".
          FormatCase{"MergedWorkspaceBlocks",
                     "config {\n  workspace { a { x = 1 } }\n  workspace { b { y = 2 } }\n"
                     "  # end\n}\n",
                     "config {\n  workspace {\n    a {\n      x = 1\n    }\n\n    b {\n"
                     "      y = 2\n    }\n  }\n}\n# end\n"}};
}

// The cases show own-line comments taking the indent of the line after them but column 0 before a
// closing brace, trailing comments following the last token before them after two spaces, and
// leading indents, trailing white space and blank lines between comments not kept.
std::vector<FormatCase> comment_placement_cases() {
  return {
      FormatCase{"OwnLineBeforeTheNextField",
                 "model M {\n  id Int @id\n# the name\n      name String\n}\n",
                 "model M {\n  id    Int     @id\n  # the name\n  name  String\n}\n"},
      FormatCase{"AfterCodeGoesToTheLineOfTheLastToken",
                 "model M { # header\n  id Int @id // key\n  name\n  String # type\n}\n",
                 "model M {  # header\n  id    Int     @id  // key\n  name  String  # type\n}\n"},
      FormatCase{"OwnLineBeforeTheClosingBrace", "enum E {\n  A # one\n  # two\n}\nenum F { B }",
                 "enum E {\n  A  # one\n# two\n}\n\nenum F {\n  B\n}\n"},
      FormatCase{"TwoTrailingCommentsOnOneLine", "model M {\n  a # one\n  Int # two\n}\n",
                 "model M {\n  a  Int  # one  # two\n}\n"},
      FormatCase{"CommaAndCommentLineIsTrailing", "import { A\n, # after A\nB } from \"p\"",
                 "import { A, B } from \"p\"  # after A\n"},
      FormatCase{"BeforeTheFirstItemAndAfterTheLast",
                 "  # top\nmodel M {\n  a Int\n}\n# bottom\n// end\n",
                 "# top\nmodel M {\n  a  Int\n}\n# bottom\n// end\n"},
      FormatCase{"OnlyComments", "# a\n\n  // b  \n", "\n# a\n// b\n"},
      FormatCase{"HashInAStringIsNoComment",
                 "model M {\n  a String @default(\"# not // a comment\") # real\n}\n",
                 "model M {\n  a  String  @default(\"# not // a comment\")  # real\n}\n"},
      // The second line of this string starts with "#": it is part of the string.
      FormatCase{"HashOnALineInsideAStringIsNoComment",
                 "config {\n  a = \"x\n# inside\" # after\n  b = 1\n}\n",
                 "config {\n  a = \"x\\n# inside\"  # after\n  b = 1\n}\n"},
      FormatCase{"CommentBeforeAMultiLineImportPathStaysOutsideIt",
                 "import { A } from # where\n\"a\nb\"\nenum E { X }",
                 "import { A } from \"a\nb\"  # where\n\nenum E {\n  X\n}\n"},
      // The "\r" of a line break inside an import path belongs to the path.
      FormatCase{"CommentAfterAPathWithACrLf", "import { A } from \"a\r\nb\" # c\r\n",
                 "import { A } from \"a\r\nb\"  # c\n"},
      FormatCase{"CarriageReturnEndsAComment", "model M {\n  a Int # c\r  b Int\n}\n",
                 "model M {\n  a  Int  # c\n  b  Int\n}\n"},
      FormatCase{"RemovedOnRequest", "# a\nmodel M { # b\n  a Int // c\n}\n# d\n",
                 "model M {\n  a  Int\n}\n", without_comments(options())},
      FormatCase{"WithoutFinalNewline", "model M {\n  a Int\n} # end",
                 "model M {\n  a  Int\n}  # end", without_final_newline(options())},
      FormatCase{"AtTheEndWithoutFinalNewline", "model M {\n  a Int\n}\n# end\n// last\n",
                 "model M {\n  a  Int\n}\n# end\n// last", without_final_newline(options())}};
}

namespace {

class Comments : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Comments, ArePutBackInPlace) {
  EXPECT_EQ(formatted(GetParam().source, GetParam().opts), GetParam().expected);
}

// case_name names each instance after its case, so the names in a table must be unique and hold
// only letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Placement, Comments, ::testing::ValuesIn(comment_placement_cases()),
                         case_name);

// Comments are anchored by counting tokens, so tokens that the layout drops move the comments
// after them that many tokens on.
INSTANTIATE_TEST_SUITE_P(DroppedTokens, Comments, ::testing::ValuesIn(dropped_token_cases()),
                         case_name);

// The source has no comment, so the given text comes back unchanged, even though it holds a "#"
// inside quotes and is not that source's formatting.
TEST(ReattachComments, SourceWithoutCommentsLeavesTheTextAlone) {
  const std::string text = "anything \"#\" at all\n\n\tkept as it is";
  EXPECT_EQ(format::reattach_comments("model M { a Int }", text), text);
}

// "# x" is anchored after three tokens and "# y" after five, but "a\n" has one: the first trails
// "a", the second follows on its own line; with an empty text the comment alone is the result,
// with no line break after it.
TEST(ReattachComments, AnchorsPastTheEndGatherAtTheEnd) {
  EXPECT_EQ(format::reattach_comments("a b c # x\nd e\n# y\n", "a\n"), "a  # x\n# y\n");
  EXPECT_EQ(format::reattach_comments("# x\n", ""), "# x");
}

// From the rows: commas, "=" and ":" are no tokens; each "@", bracket and parenthesis is one; a
// number like -1.5, a dotted name like a.b.c and a string are one each; and each byte beyond ASCII
// counts alone, so "é" counts 2.
TEST(ScanCommentLine, CountsTokensAndFindsTheComment) {
  struct Row {
    std::string line;
    std::size_t tokens;
    std::optional<std::string> comment;
    bool code_before;
  };
  const std::vector<Row> rows = {
      {"  id Int @id # key  ", 4, "# key", true},
      {"score -1.5 a.b.c", 3, std::nullopt, false},
      {"@@index([a, b])", 9, std::nullopt, false},
      {", = : // c", 0, "// c", true},
      {"\t# only", 0, "# only", false},
      // Trailing white space of any kind is trimmed, not only ASCII.
      {"a # c \u00A0\u3000\t\u2009", 1, "# c", true},
      {"# \u00A0x\u00A0", 0, "# \u00A0x", false},
      {"\"a \\\" # b\" / x", 3, std::nullopt, false},
      {"é", 2, std::nullopt, false},
  };
  // Each row starts outside a string and closes any string it opens, so in_string must end false.
  for (const Row& row : rows) {
    bool in_string = false;
    const format::CommentLineScan scan = format::scan_comment_line(row.line, in_string);
    EXPECT_EQ(scan.token_count, row.tokens) << row.line;
    EXPECT_EQ(scan.comment, row.comment) << row.line;
    if (row.comment) {
      EXPECT_EQ(scan.code_before, row.code_before) << row.line;
    }
    EXPECT_FALSE(in_string) << row.line;
  }
}

TEST(ScanCommentLine, StringsCarryOverToTheNextLine) {
  bool in_string = false;
  // The quote opens a string that runs to the end of the line, so "# no" is no comment; the tokens
  // are "a" and the string, "=" not counting.
  EXPECT_EQ(format::scan_comment_line("a = \"open # no", in_string).token_count, 2u);
  EXPECT_TRUE(in_string);
  // The escaped quote does not close the string; the next quote does, and since the string was
  // counted on the line that opened it, "b" is the one token here, before "# yes".
  const format::CommentLineScan rest =
      format::scan_comment_line("# still \\\" in\" b # yes", in_string);
  EXPECT_FALSE(in_string);
  EXPECT_EQ(rest.token_count, 1u);
  EXPECT_EQ(rest.comment, "# yes");
  EXPECT_TRUE(rest.code_before);
}

}  // namespace
}  // namespace korvel::testing
