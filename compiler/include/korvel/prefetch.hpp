// Loading memory ahead of a walk. A walk over a large syntax tree waits on memory at each node
// it reaches through a pointer once the tree outgrows the processor's caches; asking for the
// nodes a little ahead of the walk lets those waits overlap.
#pragma once

#include <cstddef>

namespace korvel {

// Asks for the cache lines of the `bytes` bytes from `begin` to be loaded, without waiting for
// them. (An assembler statement on x86: the compiler's prefetch built-in in a loop that does
// nothing else is removed together with the loop.)
inline void prefetch_bytes(const void* begin, std::size_t bytes) {
  const char* const first = static_cast<const char*>(begin);
  for (std::size_t at = 0; at < bytes; at += 64) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(first[at]));
#else
    __builtin_prefetch(first + at);
#endif
  }
}

}  // namespace korvel
