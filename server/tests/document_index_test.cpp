// The document index: tokens with protocol positions, and the config, enum and model blocks read
// from them, for whole, cut-off and malformed texts.
#include "analysis/document_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "index_fixture.hpp"
#include "korvel_testing/property_run.hpp"
#include "printers.hpp"

namespace korvel {
namespace {

using testing::format_position;
using testing::format_range;

// One table row: a name streamed with any failure so the failing row can be told apart, the input
// text, and the expected dump. Which dump the row is compared with depends on the test that holds
// the table.
struct IndexCase {
  const char* name;
  std::string text;
  std::string expected;
};

// Short tag per token kind for the dumps. The switch lists all four enumerators with no default,
// so the trailing `?` is reached only for a value outside them.
std::string kind_name(IndexTokenKind kind) {
  switch (kind) {
    case IndexTokenKind::Identifier:
      return "id";
    case IndexTokenKind::String:
      return "str";
    case IndexTokenKind::Number:
      return "num";
    case IndexTokenKind::Punctuation:
      return "punct";
  }
  return "?";
}

// Replaces each line feed with a backslash and `n` so that a token running across lines, such as
// an unclosed string, stays on one line of the dump. Every other byte, a CR included, is copied
// unchanged.
std::string escape_line_feeds(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return escaped;
}

// "id model 0:0-5 | punct { 0:11-12".
std::string dump_tokens(const DocumentIndex& index) {
  std::string text;
  for (const IndexToken& token : index.tokens) {
    // The separator goes only between tokens, so an index with no tokens dumps as the empty string
    // the "empty text" rows expect.
    if (!text.empty()) {
      text += " | ";
    }
    // Each entry is the kind tag, the token's text and its range. The tables show a one-line range
    // as `line:start-end` and a range across lines as `line:char-line:char`.
    text += kind_name(token.kind()) + " " + escape_line_feeds(index.text_of(token)) + " " +
            format_range(index.range_of(token));
  }
  return text;
}

// A field attribute prints with the prefix `@` and a block attribute with `@@`. The attribute's
// name range comes first, then its whole range, then one line per argument. A positional argument
// has an empty name and is shown as `_`. Its values follow the `=`, each with its own range.
std::string dump_attribute(const IndexAttribute& attribute, const std::string& indent,
                           const std::string& at) {
  std::string text = indent + at + std::string(attribute.name) + "@" +
                     format_range(attribute.name_range) +
                     " range=" + format_range(attribute.range) + "\n";
  for (const IndexArgument& argument : attribute.arguments) {
    text += indent + "  arg " + std::string(argument.name.empty() ? "_" : argument.name.view()) +
            "@" + format_range(argument.name_range) + " =";
    for (const IndexEntry& value : argument.values) {
      text += " " + std::string(value.text) + "@" + format_range(value.range);
    }
    text += "\n";
  }
  return text;
}

// One line per record, children indented under their declaration.
std::string dump_declarations(const DocumentIndex& index) {
  std::string text;
  for (const IndexDeclaration& declaration : index.declarations) {
    switch (declaration.kind) {
      case DeclarationKind::Config:
        text += "config";
        break;
      case DeclarationKind::Enum:
        text += "enum";
        break;
      case DeclarationKind::Model:
        text += "model";
        break;
    }
    // A declaration without a name prints `-` and no name range. A config always takes this path,
    // and so does a model or enum whose name is absent.
    text += declaration.name
                ? " " + std::string(*declaration.name) + "@" + format_range(declaration.name_range)
                : std::string(" -");
    // The range runs from the keyword to the end token. The body starts just after the opening
    // brace and ends at the start of the end token. In the cut-off `model User {` the brace is
    // also the end token, so the body reads 0:12-11, ending before it starts.
    text += " range=" + format_range(declaration.range) +
            " body=" + format_range(declaration.body_range) + "\n";
    // The `?` and `[]` marks are appended from the flags, but the type range covers the bare type
    // name only. For `email String?` the type range is 1:8-14, which is six characters, without
    // the `?`.
    for (const IndexField& field : declaration.fields) {
      text += "  field " + std::string(field.name) + "@" + format_range(field.name_range) + " " +
              std::string(field.type_name) + (field.optional ? "?" : "") +
              (field.list ? "[]" : "") + "@" + format_range(field.type_range) +
              " range=" + format_range(field.range) + "\n";
      for (const IndexAttribute& attribute : field.attributes) {
        text += dump_attribute(attribute, "    ", "@");
      }
    }
    for (const IndexAttribute& attribute : declaration.block_attributes) {
      text += dump_attribute(attribute, "  ", "@@");
    }
    // Enum values and config keys carry only their text and range.
    for (const IndexEntry& value : declaration.enum_values) {
      text += "  value " + std::string(value.text) + "@" + format_range(value.range) + "\n";
    }
    for (const IndexEntry& key : declaration.config_entries) {
      text += "  key " + std::string(key.text) + "@" + format_range(key.range) + "\n";
    }
  }
  return text;
}

TEST(DocumentIndexTokens, CutsTheTextIntoTokensWithTheirRanges) {
  // Columns count UTF-16 code units. A two- or three-byte character takes one unit and a four-byte
  // character takes two, so `caf` ends at 7 and the following two-byte character spans 7-8. `1e5`
  // splits into the number `1` and the identifier `e5`. A minus is part of a number only when a
  // digit follows it: `-5` is a number, while `- x` and `-y` start with punctuation.
  const IndexCase cases[] = {
      {"empty text", "", ""},
      {"comments run to the line feed; a single slash is punctuation", "a # b {\n// c\nd / e//f",
       "id a 0:0-1 | id d 2:0-1 | punct / 2:2-3 | id e 2:4-5"},
      {"braces, # and // inside a string", "x = \"{ # // }\" }",
       "id x 0:0-1 | punct = 0:2-3 | str \"{ # // }\" 0:4-14 | punct } 0:15-16"},
      {"an escaped quote stays inside the string", "\"a\\\"b\" c",
       "str \"a\\\"b\" 0:0-6 | id c 0:7-8"},
      {"a quote after two backslashes closes the string", "\"a\\\\\" b\"",
       "str \"a\\\\\" 0:0-5 | id b 0:6-7 | str \" 0:7-8"},
      {"an unclosed string runs across lines to the end", "x \"ab\ncd",
       "id x 0:0-1 | str \"ab\\ncd 0:2-1:2"},
      {"an unclosed string that ends with a line feed ends at the start of the next line",
       "x \"ab\n", "id x 0:0-1 | str \"ab\\n 0:2-1:0"},
      {"numbers with dots and a leading minus; an exponent is an identifier",
       "1.2.3 1. -5 1e5 - x -y",
       "num 1.2.3 0:0-5 | num 1. 0:6-8 | num -5 0:9-11 | num 1 0:12-13 | id e5 0:13-15 | "
       "punct - 0:16-17 | id x 0:18-19 | punct - 0:20-21 | id y 0:21-22"},
      {"identifiers: underscores and digits inside, a non-ASCII letter ends one",
       "_a1 café = \"é\"",
       "id _a1 0:0-3 | id caf 0:4-7 | punct é 0:7-8 | punct = 0:9-10 | str \"é\" 0:11-14"},
      {"Unicode white space is skipped, a byte-order mark is punctuation",
       "\xEF\xBB\xBF"
       "a\xC2\xA0"
       "b\xE3\x80\x80"
       "c\xE2\x80\xA8"
       "d",
       "punct \xEF\xBB\xBF 0:0-1 | id a 0:1-2 | id b 0:3-4 | id c 0:5-6 | id d 0:7-8"},
      {"CR LF line ends: the CR is the last character of its line",
       "model A {\r\n  id Int\r\n}\r\n",
       "id model 0:0-5 | id A 0:6-7 | punct { 0:8-9 | id id 1:2-4 | id Int 1:5-8 | "
       "punct } 2:0-1"},
      {"a lone CR does not end a line", "a\rb", "id a 0:0-1 | id b 0:2-3"},
      {"a non-ASCII character after a long ASCII stretch, then tokens on and after its line",
       "abcdefghijklmnopqrstu \xC3\xA9 \"\xF0\x9F\x98\x80\" v\nw",
       "id abcdefghijklmnopqrstu 0:0-21 | punct \xC3\xA9 0:22-23 | "
       "str \"\xF0\x9F\x98\x80\" 0:24-28 | id v 0:29-30 | id w 1:0-1"},
      {"non-ASCII text in a comment does not move the next line", "a # \xC3\xA9\xF0\x9F\x98\x80\nb",
       "id a 0:0-1 | id b 1:0-1"},
      {"a character above U+FFFF is two code units", "\xF0\x9F\x98\x80 x\n\xF0\x9F\x98\x80y",
       "punct \xF0\x9F\x98\x80 0:0-2 | id x 0:3-4 | punct \xF0\x9F\x98\x80 1:0-2 | id y 1:2-3"},
      {"astral characters inside a string", "\"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\" z",
       "str \"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\" 0:0-6 | id z 0:7-8"},
      {"malformed UTF-8 bytes are one-unit punctuation",
       "\xFF"
       "a\xF0\x9F",
       "punct \xFF 0:0-1 | id a 0:1-2 | punct \xF0 0:2-3 | punct \x9F 0:3-4"},
  };
  // Each row builds its own index from scratch.
  for (const IndexCase& c : cases) {
    EXPECT_EQ(dump_tokens(build_document_index(c.text)), c.expected) << c.name;
  }
}

TEST(DocumentIndexTokens, EndIsThePositionAfterTheLastCharacter) {
  // The end is the position just past the last character. A final line feed, or a CR LF, moves the
  // end to column 0 of an empty next line. A lone CR is a character of its line, so `a\r` ends at
  // 0:2. A two-byte character plus a four-byte one count 1 + 2 = 3 units.
  const IndexCase cases[] = {
      {"empty text", "", "0:0"},
      {"one line", "abc", "0:3"},
      {"after a final line feed, the empty last line", "a\n", "1:0"},
      {"after a final CR LF", "a\r\n", "1:0"},
      {"a trailing CR stays on its line", "a\r", "0:2"},
      {"non-ASCII and astral characters", "\xC3\xA9\xF0\x9F\x98\x80", "0:3"},
      {"an unterminated string", "x\n\"ab", "1:3"},
      {"a comment running to the end of the text", "x # \xC3\xA9\xF0\x9F\x98\x80", "0:7"},
      {"a string across lines, then non-ASCII text", "\"a\n\xC3\xA9\" \xF0\x9F\x98\x80", "1:5"},
  };
  for (const IndexCase& c : cases) {
    EXPECT_EQ(format_position(build_document_index(c.text).end()), c.expected) << c.name;
  }
}

// A position computed character by character from the start of the text.
Position naive_position(const std::string& text, std::size_t offset) {
  // A slow reference for the tokenizer. Only `\n` starts a new line. The sequence length is read
  // from the lead byte: 0xF0 and up is four bytes, 0xE0 and up three, 0xC0 and up two, anything
  // else one. The offset must fall on a character boundary of well-formed UTF-8, which the texts
  // generated in this file keep.
  Position position;
  std::size_t i = 0;
  while (i < offset) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead == '\n') {
      ++position.line;
      position.character = 0;
      ++i;
      continue;
    }
    std::size_t length = 1;
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    }
    // A four-byte sequence is one character outside the basic plane and so two UTF-16 units; every
    // shorter sequence is one unit.
    position.character += length == 4 ? 2 : 1;
    i += length;
  }
  return position;
}

