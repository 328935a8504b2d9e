// Source positions of the syntax tree: 1-based line and column, the column counted in
// characters (Unicode scalar values). "\n" and "\r\n" end a line; a lone "\r" does not.
#pragma once

#include <cstdint>
#include <string>

namespace korvel {

// The location of a node's first character.
struct Span {
  std::string file;
  std::uint64_t line = 0;
  std::uint64_t column = 0;

  bool operator==(const Span&) const = default;
};

}  // namespace korvel
