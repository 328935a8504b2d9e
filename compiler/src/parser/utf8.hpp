// Character stepping over UTF-8 text for positions: a character is one Unicode scalar value,
// and each byte that does not start a well-formed sequence counts as one character of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvel::utf8 {

inline bool is_continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// The length in bytes of the character at `offset` (< text.size()); never reaches past the end.
inline std::size_t char_length(std::string_view text, std::size_t offset) {
  const auto lead = static_cast<unsigned char>(text[offset]);
  std::size_t length = 1;
  if (lead < 0x80) {
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  } else {
    return 1;
  }
  if (length > text.size() - offset) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if (!is_continuation(static_cast<unsigned char>(text[offset + i]))) return 1;
  }
  return length;
}

// The number of characters in text[from, to), `to` being on a character boundary.
inline std::uint64_t count_chars(std::string_view text, std::size_t from, std::size_t to) {
  std::uint64_t count = 0;
  while (from < to) {
    from += static_cast<unsigned char>(text[from]) < 0x80 ? 1 : char_length(text, from);
    ++count;
  }
  return count;
}

}  // namespace korvel::utf8
