// The capabilities the server announces at `initialize`, and the file watchers it registers after
// `initialized`.
#include "protocol/lifecycle.hpp"

namespace korvel {

ServerCapabilities schema_server_capabilities() {
  ServerCapabilities capabilities;
  capabilities.position_encoding = "utf-16";
  capabilities.text_document_sync = {
      .open_close = true, .change = TextDocumentSyncKind::Full, .save = {.include_text = true}};
  capabilities.selection_range_provider = true;
  capabilities.hover_provider = true;
  capabilities.completion_provider.trigger_characters = {"@", " ", "(",  ",", ":", "=",
                                                         "[", "{", "\"", "/", "."};
  capabilities.signature_help_provider = {.trigger_characters = {"(", ",", ":"},
                                          .retrigger_characters = {","}};
  capabilities.definition_provider = true;
  capabilities.references_provider = true;
  capabilities.document_highlight_provider = true;
  capabilities.document_symbol_provider = true;
  capabilities.code_action_provider = true;
  capabilities.document_formatting_provider = true;
  capabilities.rename_provider.prepare_provider = true;
  capabilities.folding_range_provider = true;
  // Token type indexes 0 to 3 and modifier bit 0, as the semantic tokens use them.
  capabilities.semantic_tokens_provider = {
      .legend = {.token_types = {"type", "property", "enumMember", "decorator"},
                 .token_modifiers = {"declaration"}},
      .full = true};
  return capabilities;
}

RegistrationParams schema_file_watchers() {
  // Every schema file of the workspace, wherever it lies: any of them may belong to a project.
  return {{{.id = "korvel-schema-files",
            .method = "workspace/didChangeWatchedFiles",
            .watchers = {{.glob_pattern = "**/*.korvel"}}}}};
}

}  // namespace korvel
