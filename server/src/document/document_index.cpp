// Building the document index: a tokenizer of its own, then a block scan over the tokens that
// reads config, enum and model bodies. Nothing here can fail; broken text is stepped over.
#include "korvel/document_index.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>

#include "document/utf8_text.hpp"

namespace korvel {
namespace {

using document::decode_utf8;
using document::utf16_length;
using document::utf16_units;

// No position or range is wider than 32 bits; a longer text saturates instead of wrapping.
std::uint32_t to_u32(std::size_t value) {
  return value > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(value);
}

// The White_Space characters of Unicode.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_identifier_char(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '_';
}

// Converts the increasing offsets of token boundaries. The line comes from a binary search over
// the line starts; the character is counted from the line start, or from the previous offset
// when it lies on the same line, so a text written on one long line stays linear.
class PositionCursor {
 public:
  PositionCursor(const LineIndex& lines, std::string_view text) : lines_(lines), text_(text) {}

  Position operator()(std::size_t offset) {
    const auto& starts = lines_.line_starts;
    const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
    const auto line = static_cast<std::size_t>(std::distance(starts.begin(), after) - 1);
    if (line != line_ || offset < offset_) {
      line_ = line;
      offset_ = starts[line];
      character_ = 0;
    }
    character_ += utf16_length(text_.substr(offset_, offset - offset_));
    offset_ = offset;
    return Position{to_u32(line_), character_};
  }

 private:
  const LineIndex& lines_;
  std::string_view text_;
  std::size_t line_ = 0;
  std::size_t offset_ = 0;
  std::uint32_t character_ = 0;
};

std::vector<IndexToken> tokenize(std::string_view text, const LineIndex& lines) {
  std::vector<IndexToken> tokens;
  PositionCursor position(lines, text);
  const std::size_t size = text.size();
  const auto emit = [&](std::size_t start, std::size_t end, IndexTokenKind kind) {
    const Position start_position = position(start);
    const Position end_position = position(end);
    tokens.push_back(IndexToken{std::string(text.substr(start, end - start)),
                                Range{start_position, end_position}, kind});
  };

  std::size_t offset = 0;
  while (offset < size) {
    const char c = text[offset];
    if (c == '#' || (c == '/' && offset + 1 < size && text[offset + 1] == '/')) {
      const std::size_t line_feed = text.find('\n', offset);
      offset = line_feed == std::string_view::npos ? size : line_feed;
      continue;
    }
    if (c == '"') {
      std::size_t end = offset + 1;
      while (end < size && text[end] != '"') {
        end += text[end] == '\\' ? 2 : 1;
      }
      end = std::min(end + 1, size);
      emit(offset, end, IndexTokenKind::String);
      offset = end;
      continue;
    }
    if (is_ascii_letter(c) || c == '_') {
      std::size_t end = offset + 1;
      while (end < size && is_identifier_char(text[end])) {
        ++end;
      }
      emit(offset, end, IndexTokenKind::Identifier);
      offset = end;
      continue;
    }
    if (is_ascii_digit(c) || (c == '-' && offset + 1 < size && is_ascii_digit(text[offset + 1]))) {
      std::size_t end = offset + 1;
      while (end < size && (is_ascii_digit(text[end]) || text[end] == '.')) {
        ++end;
      }
      emit(offset, end, IndexTokenKind::Number);
      offset = end;
      continue;
    }
    const document::DecodedChar decoded = decode_utf8(text, offset);
    if (!is_white_space(decoded.code_point)) {
      emit(offset, offset + decoded.length, IndexTokenKind::Punctuation);
    }
    offset += decoded.length;
  }
  return tokens;
}

bool is_punctuation(const IndexToken& token, char c) {
  return token.kind == IndexTokenKind::Punctuation && token.text.size() == 1 && token.text[0] == c;
}

bool is_identifier(const IndexToken& token) {
  return token.kind == IndexTokenKind::Identifier;
}

Range span(const IndexToken& first, const IndexToken& last) {
  return Range{first.range.start, last.range.end};
}

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// What the block scan needs to know about the whole token list, found once: the matching `)` of
// every `(`, and the next `{` and `@` at or after every token. Each search of the scan then
// costs one step, whatever the text holds.
struct TokenTables {
  std::vector<std::size_t> closing_paren;  // kNone when unmatched or not a `(`
  std::vector<std::size_t> next_open_brace;
  std::vector<std::size_t> next_at;

