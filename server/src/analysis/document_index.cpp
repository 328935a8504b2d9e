// Building the document index: a tokenizer of its own, then a block scan over the tokens that
// reads config, enum and model bodies. Nothing here can fail; broken text is stepped over.
#include "analysis/document_index.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <optional>

#include "analysis/utf8_text.hpp"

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

// Classes of the bytes that the tokenizer looks at one by one; every byte from 0x80 up is the
// start or part of a character that is decoded first.
enum ByteClass : unsigned char {
  kIdentifierStart = 1,  // ASCII letter or `_`
  kIdentifierPart = 2,   // ASCII letter, digit or `_`
  kDigit = 4,
  kNumberPart = 8,  // ASCII digit or `.`
  kBlank = 16,      // ASCII white space other than the line feed
};

constexpr std::array<unsigned char, 256> make_byte_classes() {
  std::array<unsigned char, 256> classes{};
  for (int c = 'a'; c <= 'z'; ++c) {
    classes[c] = kIdentifierStart | kIdentifierPart;
    classes[c - 'a' + 'A'] = kIdentifierStart | kIdentifierPart;
  }
  classes['_'] = kIdentifierStart | kIdentifierPart;
  for (int c = '0'; c <= '9'; ++c) {
    classes[c] = kIdentifierPart | kDigit | kNumberPart;
  }
  classes['.'] = kNumberPart;
  for (int c = 0x09; c <= 0x0D; ++c) {
    classes[c] = kBlank;
  }
  classes['\n'] = 0;
  classes[' '] = kBlank;
  return classes;
}

constexpr std::array<unsigned char, 256> kByteClasses = make_byte_classes();

unsigned char byte_class(char c) {
  return kByteClasses[static_cast<unsigned char>(c)];
}

// The bytes of `data` from `offset` on that are not of the class `part`, as bits of a 16-bit
// mask, for the two classes whose runs the tokenizer crosses most: identifier parts and blanks.
// Sixteen bytes are compared at once, so a run costs no branch for each byte; the caller makes
// sure that sixteen bytes can be read.
std::uint32_t bytes_outside(const char* data, unsigned char part) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
  // Whether each byte less `low` is below `count`, unsigned, with the signed compare at hand.
  const auto in_range = [](__m128i values, char low, char count) {
    const __m128i biased = _mm_xor_si128(_mm_sub_epi8(values, _mm_set1_epi8(low)),
                                         _mm_set1_epi8(static_cast<char>(0x80)));
    return _mm_cmplt_epi8(biased, _mm_set1_epi8(static_cast<char>(0x80 + count)));
  };
  __m128i inside;
  if (part == kIdentifierPart) {
    const __m128i letter = in_range(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), 'a', 26);
    inside = _mm_or_si128(_mm_or_si128(letter, in_range(bytes, '0', 10)),
                          _mm_cmpeq_epi8(bytes, _mm_set1_epi8('_')));
  } else {
    const __m128i control =
        _mm_andnot_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')), in_range(bytes, 0x09, 5));
    inside = _mm_or_si128(control, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')));
  }
  return ~static_cast<std::uint32_t>(_mm_movemask_epi8(inside)) & 0xFFFF;
}

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The tokens are most of an index's memory; see IndexToken.
static_assert(sizeof(IndexToken) <= 24);

// The tokens that the block scan looks for, noted while the text is cut: the declaration
// keywords and at-signs in order, and every `{` and `(` with the `}` or `)` that matches it. The
// scan then visits only keywords and finds each brace, block end or parenthesis by a binary
// search, however broken the text.
struct Landmarks {
  struct Pair {
    std::size_t open;
    std::size_t close;  // kNone when unmatched
  };
  std::vector<std::size_t> keywords;  // `config`, `enum` and `model` identifiers
  std::vector<std::size_t> at_signs;
  std::vector<Pair> braces;       // in the order of their `{`
  std::vector<Pair> parentheses;  // in the order of their `(`

