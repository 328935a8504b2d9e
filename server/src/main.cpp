// korvel-language-server: speaks the Language Server Protocol on stdin and stdout.
//
// The C library's allocator is tuned here, for the program only (tests and benchmarks that link
// the server library keep the defaults). Every change of a document builds a new text, index and
// syntax tree of tens of bytes per byte of text and frees the previous ones; with the default of
// one allocation arena per thread, each reader and handler thread keeps the documents it freed
// for itself, and the process grows to several times what is alive (a 1 MB schema: about 250 MB
// after a few dozen changes instead of 70). The handlers run one at a time, so one arena costs
// them no waiting. (Tried and measured slower: the default mmap threshold held fixed, which faults
// fresh pages in for every large buffer; more arenas with the analysis on two threads; jemalloc,
// mimalloc, a larger per-thread cache and huge pages, which also cost memory.)
#include <malloc.h>
#include <unistd.h>

#include "server/run_server.hpp"

int main() {
  mallopt(M_ARENA_MAX, 1);
  // No fast bins: the small blocks of a freed tree and index then merge as they are freed,
  // instead of piling up for a consolidation pass on a later large request (about a tenth of the
  // processor time of a keystroke, measured).
  mallopt(M_MXFAST, 0);
  // Buffers of up to 32 MB (a message, a document's text, its token list) come from the heap,
  // and the heap's free top is kept up to 128 MB instead of going back to the system after
  // every message: otherwise each message and each change touched fresh pages again, which on a
  // virtual machine made reading a 1 MB message cost 25 ms instead of 3. A close hands the free
  // pages back (see didClose), so a large document opened and closed does not keep its size.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
  return korvel::run_server(STDIN_FILENO, STDOUT_FILENO);
}