  explicit TokenTables(const std::vector<IndexToken>& tokens)
      : closing_paren(tokens.size(), kNone),
        next_open_brace(tokens.size() + 1, kNone),
        next_at(tokens.size() + 1, kNone) {
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (is_punctuation(tokens[i], '(')) {
        open.push_back(i);
      } else if (is_punctuation(tokens[i], ')') && !open.empty()) {
        closing_paren[open.back()] = i;
        open.pop_back();
      }
    }
    for (std::size_t i = tokens.size(); i-- > 0;) {
      next_open_brace[i] = is_punctuation(tokens[i], '{') ? i : next_open_brace[i + 1];
      next_at[i] = is_punctuation(tokens[i], '@') ? i : next_at[i + 1];
    }
  }
};

class BlockScanner {
 public:
  explicit BlockScanner(const std::vector<IndexToken>& tokens) : tokens_(tokens), tables_(tokens) {}

  std::vector<IndexDeclaration> scan() {
    std::vector<IndexDeclaration> declarations;
    std::size_t k = 0;
    while (k < tokens_.size()) {
      std::optional<std::size_t> end = read_declaration(k, declarations);
      k = end ? *end + 1 : k + 1;
    }
    return declarations;
  }

 private:
  // Reads the declaration whose keyword is token k, if any, and returns its end token.
  std::optional<std::size_t> read_declaration(std::size_t k,
                                              std::vector<IndexDeclaration>& declarations) {
    const IndexToken& keyword = tokens_[k];
    if (!is_identifier(keyword)) {
      return std::nullopt;
    }
    IndexDeclaration declaration;
    if (keyword.text == "config") {
      declaration.kind = DeclarationKind::Config;
    } else if (keyword.text == "enum") {
      declaration.kind = DeclarationKind::Enum;
    } else if (keyword.text == "model") {
      declaration.kind = DeclarationKind::Model;
    } else {
      return std::nullopt;
    }
    std::size_t search = k + 1;
    if (declaration.kind != DeclarationKind::Config && k + 1 < tokens_.size() &&
        is_identifier(tokens_[k + 1])) {
      declaration.name = tokens_[k + 1].text;
      declaration.name_range = tokens_[k + 1].range;
      search = k + 2;
    }
    const std::size_t open = tables_.next_open_brace[std::min(search, tokens_.size())];
    if (open == kNone) {
      return std::nullopt;
    }
    const std::size_t end = find_block_end(open);
    declaration.range = span(keyword, tokens_[end]);
    declaration.body_range = Range{tokens_[open].range.end, tokens_[end].range.start};
    const std::size_t body_first = open + 1;
    const std::size_t body_stop = std::max(end, body_first);
    switch (declaration.kind) {
      case DeclarationKind::Model:
        declaration.fields = read_fields(body_first, body_stop);
        declaration.block_attributes = read_block_attributes(body_first, body_stop);
        break;
      case DeclarationKind::Enum:
        declaration.enum_values = collect_index_enum_values(tokens_, body_first, body_stop);
        break;
      case DeclarationKind::Config:
        declaration.config_entries = read_config_keys(body_first, body_stop);
        break;
    }
    declarations.push_back(std::move(declaration));
    return end;
  }

  // The `}` that closes the brace at `open`; the last token when there is none.
  std::size_t find_block_end(std::size_t open) const {
    std::size_t depth = 1;
    for (std::size_t i = open + 1; i < tokens_.size(); ++i) {
      if (is_punctuation(tokens_[i], '{')) {
        ++depth;
      } else if (is_punctuation(tokens_[i], '}') && --depth == 0) {
        return i;
      }
    }
    return tokens_.size() - 1;
  }

  bool is_at(std::size_t i, std::size_t stop, char c) const {
    return i < stop && is_punctuation(tokens_[i], c);
  }

