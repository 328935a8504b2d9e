// The tokens of the schema language as plain functions over a text: identifiers, trivia
// (white space and comments), string and number literals. The grammar's matcher uses them for
// its leaf rules, and the reader that builds model blocks straight from a text the matcher has
// accepted uses the same ones, so the two can never disagree on where a token ends.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvel::lexical {

// Bytes that may begin an identifier (bit 0) and continue one (bit 1).
inline constexpr std::array<std::uint8_t, 256> kIdentBytes = [] {
  std::array<std::uint8_t, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = 3;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = 3;
  table['_'] = 3;
  for (int c = '0'; c <= '9'; ++c) table[c] = 2;
  return table;
}();

// Bytes that may begin trivia: white space and the first byte of a comment.
inline constexpr std::array<bool, 256> kTriviaStart = [] {
  std::array<bool, 256> table{};
  for (const char c : {' ', '\t', '\r', '\n', '#', '/'})
    table[static_cast<unsigned char>(c)] = true;
  return table;
}();

inline bool is_ident_start(unsigned char c) {
  return (kIdentBytes[c] & 1) != 0;
}

inline bool is_ident_continue(unsigned char c) {
  return (kIdentBytes[c] & 2) != 0;
}

inline bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// Identifiers are the longest runs stepped over byte by byte. Where SSE2 is there, sixteen
// bytes are tested at once while that many remain, and the byte loop finishes the run.
#if defined(__SSE2__)
// The bit of each byte of `block` that is not [0-9A-Za-z_]. Bytes from 0x80 are negative as
// signed bytes, so they fail the lower bounds.
inline unsigned non_ident_mask(__m128i block) {
  const __m128i lower = _mm_or_si128(block, _mm_set1_epi8(0x20));
  const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                       _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
  const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8('0' - 1)),
                                      _mm_cmplt_epi8(block, _mm_set1_epi8('9' + 1)));
  const __m128i underscore = _mm_cmpeq_epi8(block, _mm_set1_epi8('_'));
  const __m128i ident = _mm_or_si128(_mm_or_si128(letter, digit), underscore);
  return ~static_cast<unsigned>(_mm_movemask_epi8(ident)) & 0xFFFFu;
}
#endif

// The end of the run of identifier-continuing bytes from `at`.
[[gnu::always_inline]] inline std::size_t ident_run_end(const char* data, std::size_t at,
                                                        std::size_t size) {
#if defined(__SSE2__)
  while (size - at >= 16) {
    const unsigned stop =
        non_ident_mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)));
    if (stop != 0) return at + static_cast<std::size_t>(__builtin_ctz(stop));
    at += 16;
  }
#endif
  while (at < size && is_ident_continue(static_cast<unsigned char>(data[at]))) ++at;
  return at;
}

// The end of the run of spaces at `at` (a space), up to eight bytes at once: schemas indent
// their lines and align their columns with spaces, and a run is mostly shorter than a word.
[[gnu::always_inline]] inline std::size_t space_run_end(const char* data, std::size_t at,
                                                        std::size_t size) {
  static_assert(std::endian::native == std::endian::little, "the first bytes are the low ones");
  while (size - at >= 8) {
    std::uint64_t word;
    std::memcpy(&word, data + at, 8);
    const std::uint64_t other = word ^ 0x2020202020202020ULL;
    if (other != 0) return at + static_cast<std::size_t>(__builtin_ctzll(other) >> 3);
    at += 8;
  }
  while (at < size && data[at] == ' ') ++at;
  return at;
}

// A reader of trivia that notes nothing of what it passes over: the grammar's. A reader that
// counts lines (the model reader) is told where each line starts and which bytes each comment
// holds, and has runs of spaces stepped over a word at a time (one space at a time is faster for
// the grammar's run, whose trivia is mostly a single space).
struct UncountedTrivia {
  static constexpr bool kSpaceWords = false;
  void line_started(std::size_t /*at*/) {}
  void comment_bytes(unsigned char /*or_of_bytes*/) {}
};

// The end of the trivia from `at`: WHITESPACE*, then (COMMENT WHITESPACE*)*. A comment runs to
// the next "\n" or "\r"; any other byte belongs to it, so whole characters are passed over.
template <class Reader>
[[gnu::always_inline]] inline std::size_t trivia_loop(std::string_view text, std::size_t at,
                                                      Reader& reader) {
  const std::size_t size = text.size();
  const char* data = text.data();
  while (at < size) {
    const char c = data[at];
    if (Reader::kSpaceWords && c == ' ') {
      at = space_run_end(data, at, size);
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++at;
      if (c == '\n') reader.line_started(at);
    } else if (c == '#' || (c == '/' && at + 1 < size && data[at + 1] == '/')) {
      unsigned char bytes = 0;
      while (at < size && data[at] != '\n' && data[at] != '\r') {
        bytes |= static_cast<unsigned char>(data[at]);
        ++at;
      }
      reader.comment_bytes(bytes);
    } else {
      break;
    }
  }
  return at;
}

[[gnu::noinline]] inline std::size_t trivia_run_end(std::string_view text, std::size_t at) {
  UncountedTrivia none;
  return trivia_loop(text, at, none);
}

// The end of the trivia from `at`, with the most common cases inlined: nothing to skip, or a
// single space between two tokens; the rest is left to `run_end(at)`.
template <class RunEnd>
[[gnu::always_inline]] inline std::size_t trivia_end_with(std::string_view text, std::size_t at,
                                                          RunEnd run_end) {
  const std::size_t size = text.size();
  if (at < size && kTriviaStart[static_cast<unsigned char>(text[at])]) {
    if (text[at] == ' ' && at + 1 < size &&
        !kTriviaStart[static_cast<unsigned char>(text[at + 1])]) {
      return at + 1;
    }
    return run_end(at);
  }
  return at;
}

[[gnu::always_inline]] inline std::size_t trivia_end(std::string_view text, std::size_t at) {
  return trivia_end_with(text, at, [text](std::size_t from) { return trivia_run_end(text, from); });
}

// The end of the string literal whose opening quote is at `at`, or npos when the text ends
// first. Quotes and backslashes are ASCII and never occur inside a multi-byte character, so
// stepping over other bytes one at a time passes over whole characters.
inline std::size_t string_literal_end(std::string_view text, std::size_t at) {
  const std::size_t size = text.size();
  ++at;
  while (at < size) {
    const char c = text[at];
    if (c == '"') return at + 1;
    if (c == '\\' && at + 1 < size) {
      const char next = text[at + 1];
      if (next == '"' || next == '\\' || next == 'n' || next == 'r' || next == 't') {
        at += 2;
        continue;
      }
    }
    ++at;
  }
  return std::string_view::npos;
}

// The end of the number literal at `at` ("-"? digits ("." digits)?), or npos when none starts
// there.
inline std::size_t number_literal_end(std::string_view text, std::size_t at) {
  const std::size_t size = text.size();
  if (at < size && text[at] == '-') ++at;
  if (at == size || !is_digit(static_cast<unsigned char>(text[at]))) {
    return std::string_view::npos;
  }
  while (at < size && is_digit(static_cast<unsigned char>(text[at]))) ++at;
  if (at + 1 < size && text[at] == '.' && is_digit(static_cast<unsigned char>(text[at + 1]))) {
    at += 2;
    while (at < size && is_digit(static_cast<unsigned char>(text[at]))) ++at;
  }
  return at;
}

}  // namespace korvel::lexical