  // The position of the first element of `sorted` that is at or after `from` by `key`. The block
  // scan asks in nearly always rising order, each answer a few entries past the last, so the
  // search starts at the last answer (`hint`) and steps forward; a binary search covers a long
  // jump or a step back. The answer is the one of a binary search over the whole list.
  template <class T, class Key>
  static std::size_t search_from(const std::vector<T>& sorted, std::size_t from, std::size_t& hint,
                                 Key key) {
    constexpr std::size_t kSteps = 8;
    const std::size_t size = sorted.size();
    std::size_t i = hint <= size && (hint == 0 || key(sorted[hint - 1]) < from) ? hint : 0;
    for (std::size_t steps = 0; i < size && key(sorted[i]) < from; ++i, ++steps) {
      if (steps == kSteps) {
        i = static_cast<std::size_t>(
            std::lower_bound(
                sorted.begin() + static_cast<std::ptrdiff_t>(i), sorted.end(), from,
                [&](const T& element, std::size_t index) { return key(element) < index; }) -
            sorted.begin());
        break;
      }
    }
    hint = i;
    return i;
  }

  static std::size_t open_of(const Pair& pair) { return pair.open; }
  static std::size_t itself(std::size_t index) { return index; }

  // Where the lookups below last ended, so the next one starts there.
  struct Hints {
    std::size_t brace = 0;
    std::size_t at = 0;
    std::size_t parenthesis = 0;
  };

  // The first pair of braces whose `{` is at or after `from`, or nullptr.
  const Pair* next_open_brace(std::size_t from, Hints& hints) const {
    const std::size_t i = search_from(braces, from, hints.brace, open_of);
    return i == braces.size() ? nullptr : &braces[i];
  }
  std::size_t next_at(std::size_t from, Hints& hints) const {
    const std::size_t i = search_from(at_signs, from, hints.at, itself);
    return i == at_signs.size() ? kNone : at_signs[i];
  }
  // The `)` that matches the `(` token at `open`, or kNone.
  std::size_t closing_parenthesis(std::size_t open, Hints& hints) const {
    const std::size_t i = search_from(parentheses, open, hints.parenthesis, open_of);
    return i == parentheses.size() || parentheses[i].open != open ? kNone : parentheses[i].close;
  }
};

// Cuts a text into tokens in one pass, keeping the line and the UTF-16 character of the current
// byte as it goes, so no boundary is converted from its offset. Returns the position of the end.
class Tokenizer {
 public:
  Tokenizer(std::string_view text, std::vector<IndexToken>& tokens, Landmarks& landmarks)
      : text_(text), tokens_(tokens), landmarks_(landmarks) {}

  // Cuts the whole text; the position of its end.
  Position run() {
    const char* const data = text_.data();
    const std::size_t size = text_.size();
    while (offset_ < size) {
      const char c = data[offset_];
      const unsigned char classes = byte_class(c);
      if (c == '\n') {
        next_line();
        character_ = 0;
        ++offset_;
        continue;
      }
      if ((classes & kBlank) != 0) {
        // Runs of spaces that align columns are common; they are crossed in one go.
        skip_ascii<kBlank>();
        continue;
      }
      const std::size_t start = offset_;
      const Position start_position = position();
      if ((classes & kIdentifierStart) != 0) {
        skip_ascii<kIdentifierPart>();
        note_keyword(start);
        emit(start, start_position, IndexTokenKind::Identifier);
        continue;
      }
      if ((classes & kDigit) != 0 ||
          (c == '-' && offset_ + 1 < size && (byte_class(data[offset_ + 1]) & kDigit) != 0)) {
        skip_ascii<kNumberPart>();
        emit(start, start_position, IndexTokenKind::Number);
        continue;
      }
      if (c == '#' || (c == '/' && offset_ + 1 < size && data[offset_ + 1] == '/')) {
        skip_comment();
        continue;
      }
      if (c == '"') {
        read_string();
        emit(start, start_position, IndexTokenKind::String);
        continue;
      }
      if (static_cast<unsigned char>(c) < 0x80) {
        ++offset_;
        ++character_;
        note_landmark(c);
        emit(start, start_position, IndexTokenKind::Punctuation);
        continue;
      }
      const document::DecodedChar decoded = decode_utf8(text_, offset_);
      offset_ += decoded.length;
      character_ += utf16_units(decoded.code_point);
      if (!is_white_space(decoded.code_point)) {
        emit(start, start_position, IndexTokenKind::Punctuation);
      }
    }
    return position();
  }

