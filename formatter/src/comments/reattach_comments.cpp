// Putting the source comments back into the formatted text. The printers drop comments; each
// one is anchored by the number of tokens before it and placed at the same point of the
// formatted token stream, at the end of a line or on a line of its own.
#include <algorithm>
#include <array>

#include "../render.hpp"

namespace korvel::format {
namespace {

// Byte classes of the scan, looked up in one table: every byte of the source and of the
// formatted text passes through here, and one lookup and one switch replace a chain of tests.
enum ByteClass : unsigned char {
  kOther = 0,  // a token of its own: punctuation and every byte beyond ASCII
  kSpace,      // space, tab and carriage return: no token
  kSeparator,  // ',', ':' and '=': code, but no token
  kQuote,      // opens a string
  kHash,       // opens a comment
  kSlash,      // opens a comment when doubled
  kWordStart,  // letters, digits, '_' and '-'
};

constexpr std::array<unsigned char, 256> kByteClasses = [] {
  std::array<unsigned char, 256> classes{};
  for (unsigned char c = 'a'; c <= 'z'; ++c) classes[c] = kWordStart;
  for (unsigned char c = 'A'; c <= 'Z'; ++c) classes[c] = kWordStart;
  for (unsigned char c = '0'; c <= '9'; ++c) classes[c] = kWordStart;
  classes['_'] = kWordStart;
  classes['-'] = kWordStart;
  classes[' '] = kSpace;
  classes['\t'] = kSpace;
  classes['\r'] = kSpace;
  classes[','] = kSeparator;
  classes[':'] = kSeparator;
  classes['='] = kSeparator;
  classes['"'] = kQuote;
  classes['#'] = kHash;
  classes['/'] = kSlash;
  return classes;
}();

// A word goes on with the bytes that start one and with '.'.
constexpr std::array<bool, 256> kContinuesWord = [] {
  std::array<bool, 256> continues{};
  for (std::size_t c = 0; c < 256; ++c) continues[c] = kByteClasses[c] == kWordStart;
  continues['.'] = true;
  return continues;
}();

// Moves `i` past the closing quote of a string whose content starts at `i`; false when the line
// ends first.
bool skip_string(std::string_view line, std::size_t& i) {
  while (i < line.size()) {
    if (line[i] == '\\') {
      i += 2;
    } else if (line[i++] == '"') {
      return true;
    }
  }
  return false;
}

// Calls `on_line` with each line of the source for the comment scan, without keeping a list of
// them. Besides "\n", a "\r" ends a line here: the grammar ends a comment there, and what follows
// it on the same line is code.
template <class OnLine>
void for_each_source_line(std::string_view text, OnLine&& on_line) {
  // Most texts hold no carriage return at all: one search of the whole text then spares a
  // search of every line.
  const bool has_carriage_return = text.find('\r') != std::string_view::npos;
  std::size_t start = 0;
  while (start < text.size()) {
    // Line feeds are found by the library's fast search; a carriage return is rare, so the
    // stretch up to the feed is searched for one only once.
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::size_t at = start;
    while (has_carriage_return) {
      const std::size_t cr = text.substr(at, end - at).find('\r');
      if (cr == std::string_view::npos) break;
      on_line(text.substr(at, cr));
      at += cr + 1;
    }
    if (end == text.size()) {
      if (at < text.size()) on_line(text.substr(at));
      break;
    }
    on_line(text.substr(at, end - at));
    start = end + 1;
  }
}

std::string_view leading_white_space(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return line.substr(0, i);
}

struct SourceComment {
  std::string_view text;
  std::size_t token_index = 0;
  bool trailing = false;
};

}  // namespace

CommentLineScan scan_comment_line(std::string_view line, bool& in_string) {
  // The count and the flag are kept in locals and stored once at the end, and words and spaces,
  // nearly every byte, are told apart by tests before the rarer classes: a jump through a table
  // for every token cost more than the rest of the scan.
  std::size_t tokens = 0;
  bool code_before = false;
  std::optional<std::string_view> comment;
  std::size_t i = 0;
  const std::size_t size = line.size();
  const auto result = [&] {
    CommentLineScan scan;
    scan.token_count = tokens;
    scan.comment = comment;
    scan.code_before = code_before;
    return scan;
  };
  if (in_string) {
    // The rest of a string opened on an earlier line: its token was counted there.
    code_before = true;
    if (!skip_string(line, i)) return result();
    in_string = false;
  }
  while (i < size) {
    const unsigned char byte_class = kByteClasses[static_cast<unsigned char>(line[i])];
    if (byte_class == kWordStart) {
      ++tokens;
      code_before = true;
      ++i;
      while (i < size && kContinuesWord[static_cast<unsigned char>(line[i])]) ++i;
      continue;
    }
    if (byte_class == kSpace) {
      // Runs of spaces are common (indents and the padding of columns): passed in one loop.
      ++i;
      while (i < size && line[i] == ' ') ++i;
      continue;
    }
    switch (byte_class) {
      case kQuote:
        ++tokens;
        code_before = true;
        ++i;
        if (!skip_string(line, i)) {
          in_string = true;
          return result();
        }
        break;
      case kSlash:
        if (i + 1 < size && line[i + 1] == '/') {
          comment = trim_white_space_end(line.substr(i));
          return result();
        }
        ++tokens;
        code_before = true;
        ++i;
        break;
      case kHash:
        comment = trim_white_space_end(line.substr(i));
        return result();
      case kSeparator:
        code_before = true;
        ++i;
        break;
      default:
        ++tokens;
        code_before = true;
        ++i;
        break;
    }
  }
  return result();
}

std::string reattach_comments(std::string_view source, std::string formatted_text) {
  std::vector<SourceComment> comments;
  std::size_t running = 0;
  bool in_string = false;
  for_each_source_line(source, [&](std::string_view line) {
    const CommentLineScan scan = scan_comment_line(line, in_string);
    running += scan.token_count;
    if (scan.comment) comments.push_back({*scan.comment, running, scan.code_before});
  });
  if (comments.empty()) return formatted_text;
  const std::string_view formatted = formatted_text;

  // Where each comment goes: before line `line` of the formatted text (leading) or at its end
  // (trailing), the lines being what "\n" separates. A leading comment goes before the line
  // where the token after it starts; a trailing one after the line where the token before it
  // starts, or, when that line ends inside a string, after the first line that does not (or the
  // last line). Line `n`, past the last line, holds what follows the last token.
  struct Placement {
    std::size_t line = 0;
    std::size_t start = 0;  // the offsets of the line in the formatted text
    std::size_t end = 0;
    bool trailing = false;
    std::string_view text;
  };
  std::vector<Placement> placements(comments.size());
  // The token each comment is placed by, in token order: the formatted text is then read once,
  // line by line, and each comment placed when its token's line comes, without a table of the
  // lines. A comment's token is not always after the previous one's (a trailing comment looks
  // one token back), hence the sort.
  struct Query {
    std::size_t token = 0;
    std::size_t comment = 0;
  };
  std::vector<Query> queries(comments.size());
  std::size_t comment_bytes = 0;
  for (std::size_t c = 0; c < comments.size(); ++c) {
    const SourceComment& comment = comments[c];
    placements[c].trailing = comment.trailing && comment.token_index >= 1;
    placements[c].text = comment.text;
    queries[c] = {placements[c].trailing ? comment.token_index - 1 : comment.token_index, c};
    comment_bytes += comment.text.size();
  }
  std::stable_sort(queries.begin(), queries.end(),
                   [](const Query& a, const Query& b) { return a.token < b.token; });

  std::size_t next_query = 0;
  std::vector<std::size_t> pending;  // trailing comments whose line ends inside a string
  std::size_t line = 0;
  std::size_t line_start = 0;
  std::size_t line_end = 0;
  std::size_t tokens = 0;
  const auto place = [&](std::size_t c) {
    placements[c].line = line;
    placements[c].start = line_start;
    placements[c].end = line_end;
  };
  in_string = false;
  // The scan ends with the last line that places a comment.
  for (std::size_t at = 0;
       at < formatted.size() && (next_query < queries.size() || !pending.empty()); ++line) {
    line_start = at;
    line_end = std::min(formatted.find('\n', at), formatted.size());
    tokens += scan_comment_line(formatted.substr(line_start, line_end - line_start), in_string)
                  .token_count;
    for (; next_query < queries.size() && queries[next_query].token < tokens; ++next_query) {
      const std::size_t c = queries[next_query].comment;
      if (placements[c].trailing) {
        pending.push_back(c);
      } else {
        place(c);
      }
    }
    if (!in_string) {
      for (const std::size_t c : pending) place(c);
      pending.clear();
    }
    at = line_end + 1;
  }
  // What is left lies past the last token: leading comments after the last line, trailing ones
  // at its end (the scan went to the end of the text, so `line` is the number of lines).
  const std::size_t lines = line;
  if (lines > 0) line = lines - 1;  // `line_start` and `line_end` are still the last line's
  for (const std::size_t c : pending) place(c);
  for (; next_query < queries.size(); ++next_query) {
    const std::size_t c = queries[next_query].comment;
    if (placements[c].trailing) {
      place(c);
    } else {
      placements[c].line = lines;
    }
  }
  // In line order, the leading comments of a line before its trailing ones, each kind in source
  // order.
  std::stable_sort(placements.begin(), placements.end(),
                   [](const Placement& a, const Placement& b) {
                     return a.line != b.line ? a.line < b.line : !a.trailing && b.trailing;
                   });

  std::string out;
  if (formatted.empty()) {
    // No line to place them by: the comments on lines of their own.
    for (std::size_t p = 0; p < placements.size(); ++p) {
      if (p > 0) out += '\n';
      out += placements[p].text;
    }
    return out;
  }
  // The formatted text goes in whole between the points where comments are inserted. A leading
  // comment takes a line of its own before its line, with that line's indent; one after the
  // last line starts a line after it, before the final line break if there is one.
  out.reserve(formatted.size() + comment_bytes + placements.size() * 8);
  const std::size_t text_end = formatted.back() == '\n' ? formatted.size() - 1 : formatted.size();
  std::size_t copied = 0;
  const auto copy_to = [&](std::size_t point) {
    out.append(formatted, copied, point - copied);
    copied = point;
  };
  for (const Placement& placement : placements) {
    if (placement.line == lines) {
      copy_to(text_end);
      out += '\n';
      out += placement.text;
    } else if (placement.trailing) {
      copy_to(placement.end);
      out += "  ";
      out += placement.text;
    } else {
      copy_to(placement.start);
      out +=
          leading_white_space(formatted.substr(placement.start, placement.end - placement.start));
      out += placement.text;
      out += '\n';
    }
  }
  copy_to(formatted.size());
  return out;
}

}  // namespace korvel::format
