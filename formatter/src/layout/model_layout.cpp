// Where the author separated the fields of a model by blank lines: the syntax tree keeps no
// blank lines, so the source lines are read once more.
#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

#include "../render.hpp"

namespace korvel::format {
namespace {

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The second word of a line whose first two words are "model" and a name, or nothing.
std::optional<std::string_view> model_header_name(std::string_view line) {
  std::string_view words[2];
  std::size_t found = 0;
  std::size_t i = 0;
  while (found < 2 && i < line.size()) {
    if (!is_word_byte(line[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < line.size() && is_word_byte(line[i])) ++i;
    words[found++] = line.substr(start, i - start);
    if (found == 1 && words[0] != "model") return std::nullopt;
  }
  if (found < 2) return std::nullopt;
  return words[1];
}

// White space of any kind: ASCII, and the Unicode spaces written in UTF-8.
bool is_blank(std::string_view line) {
  return trim_white_space_end(line).empty();
}

// What a line of a model's body holds at its start.
struct BodyLine {
  bool in_string = false;  // the line continues a string of an earlier line
  bool nested = false;     // the line continues an attribute's parentheses or brackets
};

struct Body {
  std::size_t first = 0;        // the first line after the one with the opening brace
  std::size_t end = 0;          // the line with the closing brace
  std::vector<BodyLine> lines;  // indexed from `first`
};

// Calls `on_code` with each brace, parenthesis and bracket of a line that stands outside strings
// and comments. `in_string` says whether the line begins inside a string and is left telling
// whether the next line does. Inside a string a backslash escapes the next character; a comment
// runs from "#" or "//" to the end of the line or to a carriage return, after which code goes on.
//
// Every line of the text passes through here, most of its bytes being none of these: a table
// tells the bytes that matter, and the others are passed over without further tests.
constexpr std::array<bool, 256> kCodeBytes = [] {
  std::array<bool, 256> bytes{};
  for (const unsigned char c : std::string_view("\"\\#/{}()[]")) bytes[c] = true;
  return bytes;
}();

template <class OnCode>
void scan_code(std::string_view line, bool& in_string, OnCode&& on_code) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (!kCodeBytes[static_cast<unsigned char>(c)]) continue;
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '#' || (c == '/' && i + 1 < line.size() && line[i + 1] == '/')) {
      i = line.find('\r', i);
      if (i == std::string_view::npos) return;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '}' || c == '(' || c == ')' || c == '[' || c == ']') {
      on_code(c);
    }
  }
}

// Counts braces from the header line on, outside strings and comments. A string may span lines;
// the state of strings and of parentheses and brackets is kept from line to line, so that the
// continuation lines of a long string or of a broken attribute are never taken for fields.
std::optional<Body> find_body(const std::vector<std::string_view>& lines, std::size_t header) {
  bool in_string = false;
  bool opened = false;
  long depth = 0;
  long nesting = 0;
  Body body;
  for (std::size_t l = header; l < lines.size(); ++l) {
    if (opened) body.lines.push_back({in_string, nesting > 0});
    bool closed = false;
    scan_code(lines[l], in_string, [&](char c) {
      if (closed) return;
      if (c == '(' || c == '[') {
        ++nesting;
      } else if (c == ')' || c == ']') {
        if (nesting > 0) --nesting;
      } else if (c == '{') {
        if (!opened) {
          opened = true;
          body.first = l + 1;
        }
        ++depth;
      } else if (c == '}' && opened && --depth == 0) {
        closed = true;
      }
    });
    if (closed) {
      body.end = std::max(l, body.first);
      body.lines.resize(body.end - body.first);
      return body;
    }
  }
  return std::nullopt;
}

std::string_view leading_word(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_word_byte(text[i])) ++i;
  return text.substr(0, i);
}

std::vector<bool> field_flags(const ModelBlock& model, const std::vector<std::string_view>& lines,
                              const Body& body) {
  // The body lines that may hold a field, by their leading word, each list in line order: a
  // field is looked up in its list instead of trying every line, since several fields may share
  // one line and a field that is not first on its line would otherwise cost a pass over the rest
  // of the body.
  std::unordered_map<std::string_view, std::vector<std::size_t>> lines_by_word;
  for (std::size_t l = body.first; l < body.end; ++l) {
    const BodyLine& state = body.lines[l - body.first];
    if (state.in_string || state.nested) continue;
    std::string_view rest = lines[l];
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\r' ||
                             rest.front() == '\v' || rest.front() == '\f')) {
      rest.remove_prefix(1);
    }
    if (rest.empty() || rest.starts_with("#") || rest.starts_with("//")) continue;
    const std::string_view word = leading_word(rest);
    if (!word.empty()) lines_by_word[word].push_back(l);
  }

  std::vector<bool> flags(model.fields.size(), false);
  std::size_t search = body.first;
  std::optional<std::size_t> previous;
  for (std::size_t f = 0; f < model.fields.size(); ++f) {
    const auto candidates = lines_by_word.find(model.fields[f].name);
    if (candidates == lines_by_word.end()) continue;
    const auto next =
        std::lower_bound(candidates->second.begin(), candidates->second.end(), search);
    if (next == candidates->second.end()) continue;
    const std::size_t l = *next;
    if (previous) {
      for (std::size_t between = *previous + 1; between < l; ++between) {
        if (!body.lines[between - body.first].in_string && is_blank(lines[between])) {
          flags[f] = true;
          break;
        }
      }
    }
    previous = l;
    search = l + 1;
  }
  return flags;
}

}  // namespace

ModelLayout build_model_layout(std::string_view source, const Schema& schema) {
  ModelLayout layout;
  const std::vector<std::string_view> lines = text_lines(source);
  // The header lines of each model name, in line order. A line that begins inside a string is
  // part of that string, whatever it reads like. The last line with an opening brace bounds the
  // headers whose body can be found: a body search from a later header would run to the end of
  // the text in vain, once per model.
  std::unordered_map<std::string_view, std::vector<std::size_t>> headers;
  std::optional<std::size_t> last_open;
  bool in_string = false;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    if (!in_string) {
      if (const auto name = model_header_name(lines[l])) headers[*name].push_back(l);
    }
    scan_code(lines[l], in_string, [&](char c) {
      if (c == '{') last_open = l;
    });
  }
  // Each model's header is looked for after the previous model, so that two models of the same
  // name find their own lines.
  std::size_t header_search = 0;
  for (const SchemaItem& item : schema.items) {
    const auto* model = std::get_if<ModelBlock>(&item);
    if (!model) continue;
    std::optional<std::vector<bool>>& entry = layout.models.emplace_back();
    const auto found = headers.find(model->name);
    if (found == headers.end()) continue;
    const auto next = std::lower_bound(found->second.begin(), found->second.end(), header_search);
    if (next == found->second.end()) continue;
    const std::size_t header = *next;
    header_search = header + 1;
    if (!last_open || header > *last_open) continue;
    const std::optional<Body> body = find_body(lines, header);
    if (!body) continue;
    entry = field_flags(*model, lines, *body);
    // The next header is looked for after this body: a field line such as `model Car` inside it
    // is no header.
    header_search = std::max(header_search, body->end);
  }
  return layout;
}

}  // namespace korvel::format
