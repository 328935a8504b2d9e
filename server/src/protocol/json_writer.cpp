// Compact JSON text written directly, escaped as the JSON library escapes.
#include "protocol/json_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "lsp/jsonrpc.hpp"

namespace korvel {

void JsonWriter::open(char bracket) {
  separate();
  out_ += bracket;
  comma_ = false;
}

void JsonWriter::close(char bracket) {
  out_ += bracket;
  comma_ = true;
}

void JsonWriter::separate() {
  if (comma_) out_ += ',';
}

void JsonWriter::key(std::string_view name) {
  separate();
  out_ += '"';
  out_ += name;
  out_ += "\":";
  comma_ = false;
}

void JsonWriter::value(std::uint32_t number) {
  separate();
  char digits[16];
  const auto written = std::to_chars(digits, digits + sizeof digits, number);
  out_.append(digits, written.ptr);
  comma_ = true;
}

void JsonWriter::value(std::string_view text) {
  separate();
  write_string(text);
  comma_ = true;
}

void JsonWriter::value(bool flag) {
  separate();
  out_ += flag ? "true" : "false";
  comma_ = true;
}

void JsonWriter::value(const Position& position) {
  begin_object();
  key("line");
  value(position.line);
  key("character");
  value(position.character);
  end_object();
}

// Ranges are most of an outline's text, so each is put together in place at the end of the text
// in one go: at most 101 bytes, with four numbers of up to ten digits.
void JsonWriter::value(const Range& range) {
  constexpr std::size_t kLongestRange = 101;
  separate();
  const std::size_t before = out_.size();
  out_.resize(before + kLongestRange);
  char* at = out_.data() + before;
  char* const last = out_.data() + out_.size();
  const auto put = [&](std::string_view text) { at = std::copy(text.begin(), text.end(), at); };
  const auto number = [&](std::uint32_t n) { at = std::to_chars(at, last, n).ptr; };
  put(R"({"start":{"line":)");
  number(range.start.line);
  put(R"(,"character":)");
  number(range.start.character);
  put(R"(},"end":{"line":)");
  number(range.end.line);
  put(R"(,"character":)");
  number(range.end.character);
  put("}}");
  out_.resize(static_cast<std::size_t>(at - out_.data()));
  comma_ = true;
}

void JsonWriter::write_string(std::string_view text) {
  // A stray byte is replaced as the connection's own writer replaces it.
  if (!is_valid_utf8(text)) {
    out_ +=
        OrderedJson(std::string(text)).dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
    return;
  }
  out_ += '"';
  const auto needs_escape = [](char c) {
    return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
  };
  // A formatted document is a megabyte with a line feed on every line: its text is searched for
  // the bytes that need an escape eight at a time, and the runs between them go in whole.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  // Whether a byte of the word is zero. A borrow may also mark a byte above a zero byte, which
  // only makes the word go through the byte by byte test below.
  const auto has_zero = [](std::uint64_t word) { return ((word - kOnes) & ~word & kHighs) != 0; };
  const auto word_needs_escape = [&](std::uint64_t word) {
    // A byte below 0x20 (bytes from 0x80 on never are: `~word` clears them), a quote or a
    // backslash.
    return ((word - kOnes * 0x20) & ~word & kHighs) != 0 || has_zero(word ^ (kOnes * '"')) ||
           has_zero(word ^ (kOnes * '\\'));
  };
  const std::size_t size = text.size();
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < size) {
    while (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      if (word_needs_escape(word)) break;
      i += 8;
    }
    const std::size_t stop = std::min(i + 8, size);
    for (; i < stop; ++i) {
      const char c = text[i];
      if (!needs_escape(c)) continue;
      out_.append(text.data() + run, i - run);
      run = i + 1;
      switch (c) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\b':
          out_ += "\\b";
          break;
        case '\f':
          out_ += "\\f";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\r':
          out_ += "\\r";
          break;
        case '\t':
          out_ += "\\t";
          break;
        default: {
          constexpr char kHex[] = "0123456789abcdef";
          out_ += "\\u00";
          out_ += kHex[static_cast<unsigned char>(c) >> 4];
          out_ += kHex[static_cast<unsigned char>(c) & 0xF];
        }
      }
    }
  }
  out_.append(text.data() + run, text.size() - run);
  out_ += '"';
}

}  // namespace korvel