 private:
  Position position() const { return Position{line_, character_}; }

  // Counted in 32 bits as positions are, saturating at their limit, so a position costs no
  // conversion for every token.
  void next_line() {
    if (line_ != UINT32_MAX) {
      ++line_;
    }
  }

  // The token from `start` to the current byte.
  void emit(std::size_t start, Position start_position, IndexTokenKind kind) {
    tokens_.emplace_back(to_u32(start), to_u32(offset_ - start), kind,
                         Range{start_position, position()});
  }

  // Moves over the ASCII bytes of a class, which are one character each.
  template <unsigned char part>
  void skip_ascii() {
    // Locals, so the loop keeps them in registers rather than storing the member every byte.
    const char* const data = text_.data();
    const std::size_t size = text_.size();
    std::size_t end = offset_ + 1;
    // Numbers are short and rare; identifiers and blanks are scanned sixteen bytes at a time
    // where as many are left.
    while (part != kNumberPart && end + 16 <= size) {
      const std::uint32_t outside = bytes_outside(data + end, part);
      if (outside != 0) {
        end += static_cast<std::size_t>(__builtin_ctz(outside));
        character_ += static_cast<std::uint32_t>(end - offset_);
        offset_ = end;
        return;
      }
      end += 16;
    }
    while (end < size && (byte_class(data[end]) & part) != 0) {
      ++end;
    }
    character_ += static_cast<std::uint32_t>(end - offset_);
    offset_ = end;
  }

  // A comment runs to the line feed, which is then read as white space, or to the end of the text.
  void skip_comment() {
    const void* found = std::memchr(text_.data() + offset_, '\n', text_.size() - offset_);
    if (found != nullptr) {
      offset_ = static_cast<std::size_t>(static_cast<const char*>(found) - text_.data());
      return;
    }
    character_ += utf16_length(text_.substr(offset_));
    offset_ = text_.size();
  }

  // A string from its opening quote to the first quote that no backslash escapes, or to the end
  // of the text; it may hold line feeds and any character.
  void read_string() {
    const char* const data = text_.data();
    const std::size_t size = text_.size();
    const std::size_t start = offset_;
    std::size_t end = offset_ + 1;
    while (end < size && data[end] != '"') {
      end += data[end] == '\\' ? 2 : 1;
    }
    end = std::min(end + 1, size);
    std::size_t last_line = start;
    for (const char* found = data + start;
         (found = static_cast<const char*>(std::memchr(found, '\n', end - (found - data)))) !=
         nullptr;
         ++found) {
      next_line();
      character_ = 0;
      last_line = static_cast<std::size_t>(found - data) + 1;
    }
    character_ += utf16_length(text_.substr(last_line, end - last_line));
    offset_ = end;
  }

  // Notes a one-byte punctuation token that the block scan looks for; called before the token
  // is added, so its index is the current count.
  void note_landmark(char c) {
    const std::size_t index = tokens_.size();
    switch (c) {
      case '{':
        open(landmarks_.braces, open_braces_, index);
        break;
      case '}':
        close(landmarks_.braces, open_braces_, index);
        break;
      case '(':
        open(landmarks_.parentheses, open_parentheses_, index);
        break;
      case ')':
        close(landmarks_.parentheses, open_parentheses_, index);
        break;
      case '@':
        landmarks_.at_signs.push_back(index);
        break;
      default:
        break;
    }
  }

  static void open(std::vector<Landmarks::Pair>& pairs, std::vector<std::size_t>& unclosed,
                   std::size_t index) {
    unclosed.push_back(pairs.size());
    pairs.push_back({index, kNone});
  }

