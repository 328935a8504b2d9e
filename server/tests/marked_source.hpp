// Sources annotated for request tests: `^` marks the cursor and `<` ... `>` an expected range
// (schema texts use neither character).
// The markers are removed; positions count UTF-16 code units, as the protocol does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "protocol/lsp_types.hpp"

namespace korvel::testing {

struct MarkedSource {
  std::string text;
  Position cursor;
  std::vector<Range> ranges;  // in the order their openings stand
};

inline MarkedSource parse_marked(std::string_view marked) {
  MarkedSource result;
  Position here;
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < marked.size(); ++i) {
    const char c = marked[i];
    if (c == '^') {
      result.cursor = here;
      continue;
    }
    if (c == '<') {
      open.push_back(result.ranges.size());
      result.ranges.push_back(Range{here, here});
      continue;
    }
    if (c == '>' && !open.empty()) {
      result.ranges[open.back()].end = here;
      open.pop_back();
      continue;
    }
    result.text += c;
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      ++here.line;
      here.character = 0;
    } else if ((byte & 0xC0) != 0x80) {
      here.character += byte >= 0xF0 ? 2 : 1;
    }
  }
  return result;
}

}  // namespace korvel::testing
