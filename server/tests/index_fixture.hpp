// Readable forms of index records for the document index and index query tests.
#pragma once

#include <string>

#include "analysis/document_index.hpp"

namespace korvel::testing {

// "2:4-9" on one line, "0:0-3:1" across lines.
inline std::string format_range(const Range& range) {
  std::string text =
      std::to_string(range.start.line) + ":" + std::to_string(range.start.character) + "-";
  if (range.end.line != range.start.line) {
    text += std::to_string(range.end.line) + ":";
  }
  return text + std::to_string(range.end.character);
}

inline std::string format_position(const Position& position) {
  return std::to_string(position.line) + ":" + std::to_string(position.character);
}

}  // namespace korvel::testing
