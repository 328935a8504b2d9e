/*
 * Runs the server over two descriptors: a connection, a SchemaServer bound to its client, and the
 * routing table built over that server, served until the connection ends.
 */
#include "server/run_server.hpp"

#include <csignal>
#include <cstdio>

#include "lsp/connection.hpp"
#include "server/methods.hpp"
#include "server/schema_server.hpp"

namespace korvel {

int run_server(int input_fd, int output_fd, SchemaServerOptions options) {
  std::signal(SIGPIPE, SIG_IGN);
  Connection connection(input_fd, output_fd);
  SchemaServer server = new_schema_server(connection.client(), options);
  // Declared after `server`, so it is destroyed first. The table's handlers refer to the server.
  const MethodTable methods = schema_server_methods(server);
  try {
    connection.serve(methods);
  } catch (const RuntimeBuildError& e) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace korvel
