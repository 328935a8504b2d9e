// The program's whole run: the connection on the given descriptors, the
// SchemaServer and its routing table.
#pragma once

#include "server/schema_server.hpp"

namespace korvel {

// Serves until the connection ends and returns the process's exit status:
// 0, or 1 with a message on standard error when the threads cannot start.
// Ignores SIGPIPE for the process, so that a closed output is a write error.
// The program passes no options: it reads no arguments and no environment; tests may.
int run_server(int input_fd, int output_fd, SchemaServerOptions options = {});

}  // namespace korvel