TEST(DocumentIndexTokens, TokenPositionsAgreeWithCountingFromTheStart) {
  // Pieces that move positions differently: ASCII, two-, three- and four-byte characters, line
  // ends, quotes (strings across lines) and a long single line.
  const std::vector<std::string> pieces = {"a",
                                           "bc",
                                           " ",
                                           "\n",
                                           "\r\n",
                                           "\"",
                                           "\\",
                                           "{",
                                           "9",
                                           "-1.5",
                                           "\xC3\xA9",
                                           "\xE2\x82\xAC",
                                           "\xF0\x9F\x98\x80",
                                           "\t",
                                           "@",
                                           "_x",
                                           "\xC2\xA0",
                                           "\xE3\x80\x80",
                                           std::string(200, 'q')};
  // The fixed seed makes every run generate the same texts, so a failure can be reproduced.
  std::mt19937 random(7);
  testing::PropertyRun run;
  // At most 200 rounds; the loop also stops as soon as `run.more()` returns false.
  for (int round = 0; round < 200 && run.more(); ++round) {
    std::string generated;
    // Between 0 and 59 pieces, so the empty text can be generated too.
    const int length = static_cast<int>(random() % 60);
    for (int i = 0; i < length; ++i) {
      generated += pieces[random() % pieces.size()];
    }
    run.check(generated, [](const std::string& text) {
      const DocumentIndex index = build_document_index(text);
      const LineIndex lines(text);
      std::size_t offset = 0;
      for (const IndexToken& token : index.tokens) {
        // Tokens come in text order and do not overlap, so searching from the end of the previous
        // token finds each token's own start. The pieces contain no comment markers that could
        // hide an earlier copy of the text.
        const std::size_t start = text.find(index.text_of(token), offset);
        ASSERT_NE(start, std::string::npos);
        // `token.size()` is a byte length, so the end offset here is in bytes, in the same units
        // as `start`.
        const std::size_t end = start + token.size();
        EXPECT_EQ(format_range(index.range_of(token)),
                  format_range(Range{naive_position(text, start), naive_position(text, end)}))
            << "token " << index.text_of(token);
        // The line index is checked both ways at each token start: from offset to position and
        // from position back to the same offset.
        EXPECT_EQ(lines.offset_to_position(text, start), naive_position(text, start));
        EXPECT_EQ(lines.position_to_offset(text, naive_position(text, start)), start);
        offset = end;
      }
      EXPECT_EQ(index.end(), naive_position(text, text.size()));
      // The tokenizer notes the same lines as a line index built on its own.
      EXPECT_EQ(index.lines, lines);
    });
  }
}

