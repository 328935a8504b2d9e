// korvel-language-server: speaks the Language Server Protocol on stdin and stdout.
#include <unistd.h>

#include "server/run_server.hpp"

int main() {
  return korvel::run_server(STDIN_FILENO, STDOUT_FILENO);
}
