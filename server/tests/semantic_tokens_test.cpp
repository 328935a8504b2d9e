// Semantic tokens of small documents, decoded back to absolute positions: each token reads
// "line:character length type", with " declaration" when the modifier is set.
#include "features/semantic_tokens.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace korvel {
namespace {

// Names indexed by the token type number, in the same order as the tokenTypes legend the server
// announces in its initialize result.
const char* const kTypes[] = {"type", "property", "enumMember", "decorator"};

// Undoes the relative encoding; a malformed list shows as such instead of failing the decode.
std::string decode(const SemanticTokens& tokens) {
  // Each token takes five numbers: line delta, start character, length, type and modifiers.
  if (tokens.data.size() % 5 != 0) return "not a multiple of five numbers";
  std::string out;
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  for (std::size_t i = 0; i < tokens.data.size(); i += 5) {
    const std::uint32_t* t = &tokens.data[i];
    // The character is computed before the line is advanced. On the same line the start is
    // relative to the previous token's start, otherwise it is absolute. For example, (0, 6) then
    // (0, 6) gives starts 6 and 12, while (1, 2) gives 2 on the next line.
    character = t[0] == 0 ? character + t[1] : t[1];
    line += t[0];
    out += std::to_string(line) + ":" + std::to_string(character) + " " + std::to_string(t[2]) +
           " " + (t[3] < 4 ? kTypes[t[3]] : "?");
    // Only the declaration modifier alone prints as a word; any other non-zero set prints as its
    // number.
    if (t[4] == kDeclarationModifier) {
      out += " declaration";
    } else if (t[4] != 0) {
      out += " modifiers " + std::to_string(t[4]);
    }
    out += "\n";
  }
  return out;
}

// One document with the decoded token list expected for it, one token per line.
struct TokenCase {
  const char* name;
  std::string text;
  std::string expected;
};

// Expected tokens are in text order. Scalar type names and attribute arguments get no token, while
// a misspelt or lower-case type is coloured as `type`. Config blocks colour their keys but not
// their name. Positions are in UTF-16 units, and only LF ends a line.
TEST(SemanticTokens, ColourNamesByKindInTextOrder) {
  const TokenCase cases[] = {
      {"a model: scalars and attribute arguments are not coloured",
       "model Post {\n  title String\n"
       "  author User @relation(fields: [authorId], references: [id])\n}",
       "0:6 4 type declaration\n1:2 5 property\n2:2 6 property\n2:9 4 type\n2:15 8 decorator\n"},
      {"every scalar is left uncoloured, a type naming nothing is coloured",
       "model A {\n  a String\n  b Boolean\n  c Integer\n  d Float\n  e DateTime\n  f Date\n"
       "  g Json\n  h Strin\n  i string\n}",
       "0:6 1 type declaration\n1:2 1 property\n2:2 1 property\n3:2 1 property\n"
       "4:2 1 property\n5:2 1 property\n6:2 1 property\n7:2 1 property\n8:2 1 property\n"
       "8:4 5 type\n9:2 1 property\n9:4 6 type\n"},
      {"an enum on one line", "enum Role { USER ADMIN }",
       "0:5 4 type declaration\n0:12 4 enumMember\n0:17 5 enumMember\n"},
      {"config keys, nested ones included, and no name",
       "config main {\n  url = env(\"U\")\n  workspace {\n    dev { url = \"x\" }\n  }\n}",
       "1:2 3 property\n3:10 3 property\n"},
      {"a block attribute before a field is sorted into place",
       "model A {\n  @@index([email])\n  email String @unique\n}",
       "0:6 1 type declaration\n1:4 5 decorator\n2:2 5 property\n2:16 6 decorator\n"},
      // `@@ignore` followed by a line `name String` is read as the field `ignore` of type `name`
      // as well as the block attribute `ignore`: both tokens are kept, in the order collected.
      {"two tokens at one start are both kept", "model A {\n  @@ignore\n  name String\n}",
       "0:6 1 type declaration\n1:4 6 property\n1:4 6 decorator\n2:2 4 type\n"},
      {"a model without a name still colours its fields", "model {\n  a B\n}",
       "1:2 1 property\n1:4 1 type\n"},
      {"a text that does not parse", "model User {\n  id Integer @default(\n  posts Post[",
       "0:6 4 type declaration\n1:2 2 property\n1:14 7 decorator\n"},
      {"astral characters count twice, a byte order mark once",
       "\xEF\xBB\xBF"
       "enum E { \"\xF0\x9F\x98\x80\" A \"\xC3\xA9\" B }",
       "0:6 1 type declaration\n0:15 1 enumMember\n0:21 1 enumMember\n"},
      {"CR LF line ends", "enum E {\r\n  A\r\n}\r\n", "0:5 1 type declaration\n1:2 1 enumMember\n"},
      {"a carriage return, U+2028 and U+0085 do not end a line",
       "enum E {\rA\xE2\x80\xA8"
       "B\xC2\x85"
       "C }",
       "0:5 1 type declaration\n0:9 1 enumMember\n0:11 1 enumMember\n0:13 1 enumMember\n"},
      {"an empty text", "", ""},
  };
  for (const TokenCase& c : cases) {
    // Each text goes through indexing, token collection and encoding, then back through decode, so
    // the check covers the relative encoding as well.
    EXPECT_EQ(decode(semantic_tokens_full(build_document_index(c.text))), c.expected) << c.name;
  }
}

TEST(SemanticTokens, FirstTokenIsRelativeToTheDocumentStart) {
  const SemanticTokens tokens = semantic_tokens_full(build_document_index("\n\n\n    enum E {}"));
  EXPECT_EQ(tokens.data, (std::vector<std::uint32_t>{3, 9, 1, 0, 1}));
}

TEST(SemanticTokens, TokensAcrossLinesOrEmptyAreLeftOut) {
  const std::vector<SemanticToken> tokens = {
      {{{0, 2}, {0, 5}}, SemanticTokenType::Type, 0},
      {{{1, 0}, {2, 3}}, SemanticTokenType::Property, 0},  // across lines
      {{{1, 4}, {1, 4}}, SemanticTokenType::Property, 0},  // empty
      {{{1, 6}, {1, 8}}, SemanticTokenType::Decorator, 0},
  };
  EXPECT_EQ(encode_semantic_tokens(tokens).data,
            (std::vector<std::uint32_t>{0, 2, 3, 0, 0, 1, 6, 2, 3, 0}));
}

}  // namespace
}  // namespace korvel
