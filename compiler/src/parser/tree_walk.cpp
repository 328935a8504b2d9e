// The helpers shared by the steps of the walk from pairs to the syntax tree: positions, spans,
// errors at pairs and the unquoting of string literals.
#include "tree_walk.hpp"

#include <algorithm>
#include <cstring>

#include "utf8.hpp"

namespace korvel::parser {

SourcePositions::LineColumn SourcePositions::at(std::size_t offset) const {
  offset = std::min(offset, text_.size());
  const char* const data = text_.data();
  if (offset >= last_offset_) {
    // Forward: count the line ends passed over; the column restarts after the last of them.
    std::size_t from = last_offset_;
    while (from < offset) {
      const void* found = std::memchr(data + from, '\n', offset - from);
      if (found == nullptr) break;
      from = static_cast<std::size_t>(static_cast<const char*>(found) - data) + 1;
      ++last_line_;
      last_line_start_ = from;
      last_column_ = 1;
    }
    last_column_ += utf8::count_chars(text_, std::max(last_offset_, last_line_start_), offset);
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
  return LineColumn{last_line_, last_column_};
}

void set_span(Span& span, const WalkContext& context, const Pair& pair) {
  const SourcePositions::LineColumn position = context.positions.at(pair.start());
  // A span is set on a fresh record, whose file is mostly already the right one (empty for a
  // text without a file), so the name is copied only when it differs.
  if (span.file != context.file) span.file.assign(context.file);
  span.line = position.line;
  span.column = position.column;
}

Span span_of_pair(const WalkContext& context, const Pair& pair) {
  const SourcePositions::LineColumn position = context.positions.at(pair.start());
  return Span{std::string(context.file), position.line, position.column};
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

std::string unquote_string(std::string_view literal) {
  if (literal.size() >= 2 && literal.front() == '"' && literal.back() == '"') {
    literal = literal.substr(1, literal.size() - 2);
  }
  std::string out;
  out.reserve(literal.size());
  std::size_t i = 0;
  while (i < literal.size()) {
    const std::size_t backslash = literal.find('\\', i);
    if (backslash == std::string_view::npos) {
      out.append(literal.substr(i));
      break;
    }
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
  }
  return out;
}

}  // namespace korvel::parser
