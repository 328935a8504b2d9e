// What the server reads of the editor's capabilities at `initialize`: each capability it uses, in
// the shapes editors write, and every other shape read as not announced without refusing the
// editor.
#include <gtest/gtest.h>

#include <string>

#include "lsp/method_table.hpp"
#include "protocol/lifecycle.hpp"

namespace korvel {
namespace {

// The capabilities that differ from what an editor that announces nothing gets, as words.
std::string announced(const ClientCapabilities& c) {
  std::string words;
  const auto add = [&](bool on, const char* word) {
    if (!on) return;
    if (!words.empty()) words += " ";
    words += word;
  };
  add(c.workspace_configuration, "configuration");
  add(c.watched_files_registration, "watchers");
  add(c.completion_snippets, "snippets");
  add(c.completion_documentation == MarkupKind::PlainText, "plain-completion-docs");
  add(c.hover_content == MarkupKind::PlainText, "plain-hover");
  add(c.signature_documentation == MarkupKind::PlainText, "plain-signature-docs");
  add(c.signature_active_parameter, "active-parameter");
  return words;
}

// What is read of `initialize` parameters whose capabilities hold `value` at the dotted `path`
// (the capabilities themselves for an empty path).
std::string read_capabilities(std::string path, const char* value) {
  Json capabilities = Json::parse(value);
  while (!path.empty()) {
    const std::size_t dot = path.rfind('.');
    const std::string key = dot == std::string::npos ? path : path.substr(dot + 1);
    capabilities = Json{{key, capabilities}};
    path.resize(dot == std::string::npos ? 0 : dot);
  }
  return announced(
      read_params<InitializeParams>(Json{{"capabilities", capabilities}}).capabilities);
}

constexpr const char* kCompletionItem = "textDocument.completion.completionItem";
constexpr const char* kSignature = "textDocument.signatureHelp.signatureInformation";

TEST(ClientCapabilities, ReadsEachCapabilityAndToleratesEveryShape) {
  const struct {
    const char* name;
    const char* path;
    const char* value;
    const char* announced;
  } cases[] = {
      // Whole capabilities.
      {"capabilities null", "", "null", ""},
      {"capabilities a string", "", R"("all")", ""},
      {"capabilities a list", "", R"(["textDocument"])", ""},
      {"empty capabilities", "", "{}", ""},
      {"everything", "", R"({
         "workspace": {"configuration": true,
                       "didChangeWatchedFiles": {"dynamicRegistration": true}},
         "textDocument": {
           "completion": {"completionItem": {"snippetSupport": true,
                                             "documentationFormat": ["plaintext"]}},
           "hover": {"contentFormat": ["plaintext"]},
           "signatureHelp": {"signatureInformation": {"activeParameterSupport": true,
                                                      "documentationFormat": ["plaintext"]}}}})",
       "configuration watchers snippets plain-completion-docs plain-hover plain-signature-docs "
       "active-parameter"},

      // Flags: only the boolean true announces; a step of the path that is no object hides it.
      {"watchers", "workspace.didChangeWatchedFiles", R"({"dynamicRegistration":true})",
       "watchers"},
      {"watchers false", "workspace.didChangeWatchedFiles", R"({"dynamicRegistration":false})", ""},
      {"watchers as a string", "workspace.didChangeWatchedFiles",
       R"({"dynamicRegistration":"true"})", ""},
      {"watched files as true", "workspace", R"({"didChangeWatchedFiles":true})", ""},
      {"workspace a number", "workspace", "7", ""},
      {"snippets", kCompletionItem, R"({"snippetSupport":true})", "snippets"},
      {"snippets false", kCompletionItem, R"({"snippetSupport":false})", ""},
      {"snippets as a number", kCompletionItem, R"({"snippetSupport":1})", ""},
      {"completion item a list", kCompletionItem, "[true]", ""},
      {"text document a string", "textDocument", R"("completion")", ""},
      {"active parameter", kSignature, R"({"activeParameterSupport":true})", "active-parameter"},
      {"active parameter null", kSignature, R"({"activeParameterSupport":null})", ""},
      {"signature information a string", kSignature, R"("yes")", ""},

      // Formats: plain text only where a list is given without "markdown", whatever it prefers.
      {"hover plain text", "textDocument.hover", R"({"contentFormat":["plaintext"]})",
       "plain-hover"},
      {"hover markdown first", "textDocument.hover",
       R"({"contentFormat":["markdown","plaintext"]})", ""},
      {"hover markdown second", "textDocument.hover",
       R"({"contentFormat":["plaintext","markdown"]})", ""},
      {"hover an empty list", "textDocument.hover", R"({"contentFormat":[]})", "plain-hover"},
      {"hover a list of numbers", "textDocument.hover", R"({"contentFormat":[1,2]})",
       "plain-hover"},
      {"hover format a string", "textDocument.hover", R"({"contentFormat":"plaintext"})", ""},
      {"hover format an object", "textDocument.hover", R"({"contentFormat":{"plaintext":true}})",
       ""},
      {"hover a list", "textDocument.hover", R"(["plaintext"])", ""},
      {"completion documentation plain text", kCompletionItem,
       R"({"documentationFormat":["plaintext"]})", "plain-completion-docs"},
      {"completion documentation markdown", kCompletionItem,
       R"({"documentationFormat":["markdown"]})", ""},
      {"signature documentation plain text", kSignature, R"({"documentationFormat":["plaintext"]})",
       "plain-signature-docs"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_capabilities(c.path, c.value), c.announced) << c.name;
  }
  // Parameters without capabilities at all.
  EXPECT_EQ(announced(read_params<InitializeParams>(Json::object()).capabilities), "");
}

}  // namespace
}  // namespace korvel