  // The fields of a model body [first, stop): any two adjacent identifiers are a name and type.
  std::vector<IndexField> read_fields(std::size_t first, std::size_t stop) const {
    std::vector<IndexField> fields;
    std::size_t i = first;
    while (i + 1 < stop) {
      if (!is_identifier(tokens_[i]) || !is_identifier(tokens_[i + 1])) {
        ++i;
        continue;
      }
      IndexField field;
      field.name = tokens_[i].text;
      field.name_range = tokens_[i].range;
      field.type_name = tokens_[i + 1].text;
      field.type_range = tokens_[i + 1].range;
      std::size_t last = i + 1;
      std::size_t j = i + 2;
      if (is_at(j, stop, '?')) {
        field.optional = true;
        last = j;
        ++j;
      }
      if (is_at(j, stop, '[') && is_at(j + 1, stop, ']')) {
        field.list = true;
        field.optional = false;
        last = j + 1;
        j += 2;
      }
      while (is_at(j, stop, '@') && j + 1 < stop && is_identifier(tokens_[j + 1])) {
        std::size_t closing = j + 1;
        field.attributes.push_back(
            read_attribute(j, j + 1, stop, /*field_attribute=*/true, closing));
        last = closing;
        j = closing + 1;
      }
      field.range = span(tokens_[i], tokens_[last]);
      fields.push_back(std::move(field));
      i = std::max(j, i + 2);
    }
    return fields;
  }

  // The `@@` attributes of a model body [first, stop), read apart from the fields.
  std::vector<IndexAttribute> read_block_attributes(std::size_t first, std::size_t stop) const {
    std::vector<IndexAttribute> attributes;
    std::size_t i = first;
    while (i + 2 < stop) {
      if (is_punctuation(tokens_[i], '@') && is_punctuation(tokens_[i + 1], '@') &&
          is_identifier(tokens_[i + 2])) {
        std::size_t last = i + 2;
        attributes.push_back(read_attribute(i, i + 2, stop, /*field_attribute=*/false, last));
        i = last + 1;
      } else {
        ++i;
      }
    }
    return attributes;
  }

  // An attribute that starts at the `@` token `at` and is named by token `name`, inside a body
  // that ends before `stop`. Sets `last` to its last token: the closing parenthesis, the token
  // standing in for a missing one, or the name.
  IndexAttribute read_attribute(std::size_t at, std::size_t name, std::size_t stop,
                                bool field_attribute, std::size_t& last) const {
    IndexAttribute attribute;
    attribute.name = tokens_[name].text;
    attribute.name_range = tokens_[name].range;
    last = name;
    const std::size_t paren = name + 1;
    if (is_at(paren, stop, '(')) {
      std::size_t closing = tables_.closing_paren[paren];
      if (closing == kNone) {
        // An unclosed parenthesis: a field attribute's arguments end before the next `@` of
        // the body, so the attributes after it are still read.
        const std::size_t next_at = tables_.next_at[paren];
        closing = field_attribute && next_at != kNone && next_at < stop ? next_at - 1 : stop - 1;
      }
      attribute.arguments = scan_attribute_arguments(tokens_, paren + 1, closing);
      last = closing;
    }
    attribute.range = span(tokens_[at], tokens_[last]);
    return attribute;
  }

  // Every identifier directly followed by `=` outside parentheses and brackets of a config body.
  // Braces are not counted, so the keys of nested blocks are keys too.
  std::vector<IndexEntry> read_config_keys(std::size_t first, std::size_t stop) const {
    std::vector<IndexEntry> keys;
    long depth = 0;
    for (std::size_t i = first; i < stop; ++i) {
      const IndexToken& token = tokens_[i];
      if (is_punctuation(token, '(') || is_punctuation(token, '[')) {
        ++depth;
      } else if (is_punctuation(token, ')') || is_punctuation(token, ']')) {
        --depth;
      } else if (depth == 0 && is_identifier(token) && is_at(i + 1, stop, '=')) {
        keys.push_back(IndexEntry{token.text, token.range});
      }
    }
    return keys;
  }

