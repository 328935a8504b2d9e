/*
 * Builds a SchemaServer that takes ownership of the editor's client handle by moving it.
 */
#include "korvel/schema_server.hpp"

#include <utility>

namespace korvel {

SchemaServer::SchemaServer(ClientHandle client) : client_(std::move(client)) {}

SchemaServer new_schema_server(ClientHandle client) {
  return SchemaServer(std::move(client));
}

}  // namespace korvel