TEST(LineIndex, TurnsPositionsIntoOffsetsAndBack) {
  // Line 0: a, an astral character (two units), b, CR; line 1: a two-byte character, z; line 2: q.
  const std::string text =
      "a\xF0\x9F\x98\x80"
      "b\r\n\xC3\xA9z\nq";
  const LineIndex lines(text);
  struct OffsetCase {
    const char* name;
    Position position;
    std::size_t offset;
  };
  // Positions are clamped rather than rejected. A column inside the surrogate pair maps to the
  // start of that character. A column past a line's end maps to its line feed. A line past the
  // last one maps to the end of the text. For example, 0:3 gives 5, because `a` and the four-byte
  // character take bytes 0-4.
  const OffsetCase to_offset[] = {
      {"the start", {0, 0}, 0},
      {"before the astral character", {0, 1}, 1},
      {"inside its surrogate pair: the start of the character", {0, 2}, 1},
      {"after it", {0, 3}, 5},
      {"the CR is a character of its line", {0, 4}, 6},
      {"the line feed ends the line", {0, 5}, 7},
      {"past the end of a line: its line feed", {0, 99}, 7},
      {"after a two-byte character", {1, 1}, 10},
      {"the last line, which has no line feed", {2, 1}, 13},
      {"past the end of the last line", {2, 7}, 13},
      {"past the last line: the end of the text", {3, 0}, 13},
  };
  for (const OffsetCase& c : to_offset) {
    EXPECT_EQ(lines.position_to_offset(text, c.position), c.offset) << c.name;
  }
  // Offsets are turned back into positions, and an offset past the text is clamped to the text's
  // end, 2:1.
  const OffsetCase to_position[] = {
      {"after the astral character", {0, 3}, 5},
      {"the line feed", {0, 5}, 7},
      {"the start of a line", {1, 0}, 8},
      {"the end of the text", {2, 1}, 13},
      {"past the end of the text: its end", {2, 1}, 99},
  };
  for (const OffsetCase& c : to_position) {
    EXPECT_EQ(format_position(lines.offset_to_position(text, c.offset)),
              format_position(c.position))
        << c.name;
  }
  // The expected entries, 1 and 8, are the byte offsets where the four-byte and the two-byte
  // character start. The all-ASCII last line adds no entry.
  EXPECT_EQ(lines.first_non_ascii, (std::vector<std::uint32_t>{1, 8}));

  // With no text, every position maps to offset 0 and every offset maps to 0:0.
  const LineIndex empty{std::string_view()};
  EXPECT_EQ(empty.position_to_offset("", Position{0, 5}), 0u);
  EXPECT_EQ(format_position(empty.offset_to_position("", 3)), "0:0");
}

