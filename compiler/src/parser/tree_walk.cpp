#include "tree_walk.hpp"

#include <algorithm>
#include <cstring>

#include "utf8.hpp"

namespace korvel::parser {

SourcePositions::SourcePositions(std::string_view text) : text_(text) {
  line_starts_.push_back(0);
  std::size_t from = 0;
  while (from < text.size()) {
    const void* found = std::memchr(text.data() + from, '\n', text.size() - from);
    if (found == nullptr) break;
    from = static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) + 1;
    line_starts_.push_back(from);
  }
}

SourcePositions::LineColumn SourcePositions::at(std::size_t offset) const {
  offset = std::min(offset, text_.size());
  const auto line_end = [&](std::size_t line) {
    return line + 1 < line_starts_.size() ? line_starts_[line + 1] : text_.size() + 1;
  };
  if (offset >= last_offset_) {
    // Lookups mostly move forward: step over whole lines, then count the rest of the line.
    if (offset >= line_end(last_line_)) {
      // A walk mostly moves on by a line or two: try the next few lines before a search over
      // the rest of the text. The last line ends past the text, so `line` stays a line.
      std::size_t line = last_line_ + 1;
      for (int step = 0; step < 4 && offset >= line_end(line); ++step) ++line;
      if (offset >= line_end(line)) {
        const auto next = std::upper_bound(line_starts_.begin() + static_cast<std::ptrdiff_t>(line),
                                           line_starts_.end(), offset);
        line = static_cast<std::size_t>(next - line_starts_.begin()) - 1;
      }
      last_line_ = line;
      last_offset_ = line_starts_[last_line_];
      last_column_ = 1;
    }
  } else if (offset >= line_starts_[last_line_]) {
    // Earlier on the same line: step back over the characters in between rather than count
    // again from the line's start, which would make out-of-order lookups on one long line
    // quadratic.
    last_column_ -= utf8::count_chars(text_, offset, last_offset_);
    last_offset_ = offset;
    return LineColumn{last_line_ + 1, last_column_};
  } else {
    const auto next = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
    last_line_ = static_cast<std::size_t>(next - line_starts_.begin()) - 1;
    last_offset_ = line_starts_[last_line_];
    last_column_ = 1;
  }
  last_column_ += utf8::count_chars(text_, last_offset_, offset);
  last_offset_ = offset;
  return LineColumn{last_line_ + 1, last_column_};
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

Result<Pair> expect_pair(const WalkContext& context, Pairs& pairs, GrammarRule expected,
                         std::string_view message) {
  if (pairs.empty()) {
    SchemaError error;
    error.message = std::string(message);
    error.line = 1;
    error.column = 1;
    return error;
  }
  Pair pair = pairs.next();
  if (pair.rule() != expected) return error_at_pair(context, pair, message);
  return pair;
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
