// Compact JSON text written directly, escaped as the JSON library escapes.
#include "protocol/json_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "lsp/jsonrpc.hpp"

namespace korvel {

JsonText JsonWriter::take() {
  JsonText text;
  text.pieces = std::move(pieces_);
  pieces_.clear();
  piece_ = nullptr;
  written_ = 0;
  comma_ = false;
  return text;
}

void JsonWriter::begin_piece(std::size_t bytes) {
  if (piece_ != nullptr) written_ += piece_->size();
  std::string& piece = pieces_.emplace_back();
  piece.reserve(std::max(bytes, std::clamp(written_, kFirstPiece, kLargestPiece)));
  piece_ = &piece;
}

void JsonWriter::append(std::string_view text) {
  while (!text.empty()) {
    std::string& piece = room(1);
    const std::size_t taken = std::min(text.size(), piece.capacity() - piece.size());
    piece.append(text.data(), taken);
    text.remove_prefix(taken);
  }
}

void JsonWriter::open(char bracket) {
  std::string& piece = room(2);
  if (comma_) piece += ',';
  piece += bracket;
  comma_ = false;
}

void JsonWriter::close(char bracket) {
  room(1) += bracket;
  comma_ = true;
}

void JsonWriter::separate() {
  if (comma_) room(1) += ',';
}

void JsonWriter::key(std::string_view name) {
  std::string& piece = room(name.size() + 4);
  if (comma_) piece += ',';
  piece += '"';
  piece += name;
  piece += "\":";
  comma_ = false;
}

void JsonWriter::value(std::uint32_t number) {
  std::string& piece = room(11);
  if (comma_) piece += ',';
  char digits[16];
  const auto written = std::to_chars(digits, digits + sizeof digits, number);
  piece.append(digits, written.ptr);
  comma_ = true;
}

void JsonWriter::value(std::string_view text) {
  separate();
  write_string(text);
  comma_ = true;
}

void JsonWriter::value(bool flag) {
  std::string& piece = room(6);
  if (comma_) piece += ',';
  piece += flag ? "true" : "false";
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
// in one go: at most 101 bytes, with four numbers of up to ten digits, and a comma before it.
void JsonWriter::value(const Range& range) {
  constexpr std::size_t kLongestRange = 101;
  std::string& piece = room(kLongestRange + 1);
  if (comma_) piece += ',';
  const std::size_t before = piece.size();
  piece.resize(before + kLongestRange);
  char* at = piece.data() + before;
  char* const last = piece.data() + piece.size();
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
  piece.resize(static_cast<std::size_t>(at - piece.data()));
  comma_ = true;
}

void JsonWriter::write_string(std::string_view text) {
  // A stray byte is replaced as the connection's own writer replaces it.
  if (!is_valid_utf8(text)) {
    append(
        OrderedJson(std::string(text)).dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
    return;
  }
  room(1) += '"';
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
      append(text.substr(run, i - run));
      run = i + 1;
      switch (c) {
        case '"':
          append("\\\"");
          break;
        case '\\':
          append("\\\\");
          break;
        case '\b':
          append("\\b");
          break;
        case '\f':
          append("\\f");
          break;
        case '\n':
          append("\\n");
          break;
        case '\r':
          append("\\r");
          break;
        case '\t':
          append("\\t");
          break;
        default: {
          constexpr char kHex[] = "0123456789abcdef";
          const char escape[] = {'\\',
                                 'u',
                                 '0',
                                 '0',
                                 kHex[static_cast<unsigned char>(c) >> 4],
                                 kHex[static_cast<unsigned char>(c) & 0xF]};
          append(std::string_view(escape, sizeof escape));
        }
      }
    }
  }
  append(text.substr(run));
  room(1) += '"';
}

}  // namespace korvel