// The offset of a position on a character boundary, counted character by character from the
// start of the text.
std::size_t naive_offset(const std::string& text, Position position) {
  // Steps one character at a time until it reaches the position or the end of the text; the
  // comparison relies on the ordering of `Position`. A position inside a surrogate pair is stepped
  // past, so callers pass character boundaries. For example, in `a\nb` the position 1:0 is reached
  // after the line feed, which returns 2.
  Position at;
  std::size_t i = 0;
  while (i < text.size() && at < position) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead == '\n') {
      ++at.line;
      at.character = 0;
      ++i;
      continue;
    }
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    at.character += length == 4 ? 2 : 1;
    i += length;
  }
  return i;
}

// The slice of text a range covers, found with the reference counting rather than the line index
// under test.
std::string_view text_at(const std::string& text, const Range& range) {
  const std::size_t start = naive_offset(text, range.start);
  return std::string_view(text).substr(start, naive_offset(text, range.end) - start);
}

// Every record's range covers the text it was read from, also past non-ASCII text on its line and
// when the whole schema stands on one line, where the positions of the records are counted on
// from one another rather than from the line start.
TEST(DocumentIndexBlocks, RecordRangesCoverTheirText) {
  // The strings include the empty one, so empty quoted values are generated.
  const std::vector<std::string> strings = {"x", "\xC3\xA9t\xC3\xA9", "\xF0\x9F\x98\x80",
                                            "\xE2\x82\xAC\xF0\x9F\x98\x80z", ""};
  // The gap pieces include a multi-byte piece between spaces, which the tokenizer skips like white
  // space, so later columns depend on the units it is counted as.
  const std::vector<std::string> gaps = {" ", "  ", "\t", " \xC2\xA0 "};
  std::mt19937 random(3);
  const auto pick = [&](const std::vector<std::string>& from) {
    return from[random() % from.size()];
  };
  testing::PropertyRun run;
  for (int round = 0; round < 60 && run.more(); ++round) {
    // One config plus four enums and four models makes the nine declarations asserted below. Each
    // field line ends in CR LF, so the CR is a character of its line.
    std::string text = "config {\n  url = env(\"" + pick(strings) + "\")\n}\n";
    for (int m = 0; m < 4; ++m) {
      const std::string n = std::to_string(m);
      text += "enum E" + n + " {" + pick(gaps) + "A\n  B" + pick(gaps) + "C\n}\n";
      text += "model M" + n + " {\n";
      for (int f = 0; f < 3; ++f) {
        text += "  f" + std::to_string(f) + pick(gaps) + "E" + n + (f == 1 ? "?" : "") +
                pick(gaps) + "@default(\"" + pick(strings) + "\")" + pick(gaps) + "@map(x)" +
                pick(gaps) + "@relation(fields: [a, b], name: \"" + pick(strings) + "\")\r\n";
      }
      text += "  @@index([f0, f1], map: \"" + pick(strings) + "\")\n}\n";
    }
    std::string one_line = text;
    std::replace(one_line.begin(), one_line.end(), '\n', ' ');
    for (const std::string& generated : {text, one_line}) {
      run.check(generated, [](const std::string& schema) {
        const DocumentIndex index = build_document_index(schema);
        ASSERT_EQ(index.declarations.size(), 9u);
        const auto expect_text = [&](const Range& range, std::string_view expected) {
          EXPECT_EQ(text_at(schema, range), expected) << "at " << format_range(range);
        };
        const auto expect_value = [&](const IndexEntry& entry) {
          const std::string_view covered = text_at(schema, entry.range);
          // A string value's text is stored without its quotes, so the covered text is either the
          // text itself or the text with a quote on each side.
          EXPECT_TRUE(covered == entry.text || covered == "\"" + std::string(entry.text) + "\"")
              << covered << " for " << entry.text << " at " << format_range(entry.range);
        };
        for (const IndexDeclaration& declaration : index.declarations) {
          const std::string_view keyword = declaration.kind == DeclarationKind::Config ? "config"
                                           : declaration.kind == DeclarationKind::Enum ? "enum"
                                                                                       : "model";
          const std::string_view covered = text_at(schema, declaration.range);
          // The declaration range runs from its keyword through its closing brace.
          EXPECT_TRUE(covered.starts_with(keyword) && covered.ends_with("}")) << covered;
          if (declaration.name) expect_text(declaration.name_range, *declaration.name);
          for (const IndexEntry& entry : declaration.config_entries)
            expect_text(entry.range, entry.text);
          for (const IndexEntry& entry : declaration.enum_values)
            expect_text(entry.range, entry.text);
          std::vector<const IndexAttribute*> attributes;
          for (const IndexField& field : declaration.fields) {
            expect_text(field.name_range, field.name);
            expect_text(field.type_range, field.type_name);
            // A field's range starts at its name.
            EXPECT_EQ(field.range.start, field.name_range.start);
            for (const IndexAttribute& attribute : field.attributes)
              attributes.push_back(&attribute);
          }
          for (const IndexAttribute& attribute : declaration.block_attributes) {
            attributes.push_back(&attribute);
          }
          for (const IndexAttribute* attribute : attributes) {
            expect_text(attribute->name_range, attribute->name);
            const std::string_view covered = text_at(schema, attribute->range);
            EXPECT_TRUE(covered.starts_with("@") && covered.ends_with(")")) << covered;
            for (const IndexArgument& argument : attribute->arguments) {
              // A positional argument has an empty name, so only named arguments have a name range
              // to check.
              if (!argument.name.empty()) expect_text(argument.name_range, argument.name);
              for (const IndexEntry& value : argument.values) expect_value(value);
            }
          }
        }
      });
    }
  }
}