  // A closing token matches the latest opening one not yet closed; with none it closes nothing.
  static void close(std::vector<Landmarks::Pair>& pairs, std::vector<std::size_t>& unclosed,
                    std::size_t index) {
    if (!unclosed.empty()) {
      pairs[unclosed.back()].close = index;
      unclosed.pop_back();
    }
  }

  // Notes an identifier that may open a declaration; called before the token is added.
  //
  // Where eight bytes can be read, the word's bytes are compared as one number, its bytes past
  // the word cleared: a compare of the length first mispredicted often, as many identifiers are
  // four to six bytes long. A word longer than eight bytes keeps all eight, none of them zero,
  // so it equals no keyword.
  void note_keyword(std::size_t start) {
    const std::size_t length = offset_ - start;
    bool keyword = false;
    if (std::endian::native == std::endian::little && start + 8 <= text_.size()) {
      std::uint64_t bytes;
      std::memcpy(&bytes, text_.data() + start, 8);
      const std::uint64_t kept =
          length >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * length)) - 1;
      bytes &= kept;
      keyword = (bytes == word_number("config")) | (bytes == word_number("enum")) |
                (bytes == word_number("model"));
    } else {
      const std::string_view word = text_.substr(start, length);
      keyword = word == "config" || word == "enum" || word == "model";
    }
    if (keyword) {
      landmarks_.keywords.push_back(tokens_.size());
    }
  }

  // The bytes of a word of up to eight bytes as a number, as a little-endian load reads them.
  static constexpr std::uint64_t word_number(std::string_view word) {
    std::uint64_t number = 0;
    for (std::size_t i = word.size(); i-- > 0;) {
      number = number << 8 | static_cast<unsigned char>(word[i]);
    }
    return number;
  }

  std::string_view text_;
  std::vector<IndexToken>& tokens_;
  Landmarks& landmarks_;
  // Entries of `braces` and `parentheses` whose closing token has not come yet.
  std::vector<std::size_t> open_braces_;
  std::vector<std::size_t> open_parentheses_;
  std::size_t offset_ = 0;
  std::uint32_t line_ = 0;
  std::uint32_t character_ = 0;
};

// Whether the token is the one-byte punctuation `c` of `text`, the indexed text.
bool is_punctuation(std::string_view text, const IndexToken& token, char c) {
  return token.size_and_kind ==
             (1 | static_cast<std::uint32_t>(IndexTokenKind::Punctuation) << 30) &&
         token.offset < text.size() && text[token.offset] == c;
}

bool is_identifier(const IndexToken& token) {
  return token.kind() == IndexTokenKind::Identifier;
}

Range span(const IndexToken& first, const IndexToken& last) {
  return Range{first.range.start, last.range.end};
}

// Calls `visit(name, value_first, value_stop)` for each named argument of the tokens [first,
// stop): an identifier directly followed by `:` or `=`, whose value runs to the next `,` outside
// parentheses and brackets.
template <class Visit>
void for_each_named_argument(std::string_view text, const std::vector<IndexToken>& tokens,
                             std::size_t first, std::size_t stop, Visit visit) {
  std::size_t cursor = first;
  while (cursor < stop) {
    std::size_t name = cursor;
    while (name + 1 < stop &&
           !(is_identifier(tokens[name]) && (is_punctuation(text, tokens[name + 1], ':') ||
                                             is_punctuation(text, tokens[name + 1], '=')))) {
      ++name;
    }
    if (name + 1 >= stop) {
      return;
    }
    const std::size_t value_first = name + 2;
    std::size_t value_stop = value_first;
    long depth = 0;
    for (; value_stop < stop; ++value_stop) {
      const IndexToken& token = tokens[value_stop];
      if (is_punctuation(text, token, '(') || is_punctuation(text, token, '[')) {
        ++depth;
      } else if (is_punctuation(text, token, ')') || is_punctuation(text, token, ']')) {
        --depth;
      } else if (depth == 0 && is_punctuation(text, token, ',')) {
        break;
      }
    }
    visit(name, value_first, value_stop);
    cursor = value_stop + 1;
  }
}

