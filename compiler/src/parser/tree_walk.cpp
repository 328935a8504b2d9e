// The helpers shared by the steps of the walk from pairs to the syntax tree: positions, spans,
// errors at pairs and the unquoting of string literals.
#include "tree_walk.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "utf8.hpp"

namespace korvel::parser {

SourcePositions::LineColumn SourcePositions::at(std::size_t offset) const {
  LineColumn position{};
  locate(offset, position.line, position.column);
  return position;
}

void SourcePositions::locate(std::size_t offset, std::uint64_t& line,
                             std::uint64_t& column_out) const {
  offset = std::min(offset, text_.size());
  const char* const data = text_.data();
  if (offset >= last_offset_) {
    // Forward, the usual case: the walk asks for each record's start a few dozen bytes after
    // the last one. One pass steps over the bytes in between, sixteen at a time where none is
    // a line end or a byte of a multi-byte character, so a step of plain ASCII costs a few
    // instructions instead of a search for line ends followed by a count of characters.
    std::size_t at = last_offset_;
    std::uint64_t column = last_column_;
    // Past the character at `at`: a line feed starts the next line.
    const auto step = [&] {
      if (data[at] == '\n') {
        ++at;
        ++last_line_;
        last_line_start_ = at;
        column = 1;
      } else {
        at += static_cast<unsigned char>(data[at]) < 0x80 ? 1 : utf8::char_length(text_, at);
        ++column;
      }
    };
#if defined(__SSE2__)
    // A block is read only while sixteen bytes of the text remain; bytes past `offset` are
    // masked off.
    while (at < offset && text_.size() - at >= 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      const std::size_t bytes = std::min<std::size_t>(offset - at, 16);
      const unsigned wanted = bytes == 16 ? 0xFFFFu : (1u << bytes) - 1;
      const unsigned special =
          (static_cast<unsigned>(_mm_movemask_epi8(block)) |
           static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('\n'))))) &
          wanted;
      if (special == 0) {
        at += bytes;
        column += bytes;
        continue;
      }
      const auto plain = static_cast<std::size_t>(__builtin_ctz(special));
      at += plain;
      column += plain;
      step();
    }
#endif
    while (at < offset) step();
    last_column_ = column;
  } else if (offset >= last_line_start_) {
    // Earlier on the same line: step back over the characters in between rather than count
    // again from the line's start, which would make out-of-order lookups on one long line
    // quadratic.
    last_column_ -= utf8::count_chars(text_, offset, last_offset_);
  } else {
    // Back to an earlier line: count the line ends stepped back over, then the characters
    // from the start of the line reached.
    std::size_t line_start = last_line_start_;  // text_[line_start - 1] is a line end
    while (line_start > offset) {
      --last_line_;
      --line_start;
      while (line_start > 0 && data[line_start - 1] != '\n') --line_start;
    }
    last_line_start_ = line_start;
    last_column_ = utf8::count_chars(text_, line_start, offset) + 1;
  }
  last_offset_ = offset;
  line = last_line_;
  column_out = last_column_;
}

WalkContext with_owned_storage(const WalkContext& context, Schema& schema) {
  const std::string& name =
      *schema.file_names.emplace_back(std::make_shared<const std::string>(context.file));
  // The lists of a schema's models take about 7 bytes per byte of its text: the first block of
  // a small schema holds them all, a large one fills blocks of the largest size.
  TreeArena& arena =
      *schema.arenas.emplace_back(std::make_shared<TreeArena>(context.text.size() * 8));
  return WalkContext{context.text, name, context.positions, &arena};
}

void set_span(Span& span, const WalkContext& context, const Pair& pair) {
  set_span_at(span, context, pair.start());
}

void set_span_at(Span& span, const WalkContext& context, std::size_t offset) {
  span.file = context.file;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  context.positions.locate(offset, line, column);
  span.line = span_number(line);
  span.column = span_number(column);
}

Span span_of_pair(const WalkContext& context, const Pair& pair) {
  const SourcePositions::LineColumn position = context.positions.at(pair.start());
  return Span{context.file, span_number(position.line), span_number(position.column)};
}

SchemaError error_at_pair(const WalkContext& context, const Pair& pair, std::string_view message) {
  const SourcePositions::LineColumn position = context.positions.at(pair.start());
  SchemaError error;
  error.message = std::string(message);
  error.line = position.line;
  error.column = position.column;
  return error;
}

SchemaError unexpected_pair(const WalkContext& context, const Pairs& pairs,
                            std::string_view message) {
  if (pairs.empty()) {
    SchemaError error;
    error.message = std::string(message);
    error.line = 1;
    error.column = 1;
    return error;
  }
  return error_at_pair(context, pairs.peek(), message);
}

void unquote_into(std::string& out, std::string_view literal) {
  if (literal.size() >= 2 && literal.front() == '"' && literal.back() == '"') {
    literal = literal.substr(1, literal.size() - 2);
  }
  std::size_t i = 0;
  std::size_t backslash = literal.find('\\');
  if (backslash == std::string_view::npos) {
    // Most strings hold no escape: one copy, of exactly their length. An append that outgrows
    // the small-string buffer would allocate twice the room; a string built from the text
    // allocates what it needs.
    if (literal.size() <= out.capacity() - out.size()) {
      out.append(literal.data(), literal.size());
    } else if (out.empty()) {
      out = std::string(literal);
    } else {
      out.append(literal.data(), literal.size());
    }
    return;
  }
  out.reserve(literal.size());
  while (true) {
    out.append(literal.substr(i, backslash - i));
    if (backslash + 1 == literal.size()) {
      out += '\\';  // a trailing backslash stays
      break;
    }
    const char escaped = literal[backslash + 1];
    switch (escaped) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      default:
        out += escaped;
        break;  // the backslash is dropped; the character stays
    }
    i = backslash + 2;
    backslash = literal.find('\\', i);
    if (backslash == std::string_view::npos) {
      out.append(literal.substr(std::min(i, literal.size())));
      break;
    }
  }
}

TreeText unquote_kept(TreeArena& arena, std::string_view literal) {
  if (literal.size() >= 2 && literal.front() == '"' && literal.back() == '"' &&
      literal.find('\\') == std::string_view::npos) {
    return TreeText(arena, literal.substr(1, literal.size() - 2));
  }
  std::string out;
  unquote_into(out, literal);
  return TreeText(arena, out);
}

std::string unquote_string(std::string_view literal) {
  std::string out;
  unquote_into(out, literal);
  return out;
}

}  // namespace korvel::parser
