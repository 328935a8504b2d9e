// Answers written directly as JSON text must be exactly what the JSON library writes for the
// same values, and must reach the editor inside the same response frame.
#include "protocol/json_writer.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "analysis/document_index.hpp"
#include "features/outline.hpp"
#include "features/semantic_tokens.hpp"
#include "lsp/jsonrpc.hpp"
#include "protocol/formatting.hpp"

namespace korvel {
namespace {

// The reference text is a compact dump (indent -1) that leaves non-ASCII bytes unescaped and,
// through the replace handler, turns invalid UTF-8 into replacement characters instead of
// throwing; the writer has to match this even for the stray and cut-off bytes below.
std::string library_text(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

TEST(JsonWriter, WritesWhatTheLibraryWrites) {
  const std::string strings[] = {
      "",
      "plain",
      "quote \" and backslash \\",
      "controls \b\f\n\r\t \x01\x1f and delete \x7f",
      "non-ASCII \xC3\xA9 \xF0\x9F\x98\x80",
      "a stray byte \xFF and a cut-off \xE2\x82",
      "\nescapes at both ends and side by side\n\n\"\\\t",
      "model A {\n  id Int @id\n}\n",
  };
  for (const std::string& text : strings) {
    JsonWriter writer;
    writer.value(text);
    EXPECT_EQ(writer.take().joined(), library_text(OrderedJson(text))) << text;
  }
  // Long texts are searched for escapes a word at a time: every ASCII byte at every place of a
  // run, and at the borders of the words, before and after a multi-byte character.
  for (int byte = 1; byte < 0x80; ++byte) {
    // The base text is 20 bytes, with é at offsets 8 and 9, so the insert covers offsets 0 to 18;
    // at offset 9 the byte lands between the two bytes of é, which also tests a split character.
    for (std::size_t at = 0; at < 19; ++at) {
      std::string text = "abcdefgh\xC3\xA9ijklmnopqr";
      text.insert(at, 1, static_cast<char>(byte));
      JsonWriter writer;
      writer.value(text);
      EXPECT_EQ(writer.take().joined(), library_text(OrderedJson(text))) << byte << " at " << at;
    }
  }

  // The largest 32-bit value, used in every coordinate slot of the range, shows whether numbers
  // are written in full rather than wrapped or signed.
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  const Range range{{kMax, 0}, {1, kMax}};
  JsonWriter writer;
  // The begin, key, value and end calls build an object holding an empty array and an array of
  // every kind of value the writer takes, including a nested empty object, a Range and a lone
  // position, in call order.
  writer.begin_object();
  writer.key("empty");
  writer.begin_array();
  writer.end_array();
  writer.key("values");
  writer.begin_array();
  writer.value(true);
  writer.value(false);
  writer.value(kMax);
  writer.value("x");
  writer.begin_object();
  writer.end_object();
  writer.value(range);
  writer.value(range.end);
  writer.end_array();
  writer.end_object();
  // OrderedJson keeps keys in insertion order, so "empty" comes before "values" just as the writer
  // emitted them.
  OrderedJson expected = OrderedJson::object();
  expected["empty"] = OrderedJson::array();
  expected["values"] = {true, false, kMax, "x", OrderedJson::object(), range, range.end};
  EXPECT_EQ(writer.take().joined(), library_text(expected));
}

// For each document, the outline, the semantic tokens and two edits go through written_json and
// through the library conversion; the texts include the empty one, unnamed declarations, non-ASCII
// names, a CRLF and an unclosed block.
TEST(JsonWriter, OutlinesAndTokensMatchTheirValueForms) {
  const std::string texts[] = {
      "",
      "model User {\n  email String?\n  posts Post[] @relation(\"x\")\n}\nenum E { A B }\n"
      "config {\n  url = env(\"U\")\n}\nmodel {}\nenum {\n  C\n}",
      "model \xC3\xA9 {\n  \"\xF0\x9F\x98\x80\" a Int\r\n  @@index([a])\n",
  };
  for (const std::string& text : texts) {
    const DocumentIndex index = build_document_index(text);
    const std::vector<DocumentSymbol> symbols = document_symbols(index);
    EXPECT_EQ(written_json(symbols).joined(), library_text(OrderedJson(symbols))) << text;
    const SemanticTokens tokens = semantic_tokens_full(index);
    EXPECT_EQ(written_json(tokens).joined(), library_text(OrderedJson(tokens))) << text;
    // The first edit carries the whole document text, so its quotes and controls pass through the
    // edit writer; the second adds a quote and a CRLF.
    const std::vector<TextEdit> edits = {TextEdit{Range{{0, 0}, index.end()}, text},
                                         TextEdit{Range{{1, 2}, {3, 4}}, "\"x\"\r\n"}};
    EXPECT_EQ(written_json(edits).joined(), library_text(OrderedJson(edits))) << text;
    EXPECT_EQ(written_json(std::vector<TextEdit>{}).joined(), "[]");
  }
}

// A large answer is written in many pieces; the text runs on across their borders, wherever a
// value or an escape falls.
TEST(JsonWriter, LargeAnswersRunOnAcrossPieces) {
  // 3000 repeated blocks with quotes, a backslash and a tab give a text long enough that the
  // writer has to split its output into pieces.
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    text += "// \"quoted\" \\ and a tab\t " + n + "\nmodel Model" + n +
            " {\n  id Integer @id\n  name" + n + " String? @default(\"x\")\n  next Model" +
            std::to_string(i + 1) + "[]\n}\nenum E" + n + " {\n  A\n  B\n}\n";
  }
  const DocumentIndex index = build_document_index(text);
  const std::vector<DocumentSymbol> symbols = document_symbols(index);
  const JsonText outline = written_json(symbols);
  // More than three pieces shows the output really was split; the joined text must still equal the
  // library's.
  EXPECT_GT(outline.pieces.size(), 3u);
  // EXPECT_TRUE reports a mismatch without printing both very long texts, as EXPECT_EQ would.
  EXPECT_TRUE(outline.joined() == library_text(OrderedJson(symbols)));
  const SemanticTokens tokens = semantic_tokens_full(index);
  EXPECT_TRUE(written_json(tokens).joined() == library_text(OrderedJson(tokens)));
  // The second edit drops the first byte, shifting every escape by one against the piece borders.
  const std::vector<TextEdit> edits = {TextEdit{Range{{0, 0}, index.end()}, text},
                                       TextEdit{Range{{1, 2}, {3, 4}}, text.substr(1)}};
  const JsonText formatted = written_json(edits);
  EXPECT_GT(formatted.pieces.size(), 3u);
  EXPECT_TRUE(formatted.joined() == library_text(OrderedJson(edits)));
}

// A RequestResult is either pre-written JsonText, placed into the frame as it stands, or a library
// value; both end up with jsonrpc, id and result in that order.
TEST(JsonWriter, WrittenResultsTakeTheResponseFrame) {
  EXPECT_EQ(encode_result(Json("a"), RequestResult(JsonText::of("[1,{\"b\":2}]"))).joined(),
            R"({"jsonrpc":"2.0","id":"a","result":[1,{"b":2}]})");
  EXPECT_EQ(encode_result(Json(7), RequestResult(OrderedJson(nullptr))).joined(),
            R"({"jsonrpc":"2.0","id":7,"result":null})");
}

}  // namespace
}  // namespace korvel
