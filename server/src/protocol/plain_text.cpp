// The snippet reader follows the protocol's snippet grammar only as far as the text goes: what
// does not form a tab stop, placeholder or choice is copied as text, so no input is refused and
// nothing is read twice.
#include "protocol/plain_text.hpp"

#include <utility>

namespace korvel {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::size_t skip_digits(std::string_view text, std::size_t at) {
  while (at < text.size() && is_digit(text[at])) ++at;
  return at;
}

// The characters a backslash escapes in snippet text; inside a choice also `,` and `|`.
bool is_text_escape(char c) {
  return c == '$' || c == '}' || c == '\\';
}

bool is_choice_escape(char c) {
  return is_text_escape(c) || c == ',' || c == '|';
}

// Reads the options of a choice from `at` (just after its opening `|`) to its closing `|}`,
// copying the first option; returns where the text after the choice starts.
std::size_t copy_first_choice(std::string_view snippet, std::size_t at, std::string& plain) {
  bool first = true;
  while (at < snippet.size()) {
    const char c = snippet[at];
    if (c == '\\' && at + 1 < snippet.size() && is_choice_escape(snippet[at + 1])) {
      if (first) plain += snippet[at + 1];
      at += 2;
      continue;
    }
    if (c == '|' && at + 1 < snippet.size() && snippet[at + 1] == '}') return at + 2;
    if (c == ',') {
      first = false;
    } else if (first) {
      plain += c;
    }
    ++at;
  }
  return at;
}

}  // namespace

std::string snippet_plain_text(std::string_view snippet) {
  std::string plain;
  plain.reserve(snippet.size());
  // Placeholders opened and not yet closed: the next `}` closes the innermost.
  std::size_t open_placeholders = 0;
  std::size_t at = 0;
  while (at < snippet.size()) {
    const char c = snippet[at];
    if (c == '\\' && at + 1 < snippet.size() && is_text_escape(snippet[at + 1])) {
      plain += snippet[at + 1];
      at += 2;
      continue;
    }
    if (c == '}' && open_placeholders > 0) {
      --open_placeholders;
      ++at;
      continue;
    }
    if (c == '$' && at + 1 < snippet.size() && is_digit(snippet[at + 1])) {
      at = skip_digits(snippet, at + 1);  // `$1`
      continue;
    }
    if (c == '$' && at + 2 < snippet.size() && snippet[at + 1] == '{' &&
        is_digit(snippet[at + 2])) {
      const std::size_t after = skip_digits(snippet, at + 2);
      const char next = after < snippet.size() ? snippet[after] : '\0';
      if (next == '}') {  // `${1}`
        at = after + 1;
        continue;
      }
      if (next == ':') {  // `${1:` and the default text
        ++open_placeholders;
        at = after + 1;
        continue;
      }
      if (next == '|') {  // `${1|a,b|}`
        at = copy_first_choice(snippet, after + 1, plain);
        continue;
      }
    }
    plain += c;
    ++at;
  }
  return plain;
}

std::string markdown_plain_text(std::string_view markdown) {
  std::string plain;
  plain.reserve(markdown.size());
  bool in_fence = false;
  bool first_line = true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = markdown.find('\n', start);
    const std::string_view line = markdown.substr(start, end - start);
    if (line.starts_with("```")) {
      in_fence = !in_fence;
    } else {
      if (!first_line) plain += '\n';
      first_line = false;
      if (in_fence) {
        plain += line;  // code stands as written
      } else {
        for (std::size_t i = 0; i < line.size(); ++i) {
          if (line[i] == '`') continue;
          if (line[i] == '*' && i + 1 < line.size() && line[i + 1] == '*') {
            ++i;
            continue;
          }
          plain += line[i];
        }
      }
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return plain;
}

MarkupContent in_kind(MarkupContent content, MarkupKind kind) {
  if (kind == MarkupKind::PlainText && content.kind == MarkupKind::Markdown) {
    return MarkupContent{markdown_plain_text(content.value), MarkupKind::PlainText};
  }
  return content;
}

}  // namespace korvel
