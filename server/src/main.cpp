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
// mimalloc, and a larger per-thread cache.)
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "server/run_server.hpp"

namespace {

constexpr const char* kHugePagesTunable = "glibc.malloc.hugetlb";

// Huge pages for the heap. A document's tree, index and buffers take tens of bytes per byte of
// text, and on a virtual machine the first touch of every 4 KiB page is a costly fault: opening a
// 1 MB schema touched about 7,000 fresh pages, half of its 110 ms, and reading a 10 MB message
// took 99 ms instead of 23. With the heap advised for transparent huge pages, one fault brings in
// 2 MiB. The C library takes this setting only from its environment at start, so the program
// starts itself once more with it added (keeping any tunables already set); should that fail, it
// goes on as it is. Where the system offers no huge pages, the advice is ignored.
void restart_with_huge_pages(char** argv) {
  const char* set = std::getenv("GLIBC_TUNABLES");
  std::string tunables = set != nullptr ? set : "";
  if (tunables.find(kHugePagesTunable) != std::string::npos) return;
  if (!tunables.empty()) tunables += ':';
  tunables += kHugePagesTunable;
  tunables += "=1";
  if (setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
}

struct FreeBlock {
  void operator()(void* block) const { std::free(block); }
};
using HeapBlock = std::unique_ptr<void, FreeBlock>;

// Keeps the heap's first stretch off the road of large buffers. The C library advises an
// extension of the heap for huge pages only where it is at least one huge page long, and it ends
// each extension on a huge-page boundary; a huge page also needs the whole aligned 2 MiB inside
// the heap. So the stretch from the heap's start (wherever the system put it) to the first
// boundary above its first extension, up to 2 MiB, is only ever ordinary pages. The first large
// buffers of the program, the first document's message and text, used to land there: about 500
// faults of 4 KiB on the first open, a third of its time on a virtual machine. This block takes
// the free rest of that stretch for the life of the program, so later blocks start at the
// boundary. It is never written, so it costs address space and no memory; should the heap not be
// laid out as expected, it is merely an unused block below 2 MiB.
HeapBlock reserve_heap_head() {
  constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;
  // Ends this far past the boundary: the free top's header goes right after the block, and
  // written just below the boundary, it would fault in the huge page the block spans, which the
  // address space may by then have room for.
  constexpr std::uintptr_t kMargin = 8 * 1024;
  // The heap's free top ends at the break; the first stretch's free rest is that top.
  const struct mallinfo2 info = mallinfo2();
  const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
  if (end == static_cast<std::uintptr_t>(-1) || info.keepcost > end) return nullptr;
  const std::uintptr_t top = end - info.keepcost;
  const std::uintptr_t boundary = (end + kHugePage - 1) / kHugePage * kHugePage;
  return HeapBlock(std::malloc(boundary - top + kMargin));
}

}  // namespace

int main(int /*argc*/, char** argv) {
  restart_with_huge_pages(argv);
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
  const HeapBlock heap_head = reserve_heap_head();
  return korvel::run_server(STDIN_FILENO, STDOUT_FILENO);
}
