// The lifecycle structures' JSON forms: the editor's `initialize` and `initialized` parameters,
// the log message, and the initialize result with the server's capabilities.
#include "protocol/lifecycle.hpp"

namespace korvel {
namespace {

// The member `key` of `json` when both are objects, else null.
const Json* object_member(const Json* json, const char* key) {
  if (json == nullptr || !json->is_object()) return nullptr;
  const auto found = json->find(key);
  if (found == json->end() || !found->is_object()) return nullptr;
  return &*found;
}

}  // namespace

void to_json(OrderedJson& json, const LogMessageParams& params) {
  json = OrderedJson::object();
  json["type"] = static_cast<int>(params.type);
  json["message"] = params.message;
}

void from_json(const Json& json, InitializeParams& params) {
  expect_object(json);
  params = InitializeParams{};
  const Json* workspace = object_member(object_member(&json, "capabilities"), "workspace");
  if (workspace == nullptr) return;
  const auto configuration = workspace->find("configuration");
  params.capabilities.workspace_configuration = configuration != workspace->end() &&
                                                configuration->is_boolean() &&
                                                configuration->get<bool>();
}

void from_json(const Json& json, InitializedParams&) {
  expect_object(json);
}

void to_json(OrderedJson& json, const TextDocumentSyncOptions& options) {
  json = OrderedJson::object();
  json["openClose"] = options.open_close;
  json["change"] = static_cast<int>(options.change);
  json["save"] = {{"includeText", options.save.include_text}};
}

void to_json(OrderedJson& json, const CompletionOptions& options) {
  json = OrderedJson::object();
  json["triggerCharacters"] = options.trigger_characters;
}

void to_json(OrderedJson& json, const SignatureHelpOptions& options) {
  json = OrderedJson::object();
  json["triggerCharacters"] = options.trigger_characters;
  json["retriggerCharacters"] = options.retrigger_characters;
}

void to_json(OrderedJson& json, const RenameOptions& options) {
  json = OrderedJson::object();
  json["prepareProvider"] = options.prepare_provider;
}

void to_json(OrderedJson& json, const SemanticTokensOptions& options) {
  json = OrderedJson::object();
  json["legend"]["tokenTypes"] = options.legend.token_types;
  json["legend"]["tokenModifiers"] = options.legend.token_modifiers;
  json["full"] = options.full;
}

void to_json(OrderedJson& json, const ServerCapabilities& capabilities) {
  json = OrderedJson::object();
  json["positionEncoding"] = capabilities.position_encoding;
  json["textDocumentSync"] = capabilities.text_document_sync;
  json["selectionRangeProvider"] = capabilities.selection_range_provider;
  json["hoverProvider"] = capabilities.hover_provider;
  json["completionProvider"] = capabilities.completion_provider;
  json["signatureHelpProvider"] = capabilities.signature_help_provider;
  json["definitionProvider"] = capabilities.definition_provider;
  json["referencesProvider"] = capabilities.references_provider;
  json["documentHighlightProvider"] = capabilities.document_highlight_provider;
  json["documentSymbolProvider"] = capabilities.document_symbol_provider;
  json["codeActionProvider"] = capabilities.code_action_provider;
  json["documentFormattingProvider"] = capabilities.document_formatting_provider;
  json["renameProvider"] = capabilities.rename_provider;
  json["foldingRangeProvider"] = capabilities.folding_range_provider;
  json["semanticTokensProvider"] = capabilities.semantic_tokens_provider;
}

void to_json(OrderedJson& json, const ServerInfo& info) {
  json = OrderedJson::object();
  json["name"] = info.name;
  json["version"] = info.version;
}

void to_json(OrderedJson& json, const InitializeResult& result) {
  json = OrderedJson::object();
  json["capabilities"] = result.capabilities;
  json["serverInfo"] = result.server_info;
}

}  // namespace korvel