TEST(DocumentIndexBlocks, FindsDeclarationsAndTheirExtent) {
  // The body starts just after `{` and ends at the start of the end token. A keyword needs a later
  // opening brace; any words before it are skipped. Keywords inside a body are not declarations.
  // Config keys are identifiers followed by `=`, even on the next line, and are found inside
  // nested braces but not inside parentheses, brackets or strings. In an enum, every identifier
  // outside a comment is a value, attribute names included.
  const IndexCase cases[] = {
      {"empty text", "", ""},
      {"a model cut off after its brace: the brace is also the end token", "model User {",
       "model User@0:6-10 range=0:0-12 body=0:12-11\n"},
      {"an unterminated enum ends at its last token, which is not in the body",
       "enum Color {\n  RED\n  GREEN",
       "enum Color@0:5-10 range=0:0-2:7 body=0:12-2:2\n"
       "  value RED@1:2-5\n"},
      {"a model without a name", "model {\n}", "model - range=0:0-1:1 body=0:7-1:0\n"},
      {"an enum without a name", "enum {\n A\n}",
       "enum - range=0:0-2:1 body=0:6-2:0\n"
       "  value A@1:1-2\n"},
      {"a config never has a name", "config main {\n  url = 1\n}",
       "config - range=0:0-2:1 body=0:13-2:0\n"
       "  key url@1:2-5\n"},
      {"no opening brace anywhere later: no declaration", "model User\nenum", ""},
      {"words between the name and the brace are skipped", "model User extends Base {\n}",
       "model User@0:6-10 range=0:0-1:1 body=0:25-1:0\n"},
      {"the name may stand on the next line", "model\nUser {}",
       "model User@1:0-4 range=0:0-1:7 body=1:6-6\n"},
      {"keywords are case-sensitive", "Model A {}\nENUM B {}", ""},
      {"nested braces; keywords inside a body are not declarations",
       "config {\n  workspace {\n    dev { url = 1 }\n  }\n  model = 2\n}\nenum E { A }",
       "config - range=0:0-5:1 body=0:8-5:0\n"
       "  key url@2:10-13\n"
       "  key model@4:2-7\n"
       "enum E@6:5-6 range=6:0-12 body=6:8-11\n"
       "  value A@6:9-10\n"},
      {"config keys: not inside parentheses or brackets, not in strings",
       "config {\n  a = f(b = 1)\n  c = [d = 2]\n  \"e\" = 3\n  f\n  = 4\n}",
       "config - range=0:0-6:1 body=0:8-6:0\n"
       "  key a@1:2-3\n"
       "  key c@2:2-3\n"
       "  key f@4:2-3\n"},
      {"a cut-off config: a key whose `=` is the end token is still a key", "config {\n  url =",
       "config - range=0:0-1:7 body=0:8-1:6\n"
       "  key url@1:2-5\n"},
      {"every identifier of an enum body is a value, attribute names included",
       "enum E {\n  A // B\n  @@map(\"x\")\n}",
       "enum E@0:5-6 range=0:0-3:1 body=0:8-3:0\n"
       "  value A@1:2-3\n"
       "  value map@2:4-7\n"},
      {"a brace in a string or a comment opens nothing", "model A \"{\" # {\n{ }",
       "model A@0:6-7 range=0:0-1:3 body=1:1-2\n"},
      {"stray closing braces close nothing; inner pairs are skipped", "}\nmodel A {\n  { }\n}\n}",
       "model A@1:6-7 range=1:0-3:1 body=1:9-3:0\n"},
      {"CR LF line ends", "model M {\r\n  a Int @id\r\n}\r\n",
       "model M@0:6-7 range=0:0-2:1 body=0:9-2:0\n"
       "  field a@1:2-3 Int@1:4-7 range=1:2-11\n"
       "    @id@1:9-11 range=1:8-11\n"},
  };
  // Each row builds its own index from scratch.
  for (const IndexCase& c : cases) {
    EXPECT_EQ(dump_declarations(build_document_index(c.text)), c.expected) << c.name;
  }
}

