// Source positions of the syntax tree: 1-based line and column, the column counted in
// characters (Unicode scalar values). "\n" and "\r\n" end a line; a lone "\r" does not.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

namespace korvel {

// The location of a node's first character.
//
// A tree has tens of thousands of spans per megabyte of text, all naming the same file or few,
// so a span views its file name instead of owning a copy: the name is owned by the tree
// (`Schema::file_names`), and a span read from a tree is valid while any copy of that tree is.
// A span kept beyond its tree, or built by hand, needs a name that outlives it (a string
// literal does). Line and column are 32 bits: a text with more lines or a longer line than that
// would hold a tree far beyond any memory, and a larger count is kept as the largest value.
struct Span {
  std::string_view file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;

  bool operator==(const Span&) const = default;
};

// A line or column count as a span keeps it.
constexpr std::uint32_t span_number(std::uint64_t count) {
  return count > std::numeric_limits<std::uint32_t>::max()
             ? std::numeric_limits<std::uint32_t>::max()
             : static_cast<std::uint32_t>(count);
}

}  // namespace korvel
