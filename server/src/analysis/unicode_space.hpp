// Trimming of white space as the schema language's tools see it: every character with the
// Unicode White_Space property, in UTF-8 text.
#pragma once

#include <cstddef>
#include <string_view>

namespace korvel::detail {

// The length in bytes of the white-space character that `text` begins with, or 0.
inline std::size_t leading_space_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(0);
  if ((first >= 0x09 && first <= 0x0D) || first == 0x20) return 1;
  if (first == 0xC2 && text.size() >= 2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (text.size() < 3) return 0;
  const unsigned char second = byte(1);
  const unsigned char third = byte(2);
  if (first == 0xE1 && second == 0x9A && third == 0x80) return 3;  // U+1680
  if (first == 0xE2 && second == 0x80) {
    // U+2000 to U+200A, U+2028, U+2029, U+202F
    if ((third >= 0x80 && third <= 0x8A) || third == 0xA8 || third == 0xA9 || third == 0xAF) {
      return 3;
    }
  }
  if (first == 0xE2 && second == 0x81 && third == 0x9F) return 3;  // U+205F
  if (first == 0xE3 && second == 0x80 && third == 0x80) return 3;  // U+3000
  return 0;
}

inline std::string_view trim_start(std::string_view text) {
  while (std::size_t length = leading_space_length(text)) text.remove_prefix(length);
  return text;
}

inline std::string_view trim_end(std::string_view text) {
  while (!text.empty()) {
    // The start of the last character: step back over continuation bytes.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const std::string_view last = text.substr(start);
    if (leading_space_length(last) != last.size()) break;
    text.remove_suffix(last.size());
  }
  return text;
}

inline std::string_view trim(std::string_view text) {
  return trim_end(trim_start(text));
}

}  // namespace korvel::detail