TEST(DocumentIndexBlocks, ReadsModelFieldsAndAttributes) {
  // The `?` counts only right after the type name: `String?[]` is a list and not optional, and in
  // `String[]?` the `?` lies outside the field's range (2:2-15 ends at `]`). An attribute's range
  // starts at its `@` and its name range after it. In `@default("x")` the value `x` has range
  // 1:33-36, which covers its quotes.
  const IndexCase cases[] = {
      {"an optional field with two attributes",
       "model U {\n  email String? @unique @default(\"x\")\n}",
       "model U@0:6-7 range=0:0-2:1 body=0:9-2:0\n"
       "  field email@1:2-7 String?@1:8-14 range=1:2-37\n"
       "    @unique@1:17-23 range=1:16-23\n"
       "    @default@1:25-32 range=1:24-37\n"
       "      arg _@1:33-36 = x@1:33-36\n"},
      {"`?[]` is a list and not optional; in `[]?` the `?` is not read",
       "model U {\n  tags String?[]\n  more String[]?\n}",
       "model U@0:6-7 range=0:0-3:1 body=0:9-3:0\n"
       "  field tags@1:2-6 String[]@1:7-13 range=1:2-16\n"
       "  field more@2:2-6 String[]@2:7-13 range=2:2-15\n"},
      {"adjacent identifiers across lines are a field", "model M {\n  @@ignore\n  name String\n}",
       "model M@0:6-7 range=0:0-3:1 body=0:9-3:0\n"
       "  field ignore@1:4-10 name@2:2-6 range=1:4-2:6\n"
       "  @@ignore@1:4-10 range=1:2-10\n"},
      {"an unclosed parenthesis ends before the next `@` of the body",
       "model M {\n  at DateTime @default(now @id\n}",
       "model M@0:6-7 range=0:0-2:1 body=0:9-2:0\n"
       "  field at@1:2-4 DateTime@1:5-13 range=1:2-30\n"
       "    @default@1:15-22 range=1:14-26\n"
       "    @id@1:28-30 range=1:27-30\n"},
      {"an unclosed parenthesis without a later `@` ends at the body's last token",
       "model M {\n  a Int @default(1\n}",
       "model M@0:6-7 range=0:0-2:1 body=0:9-2:0\n"
       "  field a@1:2-3 Int@1:4-7 range=1:2-18\n"
       "    @default@1:9-16 range=1:8-18\n"},
      {"a cut-off block: its end token may be the closing parenthesis",
       "model M {\n  at DateTime @default(now)",
       "model M@0:6-7 range=0:0-1:27 body=0:9-1:26\n"
       "  field at@1:2-4 DateTime@1:5-13 range=1:2-27\n"
       "    @default@1:15-22 range=1:14-27\n"
       "      arg _@1:23-26 = now@1:23-26\n"},
      {"a `)` past the end of a closed block does not close a parenthesis inside it",
       "model M {\n  a Int @default(1\n  @@index([a]\n}\nmodel N { ) ) }",
       "model M@0:6-7 range=0:0-3:1 body=0:9-3:0\n"
       "  field a@1:2-3 Int@1:4-7 range=1:2-18\n"
       "    @default@1:9-16 range=1:8-18\n"
       "  @@index@2:4-9 range=2:2-13\n"
       "    arg _@2:10-11 = a@2:11-12\n"
       "model N@4:6-7 range=4:0-15 body=4:9-14\n"},
      {"named arguments; a positional one beside them is dropped",
       "model Post {\n"
       "  author User @relation(fields: [authorId], references: [id])\n"
       "  b A @relation(\"R\", fields: [a])\n"
       "}",
       "model Post@0:6-10 range=0:0-3:1 body=0:12-3:0\n"
       "  field author@1:2-8 User@1:9-13 range=1:2-61\n"
       "    @relation@1:15-23 range=1:14-61\n"
       "      arg fields@1:24-30 = authorId@1:33-41\n"
       "      arg references@1:44-54 = id@1:57-59\n"
       "  field b@2:2-3 A@2:4-5 range=2:2-33\n"
       "    @relation@2:7-15 range=2:6-33\n"
       "      arg fields@2:21-27 = a@2:30-31\n"},
      {"a call inside the arguments: its name is a value, its parentheses are not",
       "model M {\n  id Integer @default(autoincrement())\n}",
       "model M@0:6-7 range=0:0-2:1 body=0:9-2:0\n"
       "  field id@1:2-4 Integer@1:5-12 range=1:2-38\n"
       "    @default@1:14-21 range=1:13-38\n"
       "      arg _@1:22-35 = autoincrement@1:22-35\n"},
      {"block attributes: a comma inside brackets does not end an argument",
       "model M {\n  a Int\n  @@indexes([a, b], map: \"i\")\n  @@ids([a, b])\n"
       "  @@map(name = \"t\", x)\n}",
       "model M@0:6-7 range=0:0-5:1 body=0:9-5:0\n"
       "  field a@1:2-3 Int@1:4-7 range=1:2-7\n"
       "  @@indexes@2:4-11 range=2:2-29\n"
       "    arg map@2:20-23 = i@2:25-28\n"
       "  @@ids@3:4-7 range=3:2-15\n"
       "    arg _@3:8-9 = a@3:9-10 b@3:12-13\n"
       "  @@map@4:4-7 range=4:2-22\n"
       "    arg name@4:8-12 = t@4:15-18\n"},
      {"a cut-off block attribute ends at the body's last token", "model M {\n  @@unique([a, b]",
       "model M@0:6-7 range=0:0-1:17 body=0:9-1:16\n"
       "  @@unique@1:4-10 range=1:2-16\n"
       "    arg _@1:11-12 = a@1:12-13\n"},
      {"non-ASCII and astral characters in a string argument",
       "model M {\n  name String @default(\"h\xC3\xA9llo\xF0\x9F\x98\x80\") @map(\"\")\n}",
       "model M@0:6-7 range=0:0-2:1 body=0:9-2:0\n"
       "  field name@1:2-6 String@1:7-13 range=1:2-42\n"
       "    @default@1:15-22 range=1:14-33\n"
       "      arg _@1:23-32 = h\xC3\xA9llo\xF0\x9F\x98\x80@1:23-32\n"
       "    @map@1:35-38 range=1:34-42\n"
       "      arg _@1:39-41 = @1:39-41\n"},
      {"an `@` not followed by a name ends the field's attributes", "model M {\n  a Int @ 1 @id\n}",
       "model M@0:6-7 range=0:0-2:1 body=0:9-2:0\n"
       "  field a@1:2-3 Int@1:4-7 range=1:2-7\n"},
  };
  // Each row builds its own index from scratch.
  for (const IndexCase& c : cases) {
    EXPECT_EQ(dump_declarations(build_document_index(c.text)), c.expected) << c.name;
  }
}