  const std::vector<IndexToken>& tokens_;
  TokenTables tables_;
};

std::string_view trim_quotes(std::string_view text) {
  const std::size_t first = text.find_first_not_of('"');
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of('"') - first + 1);
}

}  // namespace

LineIndex::LineIndex(std::string_view text) : line_starts{0} {
  const char* const data = text.data();
  std::size_t offset = 0;
  while (offset < text.size()) {
    const void* found = std::memchr(data + offset, '\n', text.size() - offset);
    if (found == nullptr) {
      break;
    }
    offset = static_cast<std::size_t>(static_cast<const char*>(found) - data) + 1;
    line_starts.push_back(offset);
  }
}

Position LineIndex::offset_to_position(std::string_view text, std::size_t offset) const {
  offset = std::min(offset, text.size());
  const auto after = std::upper_bound(line_starts.begin(), line_starts.end(), offset);
  const auto line = static_cast<std::size_t>(std::distance(line_starts.begin(), after) - 1);
  const std::size_t start = line_starts[line];
  return Position{to_u32(line), utf16_length(text.substr(start, offset - start))};
}

std::vector<IndexArgument> scan_attribute_arguments(const std::vector<IndexToken>& tokens,
                                                    std::size_t first, std::size_t stop) {
  std::vector<IndexArgument> arguments;
  stop = std::min(stop, tokens.size());
  if (first >= stop) {
    return arguments;
  }
  std::size_t cursor = first;
  while (cursor < stop) {
    std::size_t name = cursor;
    while (name + 1 < stop &&
           !(is_identifier(tokens[name]) &&
             (is_punctuation(tokens[name + 1], ':') || is_punctuation(tokens[name + 1], '=')))) {
      ++name;
    }
    if (name + 1 >= stop) {
      break;
    }
    const std::size_t value_first = name + 2;
    std::size_t value_stop = value_first;
    long depth = 0;
    for (; value_stop < stop; ++value_stop) {
      const IndexToken& token = tokens[value_stop];
      if (is_punctuation(token, '(') || is_punctuation(token, '[')) {
        ++depth;
      } else if (is_punctuation(token, ')') || is_punctuation(token, ']')) {
        --depth;
      } else if (depth == 0 && is_punctuation(token, ',')) {
        break;
      }
    }
    arguments.push_back(IndexArgument{tokens[name].text, tokens[name].range,
                                      collect_argument_values(tokens, value_first, value_stop)});
    cursor = value_stop + 1;
  }
  if (arguments.empty()) {
    arguments.push_back(IndexArgument{std::string(), tokens[first].range,
                                      collect_argument_values(tokens, first, stop)});
  }
  return arguments;
}

std::vector<IndexEntry> collect_argument_values(const std::vector<IndexToken>& tokens,
                                                std::size_t first, std::size_t stop) {
  std::vector<IndexEntry> values;
  stop = std::min(stop, tokens.size());
  for (std::size_t i = first; i < stop; ++i) {
    const IndexToken& token = tokens[i];
    if (token.kind == IndexTokenKind::Punctuation) {
      continue;
    }
    std::string_view text = token.text;
    if (token.kind == IndexTokenKind::String) {
      text = trim_quotes(text);
    }
    values.push_back(IndexEntry{std::string(text), token.range});
  }
  return values;
}

std::vector<IndexEntry> collect_index_enum_values(const std::vector<IndexToken>& tokens,
                                                  std::size_t first, std::size_t stop) {
  std::vector<IndexEntry> values;
  stop = std::min(stop, tokens.size());
  for (std::size_t i = first; i < stop; ++i) {
    if (is_identifier(tokens[i])) {
      values.push_back(IndexEntry{tokens[i].text, tokens[i].range});
    }
  }
  return values;
}

DocumentIndex build_document_index(std::string_view text) {
  DocumentIndex index;
  {
    const LineIndex lines(text);
    index.tokens = tokenize(text, lines);
    index.end = lines.offset_to_position(text, text.size());
  }
  index.declarations = BlockScanner(index.tokens).scan();
  return index;
}

}  // namespace korvel
