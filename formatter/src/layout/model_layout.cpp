// Where the author separated the fields of a model by blank lines: the syntax tree keeps no
// blank lines, so the source lines are read once more.
#include <algorithm>
#include <array>
#include <string>

#include "../render.hpp"

namespace korvel::format {
namespace {

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Lines keyed by a word, in line order, and the first line at or after a point that has a given
// word. The points asked for only move forward and the wanted line is nearly always the next
// one, so a cursor answers most questions with one comparison; a hash map of lists here cost a
// hash and allocations for every model and field. When the next line has another word (two
// fields on one line, a name without a header line), an index sorted by word is built once and
// searched, so that no layout makes the lookups quadratic.
class WordLines {
 public:
  void clear() {
    entries_.clear();
    by_word_.clear();
    cursor_ = 0;
  }
  void add(std::string_view word, std::size_t line) { entries_.push_back({word, line}); }

  // `from` never decreases from one call to the next.
  std::optional<std::size_t> find(std::string_view word, std::size_t from) {
    while (cursor_ < entries_.size() && entries_[cursor_].line < from) ++cursor_;
    if (cursor_ == entries_.size()) return std::nullopt;
    if (entries_[cursor_].word == word) return entries_[cursor_].line;
    if (by_word_.empty()) {
      by_word_.resize(entries_.size());
      for (std::size_t i = 0; i < entries_.size(); ++i) by_word_[i] = i;
      // Stable: the lines of one word stay in line order.
      std::stable_sort(by_word_.begin(), by_word_.end(), [&](std::size_t a, std::size_t b) {
        return entries_[a].word < entries_[b].word;
      });
    }
    const auto next =
        std::lower_bound(by_word_.begin(), by_word_.end(), std::pair{word, from},
                         [&](std::size_t i, const std::pair<std::string_view, std::size_t>& key) {
                           const Entry& e = entries_[i];
                           return e.word != key.first ? e.word < key.first : e.line < key.second;
                         });
    if (next == by_word_.end() || entries_[*next].word != word) return std::nullopt;
    return entries_[*next].line;
  }

 private:
  struct Entry {
    std::string_view word;
    std::size_t line = 0;
  };
  std::vector<Entry> entries_;
  std::vector<std::size_t> by_word_;
  std::size_t cursor_ = 0;
};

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
    // Every line passes through here and few begin with "model": a first word that does not
    // start with 'm' is not read to its end.
    if (found == 0 && line[i] != 'm') return std::nullopt;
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
  // The line where the closing brace stands (`end` but for a body that opens and closes on one
  // line) and whether it begins inside a string: where the scan of the text goes on.
  std::size_t closing = 0;
  bool closing_in_string = false;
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
  const std::size_t size = line.size();
  for (std::size_t i = 0; i < size; ++i) {
    // The bytes that are not code pass in a loop of their own, four at a time while the line
    // lasts, then one by one.
    // As a number, so that four tests join with `|` without a branch each.
    const auto is_code = [&](std::size_t at) {
      return static_cast<unsigned>(kCodeBytes[static_cast<unsigned char>(line[at])]);
    };
    while (i + 4 <= size && !(is_code(i) | is_code(i + 1) | is_code(i + 2) | is_code(i + 3))) {
      i += 4;
    }
    while (i < size && !is_code(i)) ++i;
    if (i == size) return;
    const char c = line[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '#' || (c == '/' && i + 1 < size && line[i + 1] == '/')) {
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
// `body` is reused from model to model, keeping its buffer; false when no body closes.
//
// The body's bytes are scanned a second time here, after the pass over the whole source: keeping
// each line's brackets from that pass instead cost fewer instructions but more time, its large
// short-lived buffers making the allocator give memory back to the system and fault it in again.
bool find_body(const std::vector<std::string_view>& lines, std::size_t header, Body& body) {
  bool in_string = false;
  bool opened = false;
  long depth = 0;
  long nesting = 0;
  body.first = 0;
  body.end = 0;
  body.lines.clear();
  for (std::size_t l = header; l < lines.size(); ++l) {
    if (opened) body.lines.push_back({in_string, nesting > 0});
    const bool line_in_string = in_string;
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
      body.closing = l;
      body.closing_in_string = line_in_string;
      body.end = std::max(l, body.first);
      body.lines.resize(body.end - body.first);
      return true;
    }
  }
  return false;
}

std::string_view leading_word(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_word_byte(text[i])) ++i;
  return text.substr(0, i);
}

// `lines_by_word` is scratch space reused from model to model.
// Whether a line of the body outside strings is blank. Most bodies have none, and then no
// field opens a group: their fields need not be looked up at all.
bool has_blank_line(const std::vector<std::string_view>& lines, const Body& body) {
  for (std::size_t l = body.first; l < body.end; ++l) {
    if (body.lines[l - body.first].in_string) continue;
    std::string_view rest = lines[l];
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\r' ||
                             rest.front() == '\v' || rest.front() == '\f')) {
      rest.remove_prefix(1);
    }
    // Past the ASCII white space (a line holds no line feed), an ASCII byte is code; a byte
    // beyond ASCII may begin one of the Unicode spaces.
    if (rest.empty() || (static_cast<unsigned char>(rest.front()) >= 0x80 && is_blank(rest))) {
      return true;
    }
  }
  return false;
}