// Many closed blocks, each with an unclosed parenthesis, and as many `)` at the end: no attribute
// reaches past its own block, so the index stays as small as the text.
TEST(DocumentIndexBlocks, UnclosedParenthesesStayInsideTheirBlocks) {
  // 5000 blocks, each with one field attribute and one block attribute left unclosed.
  constexpr int kBlocks = 5000;
  std::string text;
  for (int i = 0; i < kBlocks; ++i) {
    text += "model M {\n  a B @x(\n  @@y(\n}\n";
  }
  // One `)` for each of the two unclosed parentheses in every block, all after the last block.
  text += std::string(2 * kBlocks, ')');
  const DocumentIndex index = build_document_index(text);
  ASSERT_EQ(index.declarations.size(), static_cast<std::size_t>(kBlocks));
  for (const IndexDeclaration& declaration : index.declarations) {
    ASSERT_EQ(declaration.fields.size(), 1u);
    ASSERT_EQ(declaration.fields[0].attributes.size(), 1u);
    ASSERT_EQ(declaration.block_attributes.size(), 1u);
    // The field attribute must end on its field's line, and the block attribute before the block's
    // end. Neither may reach the trailing `)` run.
    EXPECT_EQ(declaration.fields[0].attributes[0].range.end.line,
              declaration.fields[0].range.start.line);
    EXPECT_LT(declaration.block_attributes[0].range.end, declaration.range.end);
  }
}

