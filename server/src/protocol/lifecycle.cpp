// The lifecycle structures' JSON forms: the editor's `initialize` and `initialized` parameters,
// the log message, the initialize result with the server's capabilities, and the registration of
// file watchers.
#include "protocol/lifecycle.hpp"

#include <algorithm>
#include <initializer_list>

namespace korvel {
namespace {

// The object at the end of the path of keys from `json`; null when any step is missing or no
// object.
const Json* object_at(const Json& json, std::initializer_list<const char*> path) {
  // Walks one key per step. A step that meets a non-object, or a missing key, stops with null. The
  // last check also refuses a path that ends on a non-object: for `{"workspace": true}` the path
  // {"workspace"} gives null. An empty path gives `json` itself when it is an object.
  const Json* at = &json;
  for (const char* key : path) {
    if (!at->is_object()) return nullptr;
    const auto found = at->find(key);
    if (found == at->end()) return nullptr;
    at = &*found;
  }
  return at->is_object() ? at : nullptr;
}

// Announced only as the boolean true.
bool flag(const Json* object, const char* key) {
  // A null object is what `object_at` gives for a missing or misshapen path, so that path counts
  // as not announced.
  if (object == nullptr) return false;
  const auto found = object->find(key);
  // Only a JSON boolean counts. A string "true" or the number 1 gives false, because `is_boolean`
  // fails first.
  return found != object->end() && found->is_boolean() && found->get<bool>();
}

// Plain text only when the editor lists its formats and "markdown" is not among them.
MarkupKind markup_kind(const Json* object, const char* key) {
  // Markdown stays the default when the object, the key or an array under it is missing.
  if (object == nullptr) return MarkupKind::Markdown;
  const auto found = object->find(key);
  if (found == object->end() || !found->is_array()) return MarkupKind::Markdown;
  // Each element is compared with the string "markdown", so a non-string element never matches.
  // `["plaintext"]` gives PlainText and `["plaintext", "markdown"]` gives Markdown. An empty array
  // `[]` also gives PlainText, because `any_of` over no elements is false.
  const bool markdown = std::any_of(found->begin(), found->end(),
                                    [](const Json& format) { return format == "markdown"; });
  return markdown ? MarkupKind::Markdown : MarkupKind::PlainText;
}

}  // namespace

// The type is written as its enum number, so Warning is written as 2.
void to_json(OrderedJson& json, const LogMessageParams& params) {
  json = OrderedJson::object();
  json["type"] = static_cast<int>(params.type);
  json["message"] = params.message;
}

void from_json(const Json& json, InitializeParams& params) {
  expect_object(json);
  // The reset means that a reused struct keeps nothing from an earlier read. When "capabilities"
  // is absent or not an object, every member keeps its default.
  params = InitializeParams{};
  const Json* announced = object_at(json, {"capabilities"});
  if (announced == nullptr) return;
  ClientCapabilities& capabilities = params.capabilities;
  // Each capability looks up its own path from `announced`, so one misshapen branch leaves the
  // others readable.
  capabilities.workspace_configuration =
      flag(object_at(*announced, {"workspace"}), "configuration");
  capabilities.watched_files_registration =
      flag(object_at(*announced, {"workspace", "didChangeWatchedFiles"}), "dynamicRegistration");
  // The completion item is looked up once and shared by the snippet read and the
  // documentation-format read.
  const Json* completion_item =
      object_at(*announced, {"textDocument", "completion", "completionItem"});
  capabilities.completion_snippets = flag(completion_item, "snippetSupport");
  capabilities.completion_documentation = markup_kind(completion_item, "documentationFormat");
  capabilities.hover_content =
      markup_kind(object_at(*announced, {"textDocument", "hover"}), "contentFormat");
  // The signature object is looked up once and shared by the documentation format and the
  // active-parameter flag.
  const Json* signature =
      object_at(*announced, {"textDocument", "signatureHelp", "signatureInformation"});
  capabilities.signature_documentation = markup_kind(signature, "documentationFormat");
  capabilities.signature_active_parameter = flag(signature, "activeParameterSupport");
}

// The struct has no members, so only the shape is checked and nothing is read.
void from_json(const Json& json, InitializedParams&) {
  expect_object(json);
}

void to_json(OrderedJson& json, const TextDocumentSyncOptions& options) {
  json = OrderedJson::object();
  json["openClose"] = options.open_close;
  // The sync kind is written as its number: None 0, Full 1, Incremental 2.
  json["change"] = static_cast<int>(options.change);
  // `save` is always an object with `includeText`, even when `include_text` is false.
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
  // `operator[]` creates the `legend` object on first use. OrderedJson keeps insertion order, so
  // tokenTypes comes before tokenModifiers.
  json["legend"]["tokenTypes"] = options.legend.token_types;
  json["legend"]["tokenModifiers"] = options.legend.token_modifiers;
  json["full"] = options.full;
}

void to_json(OrderedJson& json, const ServerCapabilities& capabilities) {
  // Every member is written, each nested option through its own overload. Keys appear in insertion
  // order, which is the order of the struct members.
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
  // The capabilities and the server info are each written through their own overloads.
  json["capabilities"] = result.capabilities;
  json["serverInfo"] = result.server_info;
}

void to_json(OrderedJson& json, const FileSystemWatcher& watcher) {
  json = OrderedJson::object();
  json["globPattern"] = watcher.glob_pattern;
}

void to_json(OrderedJson& json, const Registration& registration) {
  json = OrderedJson::object();
  json["id"] = registration.id;
  json["method"] = registration.method;
  // `registerOptions` is created by `operator[]`, and its only key is the watchers list, each
  // written through the FileSystemWatcher overload.
  json["registerOptions"]["watchers"] = registration.watchers;
}

void to_json(OrderedJson& json, const RegistrationParams& params) {
  json = OrderedJson::object();
  // Each registration is written through the Registration overload, in list order.
  json["registrations"] = params.registrations;
}

}  // namespace korvel
