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

std::string read_capabilities(const std::string& params) {
  return announced(read_params<InitializeParams>(Json::parse(params)).capabilities);
}

TEST(ClientCapabilities, ReadsEachCapabilityAndToleratesEveryShape) {
  const struct {
    const char* name;
    const char* params;  // the `initialize` parameters
    const char* announced;
  } cases[] = {
      // Whole capabilities.
      {"no capabilities", R"({})", ""},
      {"capabilities null", R"({"capabilities":null})", ""},
      {"capabilities a string", R"({"capabilities":"all"})", ""},
      {"capabilities a list", R"({"capabilities":["textDocument"]})", ""},
      {"empty capabilities", R"({"capabilities":{}})", ""},
      {"everything",
       R"({"capabilities":{"workspace":{"configuration":true,
           "didChangeWatchedFiles":{"dynamicRegistration":true}},
         "textDocument":{"completion":{"completionItem":{"snippetSupport":true,
             "documentationFormat":["plaintext"]}},
           "hover":{"contentFormat":["plaintext"]},
           "signatureHelp":{"signatureInformation":{"activeParameterSupport":true,
             "documentationFormat":["plaintext"]}}}}})",
       "configuration watchers snippets plain-completion-docs plain-hover plain-signature-docs "
       "active-parameter"},

      // Flags: only the boolean true announces.
      {"watchers",
       R"({"capabilities":{"workspace":{"didChangeWatchedFiles":{"dynamicRegistration":true}}}})",
       "watchers"},
      {"watchers false",
       R"({"capabilities":{"workspace":{"didChangeWatchedFiles":{"dynamicRegistration":false}}}})",
       ""},
      {"watchers as a string",
       R"({"capabilities":{"workspace":{"didChangeWatchedFiles":{"dynamicRegistration":"true"}}}})",
       ""},
      {"watched files as true", R"({"capabilities":{"workspace":{"didChangeWatchedFiles":true}}})",
       ""},
      {"workspace a number", R"({"capabilities":{"workspace":7}})", ""},
      {"snippets",
       R"({"capabilities":{"textDocument":{"completion":{"completionItem":{"snippetSupport":true}}}}})",
       "snippets"},
      {"snippets false",
       R"({"capabilities":{"textDocument":{"completion":{"completionItem":{"snippetSupport":false}}}}})",
       ""},
      {"snippets as a number",
       R"({"capabilities":{"textDocument":{"completion":{"completionItem":{"snippetSupport":1}}}}})",
       ""},
      {"completion item a list",
       R"({"capabilities":{"textDocument":{"completion":{"completionItem":[true]}}}})", ""},
      {"text document a string", R"({"capabilities":{"textDocument":"completion"}})", ""},
      {"active parameter",
       R"({"capabilities":{"textDocument":{"signatureHelp":{"signatureInformation":{"activeParameterSupport":true}}}}})",
       "active-parameter"},
      {"active parameter null",
       R"({"capabilities":{"textDocument":{"signatureHelp":{"signatureInformation":{"activeParameterSupport":null}}}}})",
       ""},
      {"signature information a string",
       R"({"capabilities":{"textDocument":{"signatureHelp":{"signatureInformation":"yes"}}}})", ""},

      // Formats: plain text only where a list is given without "markdown", whatever it prefers.
      {"hover plain text",
       R"({"capabilities":{"textDocument":{"hover":{"contentFormat":["plaintext"]}}}})",
       "plain-hover"},
      {"hover markdown first",
       R"({"capabilities":{"textDocument":{"hover":{"contentFormat":["markdown","plaintext"]}}}})",
       ""},
      {"hover markdown second",
       R"({"capabilities":{"textDocument":{"hover":{"contentFormat":["plaintext","markdown"]}}}})",
       ""},
      {"hover an empty list", R"({"capabilities":{"textDocument":{"hover":{"contentFormat":[]}}}})",
       "plain-hover"},
      {"hover a list of numbers",
       R"({"capabilities":{"textDocument":{"hover":{"contentFormat":[1,2]}}}})", "plain-hover"},
      {"hover format a string",
       R"({"capabilities":{"textDocument":{"hover":{"contentFormat":"plaintext"}}}})", ""},
      {"hover format an object",
       R"({"capabilities":{"textDocument":{"hover":{"contentFormat":{"plaintext":true}}}}})", ""},
      {"hover a list", R"({"capabilities":{"textDocument":{"hover":["plaintext"]}}})", ""},
      {"completion documentation plain text",
       R"({"capabilities":{"textDocument":{"completion":{"completionItem":{"documentationFormat":["plaintext"]}}}}})",
       "plain-completion-docs"},
      {"completion documentation markdown",
       R"({"capabilities":{"textDocument":{"completion":{"completionItem":{"documentationFormat":["markdown"]}}}}})",
       ""},
      {"signature documentation plain text",
       R"({"capabilities":{"textDocument":{"signatureHelp":{"signatureInformation":{"documentationFormat":["plaintext"]}}}}})",
       "plain-signature-docs"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_capabilities(c.params), c.announced) << c.name;
  }
}

}  // namespace
}  // namespace korvel