std::string_view trim_quotes(std::string_view text) {
  const std::size_t first = text.find_first_not_of('"');
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of('"') - first + 1);
}

// Room for a run of `count` records at the end of the last block of `blocks`, which starts a new
// block when the last one has too little; the blocks double up to a bound, so a small text takes
// little memory and a large one few blocks. Returns the block, whose size is where the run starts;
// the reference holds until the next call for the same kind, which may move the list of blocks.
template <class T>
std::vector<T>& room_for(std::vector<std::vector<T>>& blocks, std::size_t count) {
  constexpr std::size_t kFirstBlock = 16;
  constexpr std::size_t kLargestBlock = 1024;
  if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < count) {
    const std::size_t room =
        blocks.empty() ? kFirstBlock : std::min(2 * blocks.back().capacity(), kLargestBlock);
    blocks.emplace_back().reserve(std::max(room, count));
  }
  return blocks.back();
}

class BlockScanner {
 public:
  BlockScanner(std::string_view text, const std::vector<IndexToken>& tokens,
               const Landmarks& landmarks)
      : text_(text), tokens_(tokens), landmarks_(landmarks) {}

  std::vector<IndexDeclaration> scan() {
    std::vector<IndexDeclaration> declarations;
    // Every declaration has a keyword and an opening brace of its own.
    declarations.reserve(std::min(landmarks_.keywords.size(), landmarks_.braces.size()));
    // Keywords inside a declaration that was read are not seen.
    std::size_t next = 0;
    for (const std::size_t k : landmarks_.keywords) {
      if (k < next) {
        continue;
      }
      if (const std::optional<std::size_t> end = read_declaration(k, declarations)) {
        next = *end + 1;
      }
    }
    return declarations;
  }

 private:
  // Reads the declaration whose keyword is token k, if any, and returns its end token.
  std::optional<std::size_t> read_declaration(std::size_t k,
                                              std::vector<IndexDeclaration>& declarations) {
    const IndexToken& keyword = tokens_[k];
    DeclarationKind kind = DeclarationKind::Model;
    if (keyword.text(text_) == "config") {
      kind = DeclarationKind::Config;
    } else if (keyword.text(text_) == "enum") {
      kind = DeclarationKind::Enum;
    }
    const bool named =
        kind != DeclarationKind::Config && k + 1 < tokens_.size() && is_identifier(tokens_[k + 1]);
    const Landmarks::Pair* brace = landmarks_.next_open_brace(named ? k + 2 : k + 1, hints_);
    if (brace == nullptr) {
      return std::nullopt;
    }
    if (records_ == nullptr) {
      records_ = std::make_shared<IndexRecords>();
    }
    // Built in place in the list, as are the fields and attributes below: a record moved into a
    // list copies its short strings.
    IndexDeclaration& declaration = declarations.emplace_back();
    declaration.kind = kind;
    declaration.records = records_;
    if (named) {
      declaration.name.emplace(tokens_[k + 1].text(text_));
      declaration.name_range = tokens_[k + 1].range;
    }
    const std::size_t open = brace->open;
    // An unclosed block ends at the last token, which is the brace itself when nothing follows.
    const std::size_t end = brace->close != kNone ? brace->close : tokens_.size() - 1;
    declaration.range = span(keyword, tokens_[end]);
    declaration.body_range = Range{tokens_[open].range.end, tokens_[end].range.start};
    const std::size_t body_first = open + 1;
    const std::size_t body_stop = std::max(end, body_first);
    switch (kind) {
      case DeclarationKind::Model:
        read_model_body(body_first, body_stop, declaration);
        break;
      case DeclarationKind::Enum:
        declaration.enum_values = read_enum_values(body_first, body_stop);
        break;
      case DeclarationKind::Config:
        declaration.config_entries = read_config_keys(body_first, body_stop);
        break;
    }
    return end;
  }

