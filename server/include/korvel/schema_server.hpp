// The server object: the one SchemaServer that every handler receives. It
// owns the client handle of the connection.
//
// Its handlers are called by the connection, one at a time (method_table.hpp);
// the client handle is safe from any thread.
#pragma once

#include "korvel/client_handle.hpp"
#include "korvel/protocol.hpp"

namespace korvel {

class SchemaServer {
 public:
  explicit SchemaServer(ClientHandle client);

  const ClientHandle& client() const { return client_; }

  // Lifecycle handlers (handlers_lifecycle.cpp).
  InitializeResult handle_initialize(const InitializeParams& params);
  void handle_initialized(const InitializedParams& params);
  void handle_shutdown();

 private:
  ClientHandle client_;
};

SchemaServer new_schema_server(ClientHandle client);

// What `initialize` announces.
ServerCapabilities schema_server_capabilities();

}  // namespace korvel
