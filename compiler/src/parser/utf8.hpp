// Character stepping over UTF-8 text for positions: a character is one Unicode scalar value,
// and each byte that does not start a well-formed sequence counts as one character of its own.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace korvel::utf8 {

inline bool is_continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// The length in bytes of the character at `offset` (< text.size()): that of a well-formed
// sequence (no overlong forms, no surrogates, nothing above U+10FFFF), else 1. Never reaches
// past the end.
inline std::size_t char_length(std::string_view text, std::size_t offset) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0xC2 || lead > 0xF4) return 1;
  const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (length > text.size() - offset) return 1;
  // The second byte's range depends on the lead byte; later ones are plain continuations.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  if (byte(1) < low || byte(1) > high) return 1;
  for (std::size_t i = 2; i < length; ++i) {
    if (!is_continuation(byte(i))) return 1;
  }
  return length;
}

// The number of characters in text[from, to), `to` being on a character boundary. Runs of
// ASCII are counted eight bytes at a time; a shorter rest is tested with one word too, read
// past `to` while the text lasts, as most steps counted are a few bytes long.
inline std::uint64_t count_chars(std::string_view text, std::size_t from, std::size_t to) {
  static_assert(std::endian::native == std::endian::little, "the first bytes are the low ones");
  std::uint64_t count = 0;
  while (from < to) {
    if (text.size() - from >= 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + from, 8);
      const std::size_t bytes = to - from < 8 ? to - from : 8;
      const std::uint64_t wanted = bytes == 8 ? ~0ULL : (1ULL << (8 * bytes)) - 1;
      if ((word & wanted & 0x8080808080808080ULL) == 0) {
        from += bytes;
        count += bytes;
        continue;
      }
    }
    from += static_cast<unsigned char>(text[from]) < 0x80 ? 1 : char_length(text, from);
    ++count;
  }
  return count;
}

}  // namespace korvel::utf8
