// Code actions through the built server: the diagnostics the editor received are sent back, and
// the answer carries each one unchanged (members the server never writes included) in its quick
// fix; null for a document that is not open. A request that compares long names stops when the
// editor cancels it, and the requests behind it are answered.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "lsp_test_client.hpp"

namespace korvel::testing {
namespace {

const char* const kUri = "file:///w/korvel/schema.korvel";

TEST(CodeActionRequest, AnswersQuickFixesForTheSentDiagnostics) {
  LspTestClient client;
  ASSERT_TRUE(client.initialize().has_value());
  const std::string text =
      "model User {\n  id Integer @id\n}\nmodel Post {\n  id Integer @id\n  owner Usr?\n}\n";
  client.notify("textDocument/didOpen",
                {{"textDocument",
                  {{"uri", kUri}, {"languageId", "korvel"}, {"version", 1}, {"text", text}}}});
  const std::optional<Message> published = client.read_until([](const Message& message) {
    return message.value("method", "") == "textDocument/publishDiagnostics";
  });
  ASSERT_TRUE(published);

  Message sent = Message::array();
  for (const Message& diagnostic : published->at("params").at("diagnostics")) {
    const std::string code = diagnostic.value("code", "");
    if (code == "korvel.missingConfig" || code == "korvel.unknownType") {
      sent.push_back(diagnostic);
      sent.back()["data"] = {{"kept", Message::array({1, "two"})}};
    }
  }
  ASSERT_EQ(sent.size(), 2u) << published->dump();
  const Message whole = {{"start", {{"line", 0}, {"character", 0}}},
                         {"end", {{"line", 0}, {"character", 0}}}};
  ASSERT_TRUE(client.request(1, "textDocument/codeAction",
                             {{"textDocument", {{"uri", kUri}}},
                              {"range", whole},
                              {"context", {{"diagnostics", sent}, {"only", {"refactor"}}}}}));
  const std::optional<Message> answer =
      client.read_until([](const Message& message) { return message.value("id", -1) == 1; });
  ASSERT_TRUE(answer);
  const auto fix = [&](const std::string& title, const Message& diagnostic, const Message& range,
                       const std::string& new_text) {
    return Message{
        {"title", title},
        {"kind", "quickfix"},
        {"diagnostics", Message::array({diagnostic})},
        {"edit",
         {{"changes", {{kUri, Message::array({{{"range", range}, {"newText", new_text}}})}}}}},
        {"isPreferred", true}};
  };
  Message expected = Message::array();
  for (const Message& diagnostic : sent) {
    if (diagnostic["code"] == "korvel.missingConfig") {
      expected.push_back(fix("Add Korvel config block", diagnostic, whole,
                             "config {\n    database = \"postgresql\"\n    database_url = "
                             "env(\"DATABASE_URL\")\n    read_replicas = []\n}\n\n"));
    } else {
      expected.push_back(fix("Replace with `User`", diagnostic, diagnostic["range"], "User"));
    }
  }
  // Compared as unordered objects: the copies keep the members, not necessarily their order.
  EXPECT_EQ(nlohmann::json::parse(answer->at("result").dump()),
            nlohmann::json::parse(expected.dump()));

  ASSERT_TRUE(client.request(2, "textDocument/codeAction",
                             {{"textDocument", {{"uri", "file:///w/korvel/other.korvel"}}},
                              {"range", whole},
                              {"context", {{"diagnostics", sent}}}}));
  const std::optional<Message> closed =
      client.read_until([](const Message& message) { return message.value("id", -1) == 2; });
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->at("result"), nullptr);
}

// Names of 100,000 characters, each as long as a declared model's name and made of the same
// letters, too far from it for a fix only by their last fifth: measuring them against it takes the
// server seconds each, for nothing once the editor has cancelled. The request holds many, so that
// only a stop in the middle of its work lets the hover behind it be answered in the reader's
// patience.
TEST(CodeActionRequest, CancellationStopsTheComparisonOfLongNames) {
  LspTestClient client;
  ASSERT_TRUE(client.initialize().has_value());
  constexpr std::size_t kLength = 100000;
  constexpr std::size_t kBlock = kLength / 5;
  std::string alike;
  while (alike.size() < kLength - 2 * kBlock - 2) alike += "Ab";
  const std::string declared =
      "c" + alike + std::string(kBlock, 'A') + std::string(kBlock, 'b') + "d";
  std::string text = "model " + declared + " {\n  id Integer @id\n}\nmodel Post {\n";
  Message diagnostics = Message::array();
  for (int field = 0; field < 20; ++field) {
    // The two blocks swapped cost 2 * kBlock, past the limit of a third; two letters swapped
    // early on make the names differ from each other.
    std::string unknown = "d" + alike + std::string(kBlock, 'b') + std::string(kBlock, 'A') + "c";
    std::swap(unknown[1 + 2 * field], unknown[2 + 2 * field]);
    const Message range = {{"start", {{"line", 4 + field}, {"character", 4}}},
                           {"end", {{"line", 4 + field}, {"character", 4 + unknown.size()}}}};
    diagnostics.push_back({{"range", range},
                           {"severity", 1},
                           {"code", "korvel.unknownType"},
                           {"source", "korvel"},
                           {"message", "Unknown type `" + unknown + "`."}});
    text += "  f" + std::to_string(field) + " " + unknown + "\n";
  }
  text += "}\n";
  client.notify("textDocument/didOpen",
                {{"textDocument",
                  {{"uri", kUri}, {"languageId", "korvel"}, {"version", 1}, {"text", text}}}});
  ASSERT_TRUE(client.read_until([](const Message& message) {
    return message.value("method", "") == "textDocument/publishDiagnostics";
  }));

  const Message nowhere = {{"start", {{"line", 0}, {"character", 0}}},
                           {"end", {{"line", 0}, {"character", 0}}}};
  ASSERT_TRUE(client.request(1, "textDocument/codeAction",
                             {{"textDocument", {{"uri", kUri}}},
                              {"range", nowhere},
                              {"context", {{"diagnostics", diagnostics}}}}));
  // The cancellation should find the fixes being worked out, not waiting to start.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(client.notify("$/cancelRequest", {{"id", 1}}));
  ASSERT_TRUE(client.request(
      2, "textDocument/hover",
      {{"textDocument", {{"uri", kUri}}}, {"position", {{"line", 1}, {"character", 6}}}}));

  const auto is_answer = [](const Message& message) { return !message.contains("method"); };
  const std::optional<Message> cancelled = client.read_until(is_answer);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, error_message(1, -32800, "Canceled"));
  const std::optional<Message> hover = client.read_until(is_answer);
  ASSERT_TRUE(hover) << "the hover was not answered";
  EXPECT_EQ(hover->value("id", 0), 2);
  EXPECT_TRUE(hover->contains("result") && !hover->at("result").is_null()) << hover->dump();
}

}  // namespace
}  // namespace korvel::testing