// Empty (no field opens a group) when the body has no blank line.
std::vector<bool> field_flags(const ModelBlock& model, const std::vector<std::string_view>& lines,
                              const Body& body, WordLines& lines_by_word) {
  if (!has_blank_line(lines, body)) return {};
  // The body lines that may hold a field, by their leading word: a field is looked up there
  // instead of trying every line, since several fields may share one line and a field that is
  // not first on its line would otherwise cost a pass over the rest of the body.
  lines_by_word.clear();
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
    if (!word.empty()) lines_by_word.add(word, l);
  }

  std::vector<bool> flags(model.fields.size(), false);
  std::size_t search = body.first;
  std::optional<std::size_t> previous;
  for (std::size_t f = 0; f < model.fields.size(); ++f) {
    const std::optional<std::size_t> found = lines_by_word.find(model.fields[f].name, search);
    if (!found) continue;
    const std::size_t l = *found;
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

// The layout in one pass over the text: each model's header is looked for from where the
// previous body closed, with the state of strings carried along, and its body scanned from
// there. This finds the lines that the general search below finds as long as every model has
// its header and body; false as soon as one has not (a search that fails does not move the
// next one forward, and a later model may then be found before it).
bool layout_in_one_pass(const std::vector<std::string_view>& lines, const Schema& schema,
                        ModelLayout& layout) {
  std::size_t line = 0;
  bool in_string = false;  // at the start of `line`
  std::size_t header_search = 0;
  Body body;
  WordLines field_lines;
  for (const SchemaItem& item : schema.items) {
    const auto* model = std::get_if<ModelBlock>(&item);
    if (!model) continue;
    for (;; ++line) {
      if (line == lines.size()) return false;
      // A line that begins inside a string is part of that string, whatever it reads like.
      if (line >= header_search && !in_string && model_header_name(lines[line]) == model->name) {
        break;
      }
      scan_code(lines[line], in_string, [](char) {});
    }
    const std::size_t header = line;
    if (!find_body(lines, header, body)) return false;
    layout.models.emplace_back(field_flags(*model, lines, body, field_lines));
    header_search = std::max(header + 1, body.end);
    line = body.closing;
    in_string = body.closing_in_string;
  }
  return true;
}

}  // namespace

ModelLayout build_model_layout(std::string_view source, const Schema& schema) {
  ModelLayout layout;
  const std::vector<std::string_view> lines = text_lines(source);
  if (layout_in_one_pass(lines, schema, layout)) return layout;
  layout.models.clear();
  // The header lines of the models, in line order. A line that begins inside a string is part
  // of that string, whatever it reads like. The last line with an opening brace bounds the
  // headers whose body can be found: a body search from a later header would run to the end of
  // the text in vain, once per model.
  WordLines headers;
  std::optional<std::size_t> last_open;
  bool in_string = false;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    if (!in_string) {
      if (const auto name = model_header_name(lines[l])) headers.add(*name, l);
    }
    scan_code(lines[l], in_string, [&](char c) {
      if (c == '{') last_open = l;
    });
  }
  // Each model's header is looked for after the previous model, so that two models of the same
  // name find their own lines.
  std::size_t header_search = 0;
  Body body;
  WordLines field_lines;
  for (const SchemaItem& item : schema.items) {
    const auto* model = std::get_if<ModelBlock>(&item);
    if (!model) continue;
    std::optional<std::vector<bool>>& entry = layout.models.emplace_back();
    const std::optional<std::size_t> found = headers.find(model->name, header_search);
    if (!found) continue;
    const std::size_t header = *found;
    header_search = header + 1;
    if (!last_open || header > *last_open) continue;
    if (!find_body(lines, header, body)) continue;
    entry = field_flags(*model, lines, body, field_lines);
    // The next header is looked for after this body: a field line such as `model Car` inside it
    // is no header.
    header_search = std::max(header_search, body.end);
  }
  return layout;
}

}  // namespace korvel::format
