// Language Server Protocol structures that the server reads and writes, with
// their JSON forms. Written fields appear in the order of the struct members;
// every member is always written.
#pragma once

#include <string>
#include <vector>

#include "lsp/json.hpp"
#include "protocol/lsp_types.hpp"

namespace korvel {

enum class MessageType { Error = 1, Warning = 2, Info = 3, Log = 4 };

struct LogMessageParams {
  MessageType type = MessageType::Info;
  std::string message;
};
void to_json(OrderedJson& json, const LogMessageParams& params);

// What the server reads of the editor's capabilities. Each member is false (or Markdown) unless
// the editor announced otherwise: an editor that announces nothing gets completions as plain
// text, documentation as Markdown, and the active parameter also outside the signature.
struct ClientCapabilities {
  // `workspace.configuration`: an editor that does not announce it may never answer the request.
  bool workspace_configuration = false;
  // `workspace.didChangeWatchedFiles.dynamicRegistration`: the editor watches files for a server
  // that registers a watcher.
  bool watched_files_registration = false;
  // `textDocument.completion.completionItem.snippetSupport`.
  bool completion_snippets = false;
  // Plain text when `textDocument.completion.completionItem.documentationFormat`,
  // `textDocument.hover.contentFormat` or
  // `textDocument.signatureHelp.signatureInformation.documentationFormat` is a list without
  // "markdown".
  MarkupKind completion_documentation = MarkupKind::Markdown;
  MarkupKind hover_content = MarkupKind::Markdown;
  MarkupKind signature_documentation = MarkupKind::Markdown;
  // `textDocument.signatureHelp.signatureInformation.activeParameterSupport`.
  bool signature_active_parameter = false;

  bool operator==(const ClientCapabilities&) const = default;
};

// The editor's `initialize` parameters only have to be an object; of them the server reads the
// capabilities above. A capability missing or of another shape counts as not announced, so no
// editor is refused for what it writes there.
struct InitializeParams {
  ClientCapabilities capabilities;
};
void from_json(const Json& json, InitializeParams& params);

struct InitializedParams {};
void from_json(const Json& json, InitializedParams& params);

enum class TextDocumentSyncKind { None = 0, Full = 1, Incremental = 2 };

struct SaveOptions {
  bool include_text = false;
};

struct TextDocumentSyncOptions {
  bool open_close = false;
  TextDocumentSyncKind change = TextDocumentSyncKind::None;
  SaveOptions save;
};

struct CompletionOptions {
  std::vector<std::string> trigger_characters;
};

struct SignatureHelpOptions {
  std::vector<std::string> trigger_characters;
  std::vector<std::string> retrigger_characters;
};

struct RenameOptions {
  bool prepare_provider = false;
};

struct SemanticTokensLegend {
  std::vector<std::string> token_types;
  std::vector<std::string> token_modifiers;
};

struct SemanticTokensOptions {
  SemanticTokensLegend legend;
  bool full = false;
};

struct ServerCapabilities {
  std::string position_encoding;
  TextDocumentSyncOptions text_document_sync;
  bool selection_range_provider = false;
  bool hover_provider = false;
  CompletionOptions completion_provider;
  SignatureHelpOptions signature_help_provider;
  bool definition_provider = false;
  bool references_provider = false;
  bool document_highlight_provider = false;
  bool document_symbol_provider = false;
  bool code_action_provider = false;
  bool document_formatting_provider = false;
  RenameOptions rename_provider;
  bool folding_range_provider = false;
  SemanticTokensOptions semantic_tokens_provider;
};

struct ServerInfo {
  std::string name;
  std::string version;
};

struct InitializeResult {
  ServerCapabilities capabilities;
  ServerInfo server_info;
};

void to_json(OrderedJson& json, const TextDocumentSyncOptions& options);
void to_json(OrderedJson& json, const CompletionOptions& options);
void to_json(OrderedJson& json, const SignatureHelpOptions& options);
void to_json(OrderedJson& json, const RenameOptions& options);
void to_json(OrderedJson& json, const SemanticTokensOptions& options);
void to_json(OrderedJson& json, const ServerCapabilities& capabilities);
void to_json(OrderedJson& json, const ServerInfo& info);
void to_json(OrderedJson& json, const InitializeResult& result);

// What `initialize` announces: the server's capabilities, its triggers and its semantic token
// legend.
ServerCapabilities schema_server_capabilities();

// `client/registerCapability` of file watchers: the editor then sends
// `workspace/didChangeWatchedFiles` for the files that match a watcher's glob pattern. No other
// registration is made, so the options are those of file watching.
struct FileSystemWatcher {
  std::string glob_pattern;
};

struct Registration {
  std::string id;
  std::string method;
  std::vector<FileSystemWatcher> watchers;  // written as `registerOptions.watchers`
};

struct RegistrationParams {
  std::vector<Registration> registrations;
};

void to_json(OrderedJson& json, const FileSystemWatcher& watcher);
void to_json(OrderedJson& json, const Registration& registration);
void to_json(OrderedJson& json, const RegistrationParams& params);

// The watcher of every schema file, for an editor that registers watchers on request.
RegistrationParams schema_file_watchers();

}  // namespace korvel
