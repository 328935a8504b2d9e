/*
 * Builds the server's routing table in two passes. Every name in the two lists first gets a
 * placeholder: requests answer null and notifications do nothing. Then each group's register
 * function binds its real handlers to the same table. A name that no register function binds keeps
 * its placeholder, so the editor gets null instead of an unknown-method answer.
 */
#include "server/methods.hpp"

#include "server/handlers.hpp"

namespace korvel {
namespace {

// Every method the server handles besides the lifecycle ones.
constexpr const char* kRequests[] = {
    "textDocument/completion",     "textDocument/signatureHelp",
    "textDocument/hover",          "textDocument/definition",
    "textDocument/references",     "textDocument/documentHighlight",
    "textDocument/rename",         "textDocument/prepareRename",
    "textDocument/codeAction",     "textDocument/formatting",
    "textDocument/documentSymbol", "textDocument/foldingRange",
    "textDocument/selectionRange", "textDocument/semanticTokens/full",
};

// Lifecycle notifications are left out of this list; register_lifecycle_handlers binds them
// itself.
constexpr const char* kNotifications[] = {
    "textDocument/didOpen",  "textDocument/didChange",          "textDocument/didSave",
    "textDocument/didClose", "workspace/didChangeWatchedFiles",
};

}  // namespace

MethodTable schema_server_methods(SchemaServer& server) {
  MethodTable table;
  for (const char* method : kRequests) {
    // The placeholder ignores the params and the cancel token and answers JSON null.
    table.add_request(method, [](const std::optional<Json>&, const CancelToken&) {
      return OrderedJson(nullptr);
    });
  }
  for (const char* method : kNotifications) {
    table.add_notification(method, [](const std::optional<Json>&) {});
  }
  // Every register function receives the same server by reference. Their handlers keep that
  // reference, which is why the table must not outlive the server.
  register_lifecycle_handlers(table, server);
  register_document_handlers(table, server);
  register_formatting_handlers(table, server);
  register_hover_handlers(table, server);
  register_navigation_handlers(table, server);
  register_rename_handlers(table, server);
  register_outline_handlers(table, server);
  register_semantic_token_handlers(table, server);
  register_code_action_handlers(table, server);
  register_completion_handlers(table, server);
  register_workspace_handlers(table, server);
  return table;
}

}  // namespace korvel
