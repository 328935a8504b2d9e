// Registration of the server's handlers, one function per handlers_*.cpp file.
// Each adds its methods to the table, replacing the null placeholders.
#pragma once

#include <optional>

#include "lsp/method_table.hpp"
#include "server/schema_server.hpp"

namespace korvel {

// A handler's answer as JSON, null when there is none.
template <class T>
OrderedJson or_null(const std::optional<T>& answer) {
  return answer ? OrderedJson(*answer) : OrderedJson(nullptr);
}

void register_lifecycle_handlers(MethodTable& table, SchemaServer& server);
void register_document_handlers(MethodTable& table, SchemaServer& server);
void register_formatting_handlers(MethodTable& table, SchemaServer& server);
void register_hover_handlers(MethodTable& table, SchemaServer& server);
void register_navigation_handlers(MethodTable& table, SchemaServer& server);
void register_rename_handlers(MethodTable& table, SchemaServer& server);
void register_outline_handlers(MethodTable& table, SchemaServer& server);
void register_semantic_token_handlers(MethodTable& table, SchemaServer& server);
void register_code_action_handlers(MethodTable& table, SchemaServer& server);
void register_completion_handlers(MethodTable& table, SchemaServer& server);
void register_workspace_handlers(MethodTable& table, SchemaServer& server);

}  // namespace korvel
