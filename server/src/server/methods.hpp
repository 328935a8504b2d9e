// The routing table of the server: every method the server handles, bound to
// the SchemaServer. Methods whose handlers are still to be written answer
// null (requests) or do nothing (notifications).
#pragma once

#include "lsp/method_table.hpp"
#include "server/schema_server.hpp"

namespace korvel {

// The table refers to `server`, which must outlive it.
MethodTable schema_server_methods(SchemaServer& server);

}  // namespace korvel