  bool is_at(std::size_t i, std::size_t stop, char c) const {
    return i < stop && is_punctuation(text_, tokens_[i], c);
  }

  // Where an attribute lies: its `@` token, its name token, its last token (the closing
  // parenthesis, the token standing in for a missing one, or the name) and whether it has
  // parentheses.
  struct AttributeExtent {
    std::size_t at;
    std::size_t name;
    std::size_t last;
    bool parenthesised;
  };

  // Where a field lies, with its attributes as a run of `attribute_extents_`.
  struct FieldExtent {
    std::size_t name;  // the type is the next token
    std::size_t last;
    std::size_t first_attribute;
    std::size_t attribute_count;
    bool optional;
    bool list;
  };

  // The fields and `@@` attributes of a model body [first, stop). Their extents are found
  // first, so the runs of fields and attributes are placed at their sizes and every record is
  // built where it stays, while the body's tokens are still at hand.
  void read_model_body(std::size_t first, std::size_t stop, IndexDeclaration& declaration) {
    field_extents_.clear();
    attribute_extents_.clear();
    find_fields(first, stop);
    const std::size_t field_attributes = attribute_extents_.size();
    find_block_attributes(first, stop);

    const IndexAttribute* attributes = nullptr;
    if (!attribute_extents_.empty()) {
      std::vector<IndexAttribute>& block =
          room_for(records_->attributes, attribute_extents_.size());
      const std::size_t start = block.size();
      for (const AttributeExtent& extent : attribute_extents_) {
        read_attribute(extent, block.emplace_back());
      }
      attributes = block.data() + start;
      if (attribute_extents_.size() > field_attributes) {
        declaration.block_attributes = {attributes + field_attributes,
                                        attribute_extents_.size() - field_attributes};
      }
    }
    if (field_extents_.empty()) {
      return;
    }
    std::vector<IndexField>& block = room_for(records_->fields, field_extents_.size());
    const std::size_t start = block.size();
    for (const FieldExtent& extent : field_extents_) {
      // Every member given at once: a default-constructed record cleared first and then
      // assigned was a third of the time of this loop.
      const IndexToken& name = tokens_[extent.name];
      const IndexToken& type = tokens_[extent.name + 1];
      block.emplace_back(std::string(name.text(text_)), name.range, std::string(type.text(text_)),
                         type.range,
                         extent.attribute_count != 0
                             ? IndexSpan<IndexAttribute>(attributes + extent.first_attribute,
                                                         extent.attribute_count)
                             : IndexSpan<IndexAttribute>(),
                         span(name, tokens_[extent.last]), extent.optional, extent.list);
    }
    declaration.fields = {block.data() + start, field_extents_.size()};
  }

  // Notes the fields of a model body [first, stop) with their attributes: any two adjacent
  // identifiers are a name and type.
  void find_fields(std::size_t first, std::size_t stop) {
    std::size_t i = first;
    while (i + 1 < stop) {
      if (!is_identifier(tokens_[i]) || !is_identifier(tokens_[i + 1])) {
        ++i;
        continue;
      }
      // Filled where it stays: a copy of an extent built in registers or on the stack was a
      // store of its halves followed by a wider load, which stalls the processor.
      FieldExtent& field = field_extents_.emplace_back();
      field.name = i;
      field.last = i + 1;
      field.first_attribute = attribute_extents_.size();
      std::size_t j = i + 2;
      if (is_at(j, stop, '?')) {
        field.optional = true;
        field.last = j;
        ++j;
      }
      if (is_at(j, stop, '[') && is_at(j + 1, stop, ']')) {
        field.list = true;
        field.optional = false;
        field.last = j + 1;
        j += 2;
      }
      while (is_at(j, stop, '@') && j + 1 < stop && is_identifier(tokens_[j + 1])) {
        const std::size_t last = add_attribute_extent(j, j + 1, stop, /*field_attribute=*/true);
        ++field.attribute_count;
        field.last = last;
        j = last + 1;
      }
      i = std::max(j, i + 2);
    }
  }

