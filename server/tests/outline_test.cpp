// The outline, folding ranges and selection chains of small documents, read from their index:
// each case is a text and the answer written out as lines. In selection cases `^` marks the
// cursor (removed before indexing); ranges read "line:start-end" or "line:start-line:end".
#include "features/outline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/index_queries.hpp"
#include "index_fixture.hpp"
#include "printers.hpp"

namespace korvel {
namespace {

using testing::format_range;

// Any value outside the six listed kinds prints as "?", so an unexpected kind still shows up in
// the compared text.
std::string kind_name(SymbolKind kind) {
  switch (kind) {
    case SymbolKind::Class:
      return "Class";
    case SymbolKind::Field:
      return "Field";
    case SymbolKind::Enum:
      return "Enum";
    case SymbolKind::Object:
      return "Object";
    case SymbolKind::Key:
      return "Key";
    case SymbolKind::EnumMember:
      return "EnumMember";
  }
  return "?";
}

// "Kind name: detail range @selection", then the children indented; " []" marks a present but
// empty list of children.
void describe(const DocumentSymbol& symbol, const std::string& indent, std::string& out) {
  // A line reads kind, name, an optional ": detail", then the full range and, after "@", the
  // selection range. Both ranges are printed by format_range.
  out += indent + kind_name(symbol.kind) + " " + symbol.name;
  if (symbol.detail) out += ": " + *symbol.detail;
  out += " " + format_range(symbol.range) + " @" + format_range(symbol.selection_range);
  // A symbol whose children are absent prints nothing here, as enum members, keys and fields do. A
  // block with an empty list gets " []", so the two cases stay distinct in the expected text.
  if (symbol.children && symbol.children->empty()) out += " []";
  out += "\n";
  if (symbol.children) {
    // Each level adds two spaces of indentation, and children follow their parent in list order.
    for (const DocumentSymbol& child : *symbol.children) describe(child, indent + "  ", out);
  }
}

// The top-level symbols are written in the order the outline returns them, each followed by its
// subtree.
std::string describe(const std::vector<DocumentSymbol>& symbols) {
  std::string out;
  for (const DocumentSymbol& symbol : symbols) describe(symbol, "", out);
  return out;
}

// name labels a failing case, text is the input, and expected is the described answer.
struct OutlineCase {
  const char* name;
  std::string text;
  std::string expected;
};

// Single-line ranges print as "line:start-end". For example, in "model A { id Integer }" the field
// "id Integer" starts at character 10 and ends at 20. In the astral case, A sits at 15: "enum E {
// " is 9 units, then the quote, the two-unit astral, é and a quote add 5, then a space.
TEST(DocumentSymbols, ListDeclarationsWithTheirFieldsValuesAndKeys) {
  const OutlineCase cases[] = {
      {"a model with three fields",
       "model User {\n  email String?\n  posts Post[]\n  id Integer @id @default(1)\n}",
       "Class User: 3 fields 0:0-4:1 @0:6-10\n"
       "  Field email: String? 1:2-15 @1:2-7\n"
       "  Field posts: Post[] 2:2-14 @2:2-7\n"
       "  Field id: Integer 3:2-28 @3:2-4\n"},
      {"one field or value keeps the plural", "model A { id Integer }\nenum E { ONE }",
       "Class A: 1 fields 0:0-22 @0:6-7\n"
       "  Field id: Integer 0:10-20 @0:10-12\n"
       "Enum E: 1 values 1:0-14 @1:5-6\n"
       "  EnumMember ONE 1:9-12 @1:9-12\n"},
      {"a list type read as `?[]` is a list, not optional", "model A {\n  t String?[]\n}",
       "Class A: 1 fields 0:0-2:1 @0:6-7\n  Field t: String[] 1:2-13 @1:2-3\n"},
      {"empty bodies have an empty list of children", "model A {}\nenum E {\n}\nconfig {}",
       "Class A: 0 fields 0:0-10 @0:6-7 []\n"
       "Enum E: 0 values 1:0-2:1 @1:5-6 []\n"
       "Object config: Korvel configuration 3:0-9 @3:0-8 []\n"},
      {"a config with a nested workspace block",
       "config {\n  database = postgresql\n  workspace {\n    dev { url = env(\"U\") }\n  }\n}",
       "Object config: Korvel configuration 0:0-5:1 @0:0-8\n"
       "  Key database 1:2-10 @1:2-10\n"
       "  Key url 3:10-13 @3:10-13\n"},
      {"a config keyword followed by a word has no name", "config main {\n  a = 1\n}",
       "Object config: Korvel configuration 0:0-2:1 @0:0-13\n  Key a 1:2-3 @1:2-3\n"},
      {"declarations without a name are left out, the rest kept",
       "enum {\n  A\n}\nmodel {\n  a Integer\n}\nmodel B {}",
       "Class B: 0 fields 6:0-10 @6:6-7 []\n"},
      {"a text that does not parse: an unclosed attribute and block",
       "model User {\n  id Integer @default(\n  name String",
       "Class User: 1 fields 0:0-2:13 @0:6-10\n  Field id: Integer 1:2-2:6 @1:2-4\n"},
      {"a lone keyword and brace", "model User {", "Class User: 0 fields 0:0-12 @0:6-10 []\n"},
      {"astral and non-ASCII characters count in UTF-16 units",
       "enum E { \"\xF0\x9F\x98\x80\xC3\xA9\" A }",
       "Enum E: 1 values 0:0-18 @0:5-6\n  EnumMember A 0:15-16 @0:15-16\n"},
      {"CR LF line ends: the CR is the last character of its line",
       "model A {\r\n  id Integer\r\n}\r\n",
       "Class A: 1 fields 0:0-2:1 @0:6-7\n  Field id: Integer 1:2-12 @1:2-4\n"},
      {"a byte order mark is a character", "\xEF\xBB\xBFmodel A {}",
       "Class A: 0 fields 0:1-11 @0:7-8 []\n"},
      {"an empty text", "", ""},
  };
  // Each case runs on its own index, built from the text by build_document_index.
  for (const OutlineCase& c : cases) {
    EXPECT_EQ(describe(document_symbols(build_document_index(c.text))), c.expected) << c.name;
  }
}

// Folding ranges always print both line and character at each end. The collapsed text is appended
// only when present, so unnamed declarations and config print the bare range.
std::string describe(const std::vector<FoldingRange>& ranges) {
  std::string out;
  for (const FoldingRange& range : ranges) {
    out += std::to_string(range.start_line) + ":" + std::to_string(range.start_character) + "-" +
           std::to_string(range.end_line) + ":" + std::to_string(range.end_character);
    if (range.collapsed_text) out += " " + *range.collapsed_text;
    out += "\n";
  }
  return out;
}

TEST(FoldingRanges, FoldDeclarationsThatSpanLines) {
  const OutlineCase cases[] = {
      {"each kind, named or not",
       "config {\n}\n  enum Color {\n  RED\n}\nmodel User {\n  id Integer\n}\nmodel {\n}",
       "0:0-1:1\n2:2-4:1 enum Color\n5:0-7:1 model User\n8:0-9:1\n"},
      {"a declaration on one line gives none", "model A { id Integer }\nenum E { A }", ""},
      {"an unclosed block ends at the last token", "model A {\n  id Int", "0:0-1:8 model A\n"},
      {"astral characters before the end", "model A {\n  b String @map(\"\xF0\x9F\x98\x80\") }",
       "0:0-1:23 model A\n"},
      {"CR LF line ends", "enum E {\r\n  A\r\n}\r\n", "0:0-2:1 enum E\n"},
      {"an empty text", "", ""},
  };
  for (const OutlineCase& c : cases) {
    EXPECT_EQ(describe(folding_ranges(build_document_index(c.text))), c.expected) << c.name;
  }
}

// The text without its `^` and the cursor's position in UTF-16 code units.
std::pair<std::string, Position> cursor_text(std::string_view marked) {
  // Each byte that is not a UTF-8 continuation byte (10xxxxxx) starts a character. Lead bytes 0xF0
  // and above begin four-byte sequences, which take two UTF-16 units, and all others take one. For
  // example, the bytes F0 9F 98 80 add 2. Only '\n' starts a new line, so a CR counts as a
  // character.
  std::string text;
  Position here;
  Position cursor;
  for (const char c : marked) {
    if (c == '^') {
      // The cursor takes the position of the character that follows the '^'. The '^' itself is
      // neither copied into the text nor counted.
      cursor = here;
      continue;
    }
    text += c;
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      ++here.line;
      here.character = 0;
    } else if ((byte & 0xC0) != 0x80) {
      here.character += byte >= 0xF0 ? 2 : 1;
    }
  }
  return {text, cursor};
}

// The chain is printed from the innermost range outward, joined by " < ".
std::string describe(const SelectionRange& chain) {
  std::string out;
  for (const Range& range : chain.ranges) {
    out += (out.empty() ? "" : " < ") + format_range(range);
  }
  return out;
}

TEST(SelectionRanges, GrowFromTheFieldToItsBlockAndTheDocument) {
  // When a text ends with a line break, its document range ends at the start of the following
  // line, as in 0:0-3:0. Otherwise the document range ends where the last line does, so it can
  // equal the block's range.
  const OutlineCase cases[] = {
      {"inside a field", "model User {\n  i^d Integer @id\n}\n", "1:2-16 < 0:0-2:1 < 0:0-3:0"},
      {"at the end of a field's last attribute", "model User {\n  id Integer @id^\n}",
       "1:2-16 < 0:0-2:1 < 0:0-2:1"},
      {"a field across lines, on its second line", "model U {\n  a Int @default(\n  1^)\n}",
       "1:2-2:4 < 0:0-3:1 < 0:0-3:1"},
      // The field lookup takes the field for any later position of its first line; the chain
      // must not start with a range that misses the position.
      {"past a field's end on its first line", "model User {\n  id Integer   ^ # key\n}",
       "0:0-2:1 < 0:0-2:1"},
      {"in the indentation before a field", "model User {\n ^ id Integer\n}", "0:0-2:1 < 0:0-2:1"},
      {"on a block's name", "model Us^er {\n  id Integer\n}", "0:0-2:1 < 0:0-2:1"},
      {"just after the closing brace", "enum E {\n  A\n}^\n", "0:0-2:1 < 0:0-3:0"},
      {"an enum value has no inner range", "enum E {\n  ^A\n}", "0:0-2:1 < 0:0-2:1"},
      {"between declarations", "model A {}\n^\nmodel B {}", "0:0-2:10"},
      {"an empty text", "^", "0:0-0"},
      {"no declarations", "# a comment^", "0:0-11"},
      {"in a text that does not parse", "model A {\n  a Int @default(^\n  b String",
       "1:2-2:3 < 0:0-2:10 < 0:0-2:10"},
      {"after astral characters", "model A {\n  \"\xF0\x9F\x98\x80\" a In^t\n}",
       "1:7-12 < 0:0-2:1 < 0:0-2:1"},
      {"CR LF line ends", "model A {\r\n  a In^t\r\n}\r\n", "1:2-7 < 0:0-2:1 < 0:0-3:0"},
  };
  // The cursor is found on the marked text, and the index is built from the text with the '^'
  // removed.
  for (const OutlineCase& c : cases) {
    const auto [text, cursor] = cursor_text(c.text);
    EXPECT_EQ(describe(selection_range_chain(build_document_index(text), cursor)), c.expected)
        << c.name;
  }
}

TEST(SelectionRanges, AnswerOneChainPerPositionInOrder) {
  const DocumentIndex index = build_document_index("model A {\n  a Int\n}\n\nenum E { X }");
  const std::vector<Position> positions = {{4, 9}, {1, 3}, {3, 0}, {1, 3}};
  std::vector<std::string> chains;
  for (const SelectionRange& chain : selection_ranges(index, positions)) {
    chains.push_back(describe(chain));
  }
  EXPECT_EQ(chains, (std::vector<std::string>{"4:0-12 < 0:0-4:12", "1:2-7 < 0:0-2:1 < 0:0-4:12",
                                              "0:0-4:12", "1:2-7 < 0:0-2:1 < 0:0-4:12"}));
}

// Every position of texts full of fields, broken blocks and neighbours without blank lines: the
// chain is the one the lookups give by their plain rules (the first declaration holding the
// position, the field of `field_at_position` when it holds the position), and each range holds
// the position and lies inside the next.
TEST(SelectionRanges, AgreeWithThePlainLookupsEverywhere) {
  // These texts hold blocks that touch ("}model B"), unclosed blocks and attributes, an unnamed
  // model, fields without a space between them, CR LF line ends and an astral character.
  const std::string texts[] = {
      "model A {\n  a Int @id\n  b B? @relation(fields: [a])\n}model B {\n  x Int?\n}\n"
      "enum E { X Y }config {\n  url = 1\n}\n",
      "model A {\n  a Int @default(\n  b Int\n}\nmodel B { c Int @x(1) d Int\n}",
      "model {\n  a Int\n}\nmodel C {\n  a Int?b Int[]\n  @@index([a])\n",
      "model A {}\n\nmodel B {\r\n  \"\xF0\x9F\x98\x80\" a Int\r\n}",
  };
  for (const std::string& text : texts) {
    const DocumentIndex index = build_document_index(text);
    const Range document{Position{0, 0}, index.end()};
    // The scan covers one line past the end and 40 characters on every line. This includes
    // positions beyond line ends and beyond the text.
    for (std::uint32_t line = 0; line <= index.end().line + 1; ++line) {
      for (std::uint32_t character = 0; character < 40; ++character) {
        const Position position{line, character};
        std::vector<Range> expected;
        // The first declaration in index order that holds the position is chosen, with both ends
        // counted as inside.
        const auto declaration = std::find_if(
            index.declarations.begin(), index.declarations.end(), [&](const IndexDeclaration& d) {
              return d.range.start <= position && position <= d.range.end;
            });
        if (declaration != index.declarations.end()) {
          const std::optional<IndexFieldLocation> field = field_at_position(index, position);
          // field_at_position can give a field for a position past that field's end on its first
          // line. So the field's range enters the expected chain only when it actually holds the
          // position.
          if (field && field->field->range.start <= position &&
              position <= field->field->range.end) {
            expected.push_back(field->field->range);
          }
          expected.push_back(declaration->range);
        }
        expected.push_back(document);
        const SelectionRange chain = selection_range_chain(index, position);
        // An ASSERT ends the test at the first mismatching position instead of reporting every
        // later one.
        ASSERT_EQ(chain.ranges, expected) << text << " at " << testing::format_position(position);
        // The last range, the document, is left out of these checks because the scan also visits
        // positions past the document's end. Each earlier range must hold the position and lie
        // within the next.
        for (std::size_t i = 0; i + 1 < chain.ranges.size(); ++i) {
          EXPECT_LE(chain.ranges[i].start, position);
          EXPECT_LE(position, chain.ranges[i].end);
          EXPECT_LE(chain.ranges[i + 1].start, chain.ranges[i].start);
          EXPECT_LE(chain.ranges[i].end, chain.ranges[i + 1].end);
        }
      }
    }
  }
}

}  // namespace
}  // namespace korvel
