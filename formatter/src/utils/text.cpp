// Text helpers shared by the printers: indentation, padding, escapes and lines.
#include <algorithm>

#include "../render.hpp"

namespace korvel::format {

// With tabs the size plays no part; otherwise it is clamped, so 0 gives one space and any larger
// size, however huge, gives kMaxIndentSize spaces.
std::string indent_unit(const FormatOptions& options) {
  if (options.use_tabs) return "\t";
  return std::string(std::clamp<std::size_t>(options.indent_size, 1, kMaxIndentSize), ' ');
}

// Depth 0 gives an empty string.
std::string indent(const FormatOptions& options, std::size_t depth) {
  const std::string unit = indent_unit(options);
  std::string out;
  out.reserve(unit.size() * depth);
  for (std::size_t i = 0; i < depth; ++i) out += unit;
  return out;
}

// Byte by byte: bytes of multi-byte UTF-8 characters never equal the five escaped ASCII bytes, so
// they pass unchanged, as do the other control bytes.
void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
}

std::string escape_string(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

std::string_view trim_white_space_end(std::string_view text) {
  // The Unicode white space characters beyond ASCII, written in UTF-8.
  static constexpr std::string_view kSpaces[] = {"\u0085", "\u00A0", "\u1680", "\u2000", "\u2001",
                                                 "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
                                                 "\u2007", "\u2008", "\u2009", "\u200A", "\u2028",
                                                 "\u2029", "\u202F", "\u205F", "\u3000"};
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text.back());
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      text.remove_suffix(1);
      continue;
    }
    bool matched = false;
    for (std::string_view space : kSpaces) {
      if (text.ends_with(space)) {
        text.remove_suffix(space.size());
        matched = true;
        break;
      }
    }
    if (!matched) break;
  }
  return text;
}

// "a\r\n\nb" gives "a", "" and "b"; an empty text gives no lines.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // A "\r" is dropped only before a "\n": a lone "\r" stays inside its line, and a last line
    // without a break keeps its "\r".
    if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = next;
  }
  return lines;
}

}  // namespace korvel::format