  // Notes the `@@` attributes of a model body [first, stop), read apart from the fields.
  void find_block_attributes(std::size_t first, std::size_t stop) {
    std::size_t i = first;
    while (i + 2 < stop) {
      if (is_punctuation(text_, tokens_[i], '@') && is_punctuation(text_, tokens_[i + 1], '@') &&
          is_identifier(tokens_[i + 2])) {
        i = add_attribute_extent(i, i + 2, stop, /*field_attribute=*/false) + 1;
      } else {
        ++i;
      }
    }
  }

  // Notes where the attribute lies that starts at the `@` token `at` and is named by token `name`,
  // inside a body that ends before `stop`, the declaration's end token.
  //
  // The closing parenthesis may be the end token of a cut-off block (`@default(now)` as the
  // last tokens of the text), but not a `)` past the end of a closed block: that one would make
  // each of many blocks with an unclosed `(` take all the later blocks' tokens as its arguments,
  // a list that grows with the square of the text. Returns its last token.
  std::size_t add_attribute_extent(std::size_t at, std::size_t name, std::size_t stop,
                                   bool field_attribute) {
    AttributeExtent& extent = attribute_extents_.emplace_back();
    extent.at = at;
    extent.name = name;
    extent.last = name;
    const std::size_t paren = name + 1;
    if (!is_at(paren, stop, '(')) {
      return name;
    }
    std::size_t closing = landmarks_.closing_parenthesis(paren, hints_);
    if (closing == kNone || closing > stop) {
      // An unclosed parenthesis: a field attribute's arguments end before the next `@` of the
      // body, so the attributes after it are still read.
      const std::size_t next_at = landmarks_.next_at(paren, hints_);
      closing = field_attribute && next_at != kNone && next_at < stop ? next_at - 1 : stop - 1;
    }
    extent.last = closing;
    extent.parenthesised = true;
    return closing;
  }

  // Fills a fresh attribute record from its extent.
  void read_attribute(const AttributeExtent& extent, IndexAttribute& attribute) {
    attribute.name = tokens_[extent.name].text(text_);
    attribute.name_range = tokens_[extent.name].range;
    if (extent.parenthesised) {
      attribute.arguments = read_arguments(extent.name + 2, extent.last);
    }
    attribute.range = span(tokens_[extent.at], tokens_[extent.last]);
  }

  // The arguments of an attribute from the tokens `first` (just after the opening parenthesis)
  // up to `stop` (the closing one, excluded): its named arguments, or else one positional
  // argument of all the tokens.
  IndexSpan<IndexArgument> read_arguments(std::size_t first, std::size_t stop) {
    stop = std::min(stop, tokens_.size());
    if (first >= stop) {
      return {};
    }
    std::size_t count = 0;
    for_each_named_argument(text_, tokens_, first, stop,
                            [&](std::size_t, std::size_t, std::size_t) { ++count; });
    std::vector<IndexArgument>& block =
        room_for(records_->arguments, std::max<std::size_t>(count, 1));
    const std::size_t start = block.size();
    if (count == 0) {
      IndexArgument& argument = block.emplace_back();
      argument.name_range = tokens_[first].range;
      argument.values = read_argument_values(first, stop);
      return {block.data() + start, 1};
    }
    for_each_named_argument(text_, tokens_, first, stop,
                            [&](std::size_t name, std::size_t value_first, std::size_t value_stop) {
                              IndexArgument& argument = block.emplace_back();
                              argument.name = tokens_[name].text(text_);
                              argument.name_range = tokens_[name].range;
                              argument.values = read_argument_values(value_first, value_stop);
                            });
    return {block.data() + start, count};
  }