TEST(DocumentIndexBlocks, EmptyArgumentListsHaveNoArgument) {
  // `@default()` has parentheses with nothing between them; it must give no argument at all, not
  // one positional argument with no values.
  const DocumentIndex index = build_document_index("model M {\n  a Int @default()\n}");
  ASSERT_EQ(index.declarations.size(), 1u);
  ASSERT_EQ(index.declarations[0].fields.size(), 1u);
  ASSERT_EQ(index.declarations[0].fields[0].attributes.size(), 1u);
  EXPECT_TRUE(index.declarations[0].fields[0].attributes[0].arguments.empty());
}

// The records of an index are kept in blocks that runs of every length fill: declarations with
// no fields up to more fields, values or arguments than a block holds. Copies of the declarations,
// as a request keeps those of an imported document, read the same after the text and the index
// they come from are gone.
TEST(DocumentIndexBlocks, CopiedDeclarationsOutliveTheirIndex) {
  // The text and the index are held through `unique_ptr` so both can be destroyed before the
  // copies are read.
  auto text = std::make_unique<std::string>("config {\n  a = 1\n  b = f(c = 2)\n}\n");
  for (int i = 0; i < 60; ++i) {
    // Every tenth round (i = 9, 19, …) gets 1500 entries; the others get (i * 37) % 40, for
    // example 0 for i = 0, 37 for i = 1 and 34 for i = 2. This gives blocks with no fields as well
    // as blocks with more entries than a block of records holds.
    const int count = i % 10 == 9 ? 1500 : (i * 37) % 40;
    *text += "enum E" + std::to_string(i) + " {";
    for (int v = 0; v < count; ++v) *text += " V" + std::to_string(v);
    *text += " }\nmodel M" + std::to_string(i) + " {\n";
    for (int f = 0; f < count; ++f) {
      *text += "  f" + std::to_string(f) +
               " Int @id @default(g(x: [a, b], y: \"a long string value\"))\n";
    }
    *text += i % 2 == 0 ? "  @@index([a, b, c])\n}\n" : "}\n";
  }
  auto index = std::make_unique<DocumentIndex>(build_document_index(*text));
  // The expected dump is taken while the original index and text are still alive.
  const std::string expected = dump_declarations(*index);
  DocumentIndex copy;
  // The copied declarations and the records they use are moved into an otherwise empty index so
  // that `dump_declarations` can read them.
  DeclarationCopies copies = copy_declarations(*index);
  copy.declarations = std::move(copies.declarations);
  copy.records = std::move(copies.records);
  // The index is destroyed first, then the text. The test expects the copies to dump the same with
  // both gone.
  index.reset();
  text.reset();
  EXPECT_EQ(dump_declarations(copy), expected);
  // One config, then an enum and a model for each of the 60 rounds: 1 + 60 + 60 = 121.
  ASSERT_EQ(copy.declarations.size(), 121u);
  EXPECT_EQ(copy.declarations[0].config_entries.size(), 2u);
  // Round i's enum sits at 1 + 2i and its model at 2 + 2i, so round 9, with 1500 entries, gives
  // declarations 19 and 20.
  EXPECT_EQ(copy.declarations[19].enum_values.size(), 1500u);
  EXPECT_EQ(copy.declarations[20].fields.size(), 1500u);
  // The last field's second attribute is `@default`, and its second argument is `y`. Its first
  // value is the string without quotes.
  EXPECT_EQ(copy.declarations[20].fields[1499].attributes[1].arguments[1].values[0].text,
            "a long string value");
}

}  // namespace
}  // namespace korvel
