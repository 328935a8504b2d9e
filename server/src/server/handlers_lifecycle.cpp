// `initialize`, `initialized` and `shutdown`. The lifecycle state itself is
// kept by the connection, which calls these only in the states where they apply.
#include "protocol/server_info.hpp"
#include "server/handlers.hpp"

namespace korvel {

InitializeResult SchemaServer::handle_initialize(const InitializeParams& params) {
  // Of the editor's parameters only its capabilities are kept: project roots become known from
  // the documents and file events that arrive later.
  client_capabilities_.write(
      [&](ClientCapabilities& announced) { announced = params.capabilities; });
  return InitializeResult{schema_server_capabilities(), ServerInfo{kServerName, kServerVersion}};
}

void SchemaServer::handle_initialized(const InitializedParams&) {
  client_.log_message(MessageType::Info, "Korvel language intelligence is ready.");
  // Editors that watch files only for a server that asks would otherwise never tell of a schema
  // changed by another program. Nothing waits for the editor's reply: whether it accepts or
  // refuses, the server works alike, only without file events.
  // A second `initialized` logs again but registers no second watcher.
  if (client_capabilities().watched_files_registration && !watchers_registered_.exchange(true)) {
    client_.request_unawaited("client/registerCapability", schema_file_watchers());
  }
}

void SchemaServer::handle_shutdown() {}

void register_lifecycle_handlers(MethodTable& table, SchemaServer& server) {
  table.add_request("initialize",
                    typed_request<InitializeParams>(
                        [&server](const InitializeParams& params, const CancelToken&) {
                          return server.handle_initialize(params);
                        }));
  table.add_notification("initialized", typed_notification<InitializedParams>(
                                            [&server](const InitializedParams& params) {
                                              server.handle_initialized(params);
                                            }));
  table.add_request("shutdown", request_without_params([&server](const CancelToken&) {
                      server.handle_shutdown();
                      return nullptr;
                    }));
}

}  // namespace korvel
