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
  std::size_t start = 0;
  while (start < text.size()) {
    // Line feeds are found by the library's fast search; a carriage return is rare, so the
    // stretch up to the feed is searched for one only once.
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::size_t at = start;
    for (;;) {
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

// The lines of the formatted text exactly as written, each without its "\n". A "\r" is kept:
// the printers write one only inside an import path, where it belongs to the path.
std::vector<std::string_view> output_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(text.size() / 32);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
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
  CommentLineScan scan;
  std::size_t i = 0;
  const std::size_t size = line.size();
  if (in_string) {
    // The rest of a string opened on an earlier line: its token was counted there.
    scan.code_before = true;
    if (!skip_string(line, i)) return scan;
    in_string = false;
  }
  while (i < size) {
    switch (kByteClasses[static_cast<unsigned char>(line[i])]) {
      case kSpace:
        // Runs of spaces are common (indents and the padding of columns): passed in one loop.
        ++i;
        while (i < size && line[i] == ' ') ++i;
        break;
      case kWordStart:
        ++scan.token_count;
        scan.code_before = true;
        ++i;
        while (i < size && kContinuesWord[static_cast<unsigned char>(line[i])]) ++i;
        break;
      case kQuote:
        ++scan.token_count;
        scan.code_before = true;
        ++i;
        if (!skip_string(line, i)) {
          in_string = true;
          return scan;
        }
        break;
      case kSlash:
        if (i + 1 < size && line[i + 1] == '/') {
          scan.comment = trim_white_space_end(line.substr(i));
          return scan;
        }
        ++scan.token_count;
        scan.code_before = true;
        ++i;
        break;
      case kHash:
        scan.comment = trim_white_space_end(line.substr(i));
        return scan;
      case kSeparator:
        scan.code_before = true;
        ++i;
        break;
      default:
        ++scan.token_count;
        scan.code_before = true;
        ++i;
        break;
    }
  }
  return scan;
}

std::string reattach_comments(std::string_view source, std::string_view formatted) {
  std::vector<SourceComment> comments;
  std::size_t running = 0;
  bool in_string = false;
  for_each_source_line(source, [&](std::string_view line) {
    const CommentLineScan scan = scan_comment_line(line, in_string);
    running += scan.token_count;
    if (scan.comment) comments.push_back({*scan.comment, running, scan.code_before});
  });
  if (comments.empty()) return std::string(formatted);

  // For each line of the formatted text, the number of tokens up to its end, and whether it
  // ends inside a string. A token's lines follow from these: counts per line rather than two
  // lines per token keep this pass to a few stores per line.
  const std::vector<std::string_view> lines = output_lines(formatted);
  const std::size_t n = lines.size();
  std::vector<std::size_t> tokens_through(n);
  std::vector<bool> ends_in_string(n, false);
  in_string = false;
  std::size_t total = 0;
  for (std::size_t l = 0; l < n; ++l) {
    total += scan_comment_line(lines[l], in_string).token_count;
    tokens_through[l] = total;
    ends_in_string[l] = in_string;
  }
  // A string that a line leaves open goes on until the first line that does not end inside it
  // (or the last line).
  const auto outside_string = [&](std::size_t line) {
    while (line + 1 < n && ends_in_string[line]) ++line;
    return line;
  };
  // The line where token `t` (< total) starts.
  const auto token_start = [&](std::size_t t) {
    return static_cast<std::size_t>(
        std::upper_bound(tokens_through.begin(), tokens_through.end(), t) - tokens_through.begin());
  };
  // The line where token `t` (< total) ends: its start line, unless it is the string that its
  // line leaves open, which ends where that string does.
  const auto token_end = [&](std::size_t t) {
    const std::size_t line = token_start(t);
    return t + 1 == tokens_through[line] ? outside_string(line) : line;
  };

  // Where each comment goes: before line `line` (leading) or at its end (trailing). Sorted by
  // line, the leading ones of a line before its trailing ones, each kind in source order; line
  // `n` holds what follows the last line.
  struct Placement {
    std::size_t line = 0;
    bool trailing = false;
    std::string_view text;
  };
  std::vector<Placement> placements;
  placements.reserve(comments.size());
  for (const SourceComment& comment : comments) {
    if (comment.trailing && comment.token_index >= 1) {
      const std::size_t key = comment.token_index - 1 < total ? token_end(comment.token_index - 1)
                                                              : (n == 0 ? 0 : n - 1);
      placements.push_back({outside_string(key), true, comment.text});
    } else {
      const std::size_t key = comment.token_index < total ? token_start(comment.token_index) : n;
      placements.push_back({key, false, comment.text});
    }
  }
  std::stable_sort(placements.begin(), placements.end(),
                   [](const Placement& a, const Placement& b) {
                     return a.line != b.line ? a.line < b.line : !a.trailing && b.trailing;
                   });

  // The lines are joined by line breaks and end with one when the formatted text does. With no
  // final line break, comments at the end still go on lines of their own, after a break, so
  // that they do not run on from the last line's code.
  std::string out;
  out.reserve(formatted.size() + source.size() / 4);
  bool first = true;
  const auto start_line = [&] {
    if (!first) out += '\n';
    first = false;
  };
  std::size_t next = 0;
  const auto placed = [&](std::size_t line, bool trailing) {
    return next < placements.size() && placements[next].line == line &&
           placements[next].trailing == trailing;
  };
  for (std::size_t i = 0; i <= n; ++i) {
    for (; placed(i, false); ++next) {
      start_line();
      if (i < n) out += leading_white_space(lines[i]);
      out += placements[next].text;
    }
    if (i == n) break;
    start_line();
    out += lines[i];
    for (; placed(i, true); ++next) {
      out += "  ";
      out += placements[next].text;
    }
  }
  if (n == 0) {
    for (; placed(0, true); ++next) {
      start_line();
      out += placements[next].text;
    }
  }
  if (!formatted.empty() && formatted.back() == '\n') out += '\n';
  return out;
}

}  // namespace korvel::format
