// Code actions through the built server: the diagnostics the editor received are sent back, and
// the answer carries each one unchanged (members the server never writes included) in its quick
// fix; null for a document that is not open.
#include <gtest/gtest.h>

#include <optional>
#include <string>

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

}  // namespace
}  // namespace korvel::testing
