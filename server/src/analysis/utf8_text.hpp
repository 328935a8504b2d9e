// Decoding UTF-8 one character at a time, for the index's tokenizer and position counts.
// Malformed bytes never stop a scan: each one reads as a single character of one UTF-16 unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvel::document {

struct DecodedChar {
  char32_t code_point;
  std::size_t length;  // bytes, at least 1
};

// The character that starts at byte `offset` (which must be below text.size()).
inline DecodedChar decode_utf8(std::string_view text, std::size_t offset) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(offset);
  if (lead < 0x80) {
    return {lead, 1};
  }
  std::size_t length = 0;
  char32_t code_point = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1Fu;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0Fu;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07u;
    minimum = 0x10000;
  } else {
    return {0xFFFD, 1};
  }
  if (offset + length > text.size()) {
    return {0xFFFD, 1};
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(offset + i);
    if ((next & 0xC0u) != 0x80u) {
      return {0xFFFD, 1};
    }
    code_point = (code_point << 6) | (next & 0x3Fu);
  }
  if (code_point < minimum || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return {0xFFFD, 1};
  }
  return {code_point, length};
}

// UTF-16 code units of one character: two above the Basic Multilingual Plane.
inline std::uint32_t utf16_units(char32_t code_point) {
  return code_point >= 0x10000 ? 2 : 1;
}

// UTF-16 code units of the characters of a stretch that starts on a character boundary.
inline std::uint32_t utf16_length(std::string_view text) {
  std::uint32_t units = 0;
  std::size_t offset = 0;
  while (offset < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[offset]);
    if (lead < 0x80) {
      ++units;
      ++offset;
      continue;
    }
    const DecodedChar decoded = decode_utf8(text, offset);
    units += utf16_units(decoded.code_point);
    offset += decoded.length;
  }
  return units;
}

}  // namespace korvel::document