  // Every non-punctuation token of [first, stop), a string without its surrounding quotes.
  IndexSpan<IndexEntry> read_argument_values(std::size_t first, std::size_t stop) {
    stop = std::min(stop, tokens_.size());
    return read_entries(
        [&](auto take) {
          for (std::size_t i = first; i < stop; ++i) {
            if (tokens_[i].kind() != IndexTokenKind::Punctuation) take(i);
          }
        },
        /*trim_strings=*/true);
  }

  // Places an entry for every token i that `visit_all(take)` passes to `take(i)`; they are
  // counted by a first call, so they form one run.
  // With `trim_strings`, a string's entry is its text without the surrounding quotes.
  template <class VisitAll>
  IndexSpan<IndexEntry> read_entries(VisitAll visit_all, bool trim_strings = false) {
    std::size_t count = 0;
    visit_all([&](std::size_t) { ++count; });
    if (count == 0) {
      return {};
    }
    std::vector<IndexEntry>& block = room_for(records_->entries, count);
    const std::size_t start = block.size();
    visit_all([&](std::size_t i) {
      const IndexToken& token = tokens_[i];
      std::string_view text = token.text(text_);
      if (trim_strings && token.kind() == IndexTokenKind::String) {
        text = trim_quotes(text);
      }
      block.push_back(IndexEntry{std::string(text), token.range});
    });
    return {block.data() + start, count};
  }

  // Every identifier of an enum body [first, stop).
  IndexSpan<IndexEntry> read_enum_values(std::size_t first, std::size_t stop) {
    return read_entries([&](auto take) {
      for (std::size_t i = first; i < stop; ++i) {
        if (is_identifier(tokens_[i])) take(i);
      }
    });
  }

  // Every identifier of a config body directly followed by `=`, outside parentheses and brackets.
  // Braces are not counted, so the keys of nested blocks are keys too. The `=` may lie past the
  // body: it is the end token of a cut-off block such as `config {\n  url =`.
  IndexSpan<IndexEntry> read_config_keys(std::size_t first, std::size_t stop) {
    return read_entries([&](auto take) {
      long depth = 0;
      for (std::size_t i = first; i < stop; ++i) {
        const IndexToken& token = tokens_[i];
        if (is_punctuation(text_, token, '(') || is_punctuation(text_, token, '[')) {
          ++depth;
        } else if (is_punctuation(text_, token, ')') || is_punctuation(text_, token, ']')) {
          --depth;
        } else if (depth == 0 && is_identifier(token) && i + 1 < tokens_.size() &&
                   is_punctuation(text_, tokens_[i + 1], '=')) {
          take(i);
        }
      }
    });
  }

  std::string_view text_;
  const std::vector<IndexToken>& tokens_;
  const Landmarks& landmarks_;
  Landmarks::Hints hints_;
  // The records of the declarations read so far; made with the first declaration.
  std::shared_ptr<IndexRecords> records_;
  // Extents being gathered, reused from one model body to the next: the fields, and the field
  // attributes followed by the `@@` attributes.
  std::vector<FieldExtent> field_extents_;
  std::vector<AttributeExtent> attribute_extents_;
};

}  // namespace

bool IndexDeclaration::operator==(const IndexDeclaration& other) const {
  return fields == other.fields && block_attributes == other.block_attributes &&
         enum_values == other.enum_values && config_entries == other.config_entries &&
         name == other.name && name_range == other.name_range && range == other.range &&
         body_range == other.body_range && kind == other.kind;
}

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

DocumentIndex build_document_index(std::string_view text) {
  DocumentIndex index;
  Landmarks landmarks;
  // Schemas hold a token for every four to six bytes: room for one every four spares the copies
  // and the fresh memory of a growing list in the common case without a pass that counts them,
  // and a denser text grows the list once. (Room for one every two bytes, as many as a text can
  // have, kept the server's heap larger: about 4 MB more at its peak for a 1 MB schema.)
  index.tokens.reserve(text.size() / 4 + 16);
  index.text = text;
  index.end = Tokenizer(text, index.tokens, landmarks).run();
  index.declarations = BlockScanner(text, index.tokens, landmarks).scan();
  return index;
}

}  // namespace korvel
