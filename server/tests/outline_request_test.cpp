// The outline, folding, selection and semantic-token requests through the built server: the
// answers' JSON forms for an open document (one that does not parse, with non-ASCII text), and
// null for a document that is not open.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lsp_test_client.hpp"

namespace korvel::testing {
namespace {

// kUri is opened in SetUp, while kClosedUri is never opened. Each test's second request uses
// kClosedUri to check that the server answers null for a document it does not hold.
const char* const kUri = "file:///w/models/shop.korvel";
const char* const kClosedUri = "file:///w/models/other.korvel";

// A stray string with an astral character stands before the first field, so the text does not
// parse.
const std::string kText =
    "model Shop {\n  \"\xF0\x9F\x9B\x92\" cart Cart? @relation(fields: [id])\n  id Integer\n}\n";

// Before each test, this fixture starts a fresh client, initializes it and opens kText at version
// 1 under kUri. Every test body then only sends requests and compares their results.
class OpenDocumentSession : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT inside SetUp ends the test before any request when initialize gives nothing back.
    ASSERT_TRUE(client_.initialize().has_value());
    client_.notify("textDocument/didOpen",
                   {{"textDocument",
                     {{"uri", kUri}, {"languageId", "korvel"}, {"version", 1}, {"text", kText}}}});
    // Requests are sent only after the first publishDiagnostics notification. This places every
    // request after the server has reacted to the open.
    ASSERT_TRUE(client_.read_until([](const Message& message) {
      return message.value("method", "") == "textDocument/publishDiagnostics";
    }));
  }

  // The result of one request, or a description of what came instead.
  Message ask(const char* method, Message params) {
    // Each request takes the next integer id, starting at 1 in every test. read_until can then
    // pick the answer by id and pass over notifications that arrive in between.
    const Message id = next_id_++;
    EXPECT_TRUE(client_.request(id, method, params));
    const std::optional<Message> answer =
        client_.read_until([&](const Message& message) { return message.value("id", -1) == id; });
    // A string comes back instead of a result, so EXPECT_EQ fails with a readable value. It is "no
    // answer" when nothing matched, or the whole message when it has no result field, as an error
    // reply would.
    if (!answer) return "no answer";
    if (!answer->contains("result")) return answer->dump();
    // A null result is passed on as it is, and that is what the closed-document checks compare
    // with nullptr.
    return answer->at("result");
  }

  static Message document(const char* uri) { return {{"textDocument", {{"uri", uri}}}}; }

  // Lines and characters are zero-based, and characters count UTF-16 code units, as in the
  // protocol's positions.
  static Message range(int start_line, int start_character, int end_line, int end_character) {
    return {{"start", {{"line", start_line}, {"character", start_character}}},
            {"end", {{"line", end_line}, {"character", end_character}}}};
  }

  LspTestClient client_;
  int next_id_ = 1;
};

TEST_F(OpenDocumentSession, DocumentSymbolsAnswerTheNestedOutline) {
  const Message expected =
      Message::array({{{"name", "Shop"},
                       {"detail", "2 fields"},
                       {"kind", 5},
                       {"range", range(0, 0, 3, 1)},
                       {"selectionRange", range(0, 6, 0, 10)},
                       {"children", Message::array({{{"name", "cart"},
                                                     {"detail", "Cart?"},
                                                     {"kind", 8},
                                                     {"range", range(1, 7, 1, 41)},
                                                     {"selectionRange", range(1, 7, 1, 11)}},
                                                    {{"name", "id"},
                                                     {"detail", "Integer"},
                                                     {"kind", 8},
                                                     {"range", range(2, 2, 2, 12)},
                                                     {"selectionRange", range(2, 2, 2, 4)}}})}}});
  EXPECT_EQ(ask("textDocument/documentSymbol", document(kUri)), expected);
  EXPECT_EQ(ask("textDocument/documentSymbol", document(kClosedUri)), nullptr);
}

TEST_F(OpenDocumentSession, FoldingRangesAnswerTheBlocks) {
  const Message expected = Message::array({{{"startLine", 0},
                                            {"startCharacter", 0},
                                            {"endLine", 3},
                                            {"endCharacter", 1},
                                            {"collapsedText", "model Shop"}}});
  EXPECT_EQ(ask("textDocument/foldingRange", document(kUri)), expected);
  EXPECT_EQ(ask("textDocument/foldingRange", document(kClosedUri)), nullptr);
}

// Position 1:8 falls inside cart, so its chain runs field, block, document. Position 4:0 lies
// after the final line break, outside the block, so its answer is the document range alone. That
// range ends at 4:0 because kText ends with a newline.
TEST_F(OpenDocumentSession, SelectionRangesNestThroughParent) {
  Message params = document(kUri);
  params["positions"] = {{{"line", 1}, {"character", 8}}, {{"line", 4}, {"character", 0}}};
  const Message whole = {{"range", range(0, 0, 4, 0)}};
  const Message block = {{"range", range(0, 0, 3, 1)}, {"parent", whole}};
  const Message expected =
      Message::array({{{"range", range(1, 7, 1, 41)}, {"parent", block}}, whole});
  EXPECT_EQ(ask("textDocument/selectionRange", params), expected);
  // The same positions under the unopened URI give null for the whole answer, not an empty list.
  params["textDocument"]["uri"] = kClosedUri;
  EXPECT_EQ(ask("textDocument/selectionRange", params), nullptr);
}

// The data holds five numbers per token: line delta, start delta on the same line, length, type
// index and modifier bits. Tracing Cart: it is on the same line as cart, which starts at 7, so 7+5
// = 12. relation then starts at 12+7 = 19, after "Cart?" and "@", and is 8 long.
TEST_F(OpenDocumentSession, SemanticTokensAnswerTheEncodedData) {
  // Shop (type, declaration); cart (property), Cart (type), relation (decorator); id (property).
  const Message expected = {
      {"data", {0, 6, 4, 0, 1, 1, 7, 4, 1, 0, 0, 5, 4, 0, 0, 0, 7, 8, 3, 0, 1, 2, 2, 1, 0}}};
  EXPECT_EQ(ask("textDocument/semanticTokens/full", document(kUri)), expected);
  EXPECT_EQ(ask("textDocument/semanticTokens/full", document(kClosedUri)), nullptr);
}

}  // namespace
}  // namespace korvel::testing
