// Building the document index: a tokenizer of its own, then a block scan over the tokens that
// reads config, enum and model bodies. Nothing here can fail; broken text is stepped over.
#include "analysis/document_index.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>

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
static_assert(sizeof(IndexToken) <= 8);

// The position of the first element of `sorted` that is at or after `from` by `key`. The block
// scan asks in nearly always rising order, each answer a few entries past the last, so the
// search starts at the last answer (`hint`) and steps forward; a binary search covers a long
// jump or a step back. The answer is the one of a binary search over the whole list.
template <class T, class Key>
std::size_t search_from(const std::vector<T>& sorted, std::size_t from, std::size_t& hint,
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

// Where the run of ASCII bytes of text[from, to) ends: `to` when all are ASCII. Schemas are nearly
// all ASCII, so sixteen bytes are checked at once, also past `to` while inside the text, which
// spares a byte loop at the end of every short stretch.
std::size_t ascii_run_end(std::string_view text, std::size_t from, std::size_t to) {
  const char* const data = text.data();
  std::size_t i = from;
  while (i < to) {
    if (i + 16 > text.size()) {
      while (i < to && static_cast<unsigned char>(data[i]) < 0x80) {
        ++i;
      }
      return i;
    }
    const int high_bits =
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)));
    if (high_bits != 0) {
      return std::min(
          to, i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high_bits))));
    }
    i += 16;
  }
  return to;
}

// UTF-16 code units of the characters of text[from, to), which starts on a character boundary:
// the number of bytes while they are ASCII, then a count of the characters.
std::uint32_t units_between(std::string_view text, std::size_t from, std::size_t to) {
  if (to <= from) {
    return 0;
  }
  const std::size_t ascii_end = ascii_run_end(text, from, to);
  const std::uint32_t ascii = to_u32(ascii_end - from);
  return ascii_end == to ? ascii : ascii + utf16_length(text.substr(ascii_end, to - ascii_end));
}

// Notes the first byte from 0x80 up of each line of the text that has one, for the lines'
// starts already noted. Schemas are nearly all ASCII: on a line without such a byte a character
// is a byte, and a position costs a subtraction. One pass of sixteen bytes at a time.
void note_non_ascii(std::string_view text, LineIndex& lines) {
  const std::vector<std::uint32_t>& starts = lines.line_starts;
  lines.first_non_ascii.clear();
  std::size_t line = 0;
  std::size_t offset = ascii_run_end(text, 0, text.size());
  while (offset < text.size()) {
    while (line + 1 < starts.size() && starts[line + 1] <= offset) {
      ++line;
    }
    lines.first_non_ascii.push_back(to_u32(offset));
    if (line + 1 >= starts.size()) {
      break;
    }
    offset = ascii_run_end(text, starts[line + 1], text.size());
  }
}

// The index of the line that holds `offset`, among the lines [first, stop) of `line_starts`, the
// first of which starts at or before it.
std::size_t line_of(std::span<const std::uint32_t> line_starts, std::size_t first, std::size_t stop,
                    std::size_t offset) {
  const auto after =
      std::upper_bound(line_starts.begin() + static_cast<std::ptrdiff_t>(first) + 1,
                       line_starts.begin() + static_cast<std::ptrdiff_t>(stop), offset,
                       [](std::size_t value, std::uint32_t start) { return value < start; });
  return static_cast<std::size_t>(after - line_starts.begin()) - 1;
}

// Positions of byte offsets for the block scan, which asks for them in nearly always rising
// order. The cursor keeps the line of its last answer and how far that line is ASCII from its
// start, where a character is a byte: an offset there costs a subtraction, and a later line is
// found by steps forward, which double. Past a line's ASCII start it counts on from its last
// answer (or the one before, as a positional argument's value starts again at the argument's
// first token), so the ranges of a text on one long line are not each counted from its start.
// The scan keeps one cursor for each run of records that it reads in order.
class PositionCursor {
 public:
  // Offsets are 32 bits, as the tokens' and the line starts' are: a text past that limit is read
  // as cut there, and a position costs no check for overflow.
  PositionCursor(std::string_view text, const LineIndex& lines)
      : text_(text.substr(0, UINT32_MAX)),
        starts_(lines.line_starts.data()),
        line_count_(lines.line_starts.size()),
        non_ascii_(lines.first_non_ascii.data()),
        non_ascii_count_(lines.first_non_ascii.size()),
        line_index_(line_count_ - 1) {}

  // The position of an offset on a character boundary. The common case, an offset on the ASCII
  // start of the current line, is kept small enough to be inlined.
  Position at(std::size_t offset) {
    if (offset >= line_start_ && offset <= ascii_end_) [[likely]] {
      return Position{line_, static_cast<std::uint32_t>(offset - line_start_)};
    }
    return at_elsewhere(offset);
  }

  Position start(const IndexToken& token) { return at(token.offset); }
  Position end(const IndexToken& token) { return at(std::size_t{token.offset} + token.size()); }

  Range range(const IndexToken& token) {
    const std::size_t first = token.offset;
    if (first >= line_start_ && first + token.size() <= ascii_end_) [[likely]] {
      const auto character = static_cast<std::uint32_t>(first - line_start_);
      return Range{Position{line_, character}, Position{line_, character + token.size()}};
    }
    const Position start = at_elsewhere(first);
    return Range{start, at(first + token.size())};
  }

 private:
  // An offset past the ASCII start of the current line with its UTF-16 units from the line start.
  struct Mark {
    std::size_t offset;
    std::uint32_t units;
  };

  [[gnu::noinline]] Position at_elsewhere(std::size_t offset) {
    offset = std::min(offset, text_.size());
    if (offset >= next_line_start_ || offset < line_start_) {
      move_to_line_of(offset);
    }
    if (offset <= ascii_end_) {
      return Position{line_, static_cast<std::uint32_t>(offset - line_start_)};
    }
    return Position{line_, units_beyond_ascii(offset)};
  }

  void move_to_line_of(std::size_t offset) {
    constexpr std::size_t kSteps = 4;
    std::size_t line = line_index_;
    if (offset < line_start_) {
      // An earlier line, which only a degenerate text or the first answer asks for.
      line = line_of(0, line + 1, offset);
      non_ascii_next_ = 0;
    } else {
      // A later line, nearly always the next one: the lines after it are tried at doubling
      // distances, then searched between the last two tried, so a short jump costs little.
      std::size_t low = line + 1;  // starts at or before the offset
      std::size_t step = 1;
      while (low + step < line_count_ && starts_[low + step] <= offset) {
        low += step;
        step *= 2;
      }
      line = line_of(low, std::min(low + step, line_count_), offset);
    }
    line_index_ = line;
    line_ = to_u32(line);
    line_start_ = std::min<std::size_t>(starts_[line], text_.size());
    next_line_start_ = line + 1 < line_count_ ? starts_[line + 1] : text_.size() + 1;
    // The line's line feed is the last offset on the line.
    const std::size_t line_end = std::min(next_line_start_ - 1, text_.size());
    ascii_end_ = line_end;
    // The lines' first non-ASCII bytes are stepped through as the lines are, a long jump
    // searched.
    for (std::size_t steps = 0;
         non_ascii_next_ < non_ascii_count_ && non_ascii_[non_ascii_next_] < line_start_; ++steps) {
      if (steps == kSteps) {
        non_ascii_next_ = static_cast<std::size_t>(
            std::lower_bound(non_ascii_ + non_ascii_next_, non_ascii_ + non_ascii_count_,
                             line_start_,
                             [](std::uint32_t value, std::size_t start) { return value < start; }) -
            non_ascii_);
        break;
      }
      ++non_ascii_next_;
    }
    if (non_ascii_next_ < non_ascii_count_ && non_ascii_[non_ascii_next_] < ascii_end_) {
      ascii_end_ = non_ascii_[non_ascii_next_];
    }
    if (ascii_end_ < line_end) {
      last_ = previous_ = Mark{ascii_end_, static_cast<std::uint32_t>(ascii_end_ - line_start_)};
    }
  }

  // korvel::line_of over the cursor's line starts.
  std::size_t line_of(std::size_t first, std::size_t stop, std::size_t offset) const {
    return korvel::line_of({starts_, line_count_}, first, stop, offset);
  }

  std::uint32_t units_beyond_ascii(std::size_t offset) {
    Mark from = last_;
    if (offset < from.offset) {
      from = offset >= previous_.offset
                 ? previous_
                 : Mark{ascii_end_, static_cast<std::uint32_t>(ascii_end_ - line_start_)};
    }
    previous_ = from;
    last_ = Mark{offset, from.units + units_between(text_, from.offset, offset)};
    return last_.units;
  }

  std::string_view text_;
  const std::uint32_t* starts_;  // of the lines
  std::size_t line_count_;
  const std::uint32_t* non_ascii_;  // the lines' first non-ASCII bytes
  std::size_t non_ascii_count_;
  // The first of those at or after the current line's start, or past those before it.
  std::size_t non_ascii_next_ = 0;
  // The current line; at first none, its start past every offset, so the first answer searches
  // all lines.
  std::size_t line_index_;
  std::uint32_t line_ = 0;  // the same, as positions count it
  std::size_t line_start_ = SIZE_MAX;
  std::size_t next_line_start_ = 0;
  // Where the line's first non-ASCII byte is, or its end (its line feed or the end of the text).
  std::size_t ascii_end_ = 0;
  Mark last_{0, 0};
  Mark previous_{0, 0};
};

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

// Notes the at-signs, braces and parentheses among the tokens of a text, in order, matching each
// closing bracket with the latest opening one not yet closed.
class LandmarkNoter {
 public:
  explicit LandmarkNoter(Landmarks& landmarks) : landmarks_(landmarks) {}

  // Notes the one-byte punctuation `c`, the token at `index`.
  void punctuation(char c, std::size_t index) {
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

 private:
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

  Landmarks& landmarks_;
  // Entries of `braces` and `parentheses` whose closing token has not come yet.
  std::vector<std::size_t> open_braces_;
  std::vector<std::size_t> open_parentheses_;
};

// Cuts a text into tokens in one pass, noting where each line starts. Positions are not counted
// here: few tokens' ranges are ever asked for, and they are counted from the line starts then.
class Tokenizer {
 public:
  Tokenizer(std::string_view text, std::vector<IndexToken>& tokens,
            std::vector<std::uint32_t>& line_starts, Landmarks& landmarks)
      : text_(text),
        tokens_(tokens),
        line_starts_(line_starts),
        landmarks_(landmarks),
        noter_(landmarks) {}

  // Cuts the whole text.
  void run() {
    run_from(0, [](std::size_t) { return false; });
  }

  // Cuts the text from `offset`, where a cut of the whole text would start a token (or at 0),
  // until `stop(offset)` holds at such a place or the text ends; returns where it stopped.
  template <class Stop>
  std::size_t run_from(std::size_t offset, Stop stop) {
    offset_ = offset;
    const char* const data = text_.data();
    const std::size_t size = text_.size();
    while (offset_ < size) {
      if (stop(offset_)) {
        return offset_;
      }
      const char c = data[offset_];
      const unsigned char classes = byte_class(c);
      if (c == '\n') {
        ++offset_;
        line_starts_.push_back(to_u32(offset_));
        continue;
      }
      if ((classes & kBlank) != 0) {
        // Runs of spaces that align columns are common; they are crossed in one go.
        skip_ascii<kBlank>();
        continue;
      }
      const std::size_t start = offset_;
      if ((classes & kIdentifierStart) != 0) {
        skip_ascii<kIdentifierPart>();
        note_keyword(start);
        emit(start, IndexTokenKind::Identifier);
        continue;
      }
      if ((classes & kDigit) != 0 ||
          (c == '-' && offset_ + 1 < size && (byte_class(data[offset_ + 1]) & kDigit) != 0)) {
        skip_ascii<kNumberPart>();
        emit(start, IndexTokenKind::Number);
        continue;
      }
      if (c == '#' || (c == '/' && offset_ + 1 < size && data[offset_ + 1] == '/')) {
        skip_comment();
        continue;
      }
      if (c == '"') {
        read_string();
        emit(start, IndexTokenKind::String);
        continue;
      }
      if (static_cast<unsigned char>(c) < 0x80) {
        ++offset_;
        note_landmark(c);
        emit(start, IndexTokenKind::Punctuation);
        continue;
      }
      const document::DecodedChar decoded = decode_utf8(text_, offset_);
      offset_ += decoded.length;
      if (!is_white_space(decoded.code_point)) {
        emit(start, IndexTokenKind::Punctuation);
      }
    }
    return offset_;
  }

 private:
  // The token from `start` to the current byte.
  void emit(std::size_t start, IndexTokenKind kind) {
    tokens_.emplace_back(to_u32(start), to_u32(offset_ - start), kind);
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
        offset_ = end + static_cast<std::size_t>(__builtin_ctz(outside));
        return;
      }
      end += 16;
    }
    while (end < size && (byte_class(data[end]) & part) != 0) {
      ++end;
    }
    offset_ = end;
  }

  // A comment runs to the line feed, which is then read as white space, or to the end of the text.
  void skip_comment() {
    const void* found = std::memchr(text_.data() + offset_, '\n', text_.size() - offset_);
    offset_ = found != nullptr
                  ? static_cast<std::size_t>(static_cast<const char*>(found) - text_.data())
                  : text_.size();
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
    for (const char* found = data + start;
         (found = static_cast<const char*>(std::memchr(found, '\n', end - (found - data)))) !=
         nullptr;
         ++found) {
      line_starts_.push_back(to_u32(static_cast<std::size_t>(found - data) + 1));
    }
    offset_ = end;
  }

  // Notes a one-byte punctuation token that the block scan looks for; called before the token
  // is added, so its index is the current count.
  void note_landmark(char c) { noter_.punctuation(c, tokens_.size()); }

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
      // Joined as numbers, not booleans, without a branch per keyword.
      keyword = (static_cast<int>(bytes == word_number("config")) |
                 static_cast<int>(bytes == word_number("enum")) |
                 static_cast<int>(bytes == word_number("model"))) != 0;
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
  std::vector<std::uint32_t>& line_starts_;
  Landmarks& landmarks_;
  LandmarkNoter noter_;
  std::size_t offset_ = 0;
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
// little memory and a large one few blocks (freeing each block of a large index waits on memory
// for its neighbours' headers). Returns the block, whose size is where the run starts;
// the reference holds until the next call for the same kind, which may move the list of blocks.
template <class T>
std::vector<T>& room_for(std::vector<std::vector<T>>& blocks, std::size_t count) {
  constexpr std::size_t kFirstBlock = 16;
  constexpr std::size_t kLargestBlock = 4096;
  if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < count) {
    const std::size_t room =
        blocks.empty() ? kFirstBlock : std::min(2 * blocks.back().capacity(), kLargestBlock);
    blocks.emplace_back().reserve(std::max(room, count));
  }
  return blocks.back();
}

class BlockScanner {
 public:
  BlockScanner(std::string_view text, const std::vector<IndexToken>& tokens, const LineIndex& lines,
               const Landmarks& landmarks)
      : text_(text), tokens_(tokens), landmarks_(landmarks), cursor_(text, lines) {}

  // Reads the declaration whose keyword is token k, if it is one, and returns its end token.
  std::optional<std::size_t> read_one(std::size_t k, std::vector<IndexDeclaration>& declarations) {
    return read_declaration(k, declarations);
  }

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

  // Adds the records of the declarations read to those that `held` holds.
  void hold_records(HeldRecords& held) const {
    if (records_ != nullptr) held.list.push_back(records_);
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
    declaration.records = records_.get();
    const Position start = cursor_.start(keyword);
    if (named) {
      declaration.name.emplace(records_->texts, tokens_[k + 1].text(text_));
      declaration.name_range = cursor_.range(tokens_[k + 1]);
    }
    const std::size_t open = brace->open;
    // An unclosed block ends at the last token, which is the brace itself when nothing follows.
    const std::size_t end = brace->close != kNone ? brace->close : tokens_.size() - 1;
    const Position body_start = cursor_.end(tokens_[open]);
    // The body's records are read with a cursor of their own from the opening brace on, while
    // this one moves on to the closing brace and the next declaration.
    const PositionCursor body = cursor_;
    const Range end_range = cursor_.range(tokens_[end]);
    declaration.range = Range{start, end_range.end};
    declaration.body_range = Range{body_start, end_range.start};
    const std::size_t body_first = open + 1;
    const std::size_t body_stop = std::max(end, body_first);
    switch (kind) {
      case DeclarationKind::Model:
        read_model_body(body_first, body_stop, body, declaration);
        break;
      case DeclarationKind::Enum: {
        PositionCursor values = body;
        declaration.enum_values = read_enum_values(body_first, body_stop, values);
        break;
      }
      case DeclarationKind::Config: {
        PositionCursor keys = body;
        declaration.config_entries = read_config_keys(body_first, body_stop, keys);
        break;
      }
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

  // The fields and `@@` attributes of a model body [first, stop), whose positions `body` gives
  // from the opening brace on. Their extents are found first, so the runs of fields and
  // attributes are placed at their sizes and every record is built where it stays, while the
  // body's tokens are still at hand. The fields with their attributes and the `@@` attributes
  // are each read in the order of their tokens, with a cursor of their own: the two may
  // interleave, and in a broken body overlap.
  void read_model_body(std::size_t first, std::size_t stop, const PositionCursor& body,
                       IndexDeclaration& declaration) {
    field_extents_.clear();
    attribute_extents_.clear();
    find_fields(first, stop);
    const std::size_t field_attributes = attribute_extents_.size();
    find_block_attributes(first, stop);

    // The attribute records are placed first, so the fields can view them; a field's attributes
    // are filled with the field, whose tokens they follow, so one cursor serves both.
    IndexAttribute* attributes = nullptr;
    if (!attribute_extents_.empty()) {
      std::vector<IndexAttribute>& block =
          room_for(records_->attributes, attribute_extents_.size());
      const std::size_t start = block.size();
      block.resize(start + attribute_extents_.size());  // within the room, so nothing moves
      attributes = block.data() + start;
      PositionCursor cursor = body;
      for (std::size_t i = field_attributes; i < attribute_extents_.size(); ++i) {
        read_attribute(attribute_extents_[i], attributes[i], cursor);
      }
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
    PositionCursor cursor = body;
    for (const FieldExtent& extent : field_extents_) {
      // Every member given at once: a default-constructed record cleared first and then
      // assigned was a third of the time of this loop.
      const IndexToken& name = tokens_[extent.name];
      const IndexToken& type = tokens_[extent.name + 1];
      const Range name_range = cursor.range(name);
      const Range type_range = cursor.range(type);
      for (std::size_t i = extent.first_attribute;
           i < extent.first_attribute + extent.attribute_count; ++i) {
        read_attribute(attribute_extents_[i], attributes[i], cursor);
      }
      const Position end = cursor.end(tokens_[extent.last]);
      // (Braces: clang 14 has no parenthesised aggregate initialisation for emplace_back.)
      block.push_back(
          IndexField{TreeText(records_->texts, name.text(text_)), name_range,
                     TreeText(records_->texts, type.text(text_)), type_range,
                     extent.attribute_count != 0
                         ? IndexSpan<IndexAttribute>(attributes + extent.first_attribute,
                                                     extent.attribute_count)
                         : IndexSpan<IndexAttribute>(),
                     Range{name_range.start, end}, extent.optional, extent.list});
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

  // Fills a fresh attribute record from its extent, its positions from `cursor` in token order.
  void read_attribute(const AttributeExtent& extent, IndexAttribute& attribute,
                      PositionCursor& cursor) {
    const Position start = cursor.start(tokens_[extent.at]);
    attribute.name = TreeText(records_->texts, tokens_[extent.name].text(text_));
    attribute.name_range = cursor.range(tokens_[extent.name]);
    if (extent.parenthesised) {
      attribute.arguments = read_arguments(extent.name + 2, extent.last, cursor);
    }
    attribute.range = Range{start, cursor.end(tokens_[extent.last])};
  }

  // The arguments of an attribute from the tokens `first` (just after the opening parenthesis)
  // up to `stop` (the closing one, excluded): its named arguments, or else one positional
  // argument of all the tokens.
  IndexSpan<IndexArgument> read_arguments(std::size_t first, std::size_t stop,
                                          PositionCursor& cursor) {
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
      argument.name_range = cursor.range(tokens_[first]);
      argument.values = read_argument_values(first, stop, cursor);
      return {block.data() + start, 1};
    }
    for_each_named_argument(text_, tokens_, first, stop,
                            [&](std::size_t name, std::size_t value_first, std::size_t value_stop) {
                              IndexArgument& argument = block.emplace_back();
                              argument.name = TreeText(records_->texts, tokens_[name].text(text_));
                              argument.name_range = cursor.range(tokens_[name]);
                              argument.values =
                                  read_argument_values(value_first, value_stop, cursor);
                            });
    return {block.data() + start, count};
  }

  // Every non-punctuation token of [first, stop), a string without its surrounding quotes.
  IndexSpan<IndexEntry> read_argument_values(std::size_t first, std::size_t stop,
                                             PositionCursor& cursor) {
    stop = std::min(stop, tokens_.size());
    return read_entries(
        [&](auto take) {
          for (std::size_t i = first; i < stop; ++i) {
            if (tokens_[i].kind() != IndexTokenKind::Punctuation) take(i);
          }
        },
        cursor, /*trim_strings=*/true);
  }

  // Places an entry for every token i that `visit_all(take)` passes to `take(i)`, in rising
  // order; they are counted by a first call, so they form one run.
  // With `trim_strings`, a string's entry is its text without the surrounding quotes.
  template <class VisitAll>
  IndexSpan<IndexEntry> read_entries(VisitAll visit_all, PositionCursor& cursor,
                                     bool trim_strings = false) {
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
      block.push_back(IndexEntry{TreeText(records_->texts, text), cursor.range(token)});
    });
    return {block.data() + start, count};
  }

  // Every identifier of an enum body [first, stop).
  IndexSpan<IndexEntry> read_enum_values(std::size_t first, std::size_t stop,
                                         PositionCursor& cursor) {
    return read_entries(
        [&](auto take) {
          for (std::size_t i = first; i < stop; ++i) {
            if (is_identifier(tokens_[i])) take(i);
          }
        },
        cursor);
  }

  // Every identifier of a config body directly followed by `=`, outside parentheses and brackets.
  // Braces are not counted, so the keys of nested blocks are keys too. The `=` may lie past the
  // body: it is the end token of a cut-off block such as `config {\n  url =`.
  IndexSpan<IndexEntry> read_config_keys(std::size_t first, std::size_t stop,
                                         PositionCursor& cursor) {
    return read_entries(
        [&](auto take) {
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
        },
        cursor);
  }

  std::string_view text_;
  const std::vector<IndexToken>& tokens_;
  const Landmarks& landmarks_;
  Landmarks::Hints hints_;
  // Positions of the declarations' own tokens: keywords, names and braces.
  PositionCursor cursor_;
  // The records of the declarations read so far; made with the first declaration.
  std::shared_ptr<IndexRecords> records_;
  // Extents being gathered, reused from one model body to the next: the fields, and the field
  // attributes followed by the `@@` attributes.
  std::vector<FieldExtent> field_extents_;
  std::vector<AttributeExtent> attribute_extents_;
};

}  // namespace

void HeldRecords::add(const HeldRecords& other) {
  for (const std::shared_ptr<const IndexRecords>& records : other.list) {
    if (std::find(list.begin(), list.end(), records) == list.end()) list.push_back(records);
  }
}

bool IndexDeclaration::operator==(const IndexDeclaration& other) const {
  return fields == other.fields && block_attributes == other.block_attributes &&
         enum_values == other.enum_values && config_entries == other.config_entries &&
         name == other.name && name_range == other.name_range && range == other.range &&
         body_range == other.body_range && kind == other.kind;
}

LineIndex::LineIndex(std::string_view text) {
  const char* const data = text.data();
  std::size_t offset = 0;
  while (offset < text.size()) {
    const void* found = std::memchr(data + offset, '\n', text.size() - offset);
    if (found == nullptr) {
      break;
    }
    offset = static_cast<std::size_t>(static_cast<const char*>(found) - data) + 1;
    line_starts.push_back(to_u32(offset));
  }
  note_non_ascii(text, *this);
}

Position LineIndex::offset_to_position(std::string_view text, std::size_t offset) const {
  offset = std::min(offset, text.size());
  const std::size_t line = line_of(line_starts, 0, line_starts.size(), offset);
  return Position{to_u32(line), units_between(text, line_starts[line], offset)};
}

std::size_t LineIndex::position_to_offset(std::string_view text, Position position) const {
  if (position.line >= line_starts.size()) {
    return text.size();
  }
  const std::size_t start = std::min<std::size_t>(line_starts[position.line], text.size());
  // The line's end: its line feed, or the end of the text on the last line.
  const std::size_t end =
      position.line + 1 < line_starts.size()
          ? std::clamp<std::size_t>(line_starts[position.line + 1], start + 1, text.size() + 1) - 1
          : text.size();
  // On an ASCII stretch a character is a byte.
  const std::size_t ascii_stop = start + std::min<std::size_t>(position.character, end - start);
  std::size_t offset = ascii_run_end(text, start, ascii_stop);
  std::uint32_t units = to_u32(offset - start);
  while (offset < end) {
    const document::DecodedChar decoded = decode_utf8(text, offset);
    const std::uint32_t width = utf16_units(decoded.code_point);
    if (units + width > position.character) {
      break;
    }
    units += width;
    offset += decoded.length;
  }
  return offset;
}

Range DocumentIndex::range_of(const IndexToken& token) const {
  PositionCursor cursor(text, lines);
  return cursor.range(token);
}

void DocumentIndex::append_ranges(const std::vector<std::size_t>& token_indexes,
                                  std::vector<Range>& ranges) const {
  PositionCursor cursor(text, lines);
  for (const std::size_t i : token_indexes) {
    if (i < tokens.size()) {
      ranges.push_back(cursor.range(tokens[i]));
    }
  }
}

DocumentIndex build_document_index(std::string_view text) {
  DocumentIndex index;
  Landmarks landmarks;
  // Schemas hold a token for every four to six bytes: room for one every four spares the copies
  // and the fresh memory of a growing list in the common case without a pass that counts them,
  // and a denser text grows the list once. (Room for one every two bytes, as many as a text can
  // have, kept the server's heap larger: about 4 MB more at its peak for a 1 MB schema.)
  index.tokens.reserve(text.size() / 4 + 16);
  // Schema lines are rarely shorter than twenty bytes on average; a denser text grows the list.
  index.lines.line_starts.reserve(text.size() / 20 + 1);
  index.text = text;
  Tokenizer(text, index.tokens, index.lines.line_starts, landmarks).run();
  note_non_ascii(text, index.lines);
  BlockScanner scanner(text, index.tokens, index.lines, landmarks);
  index.declarations = scanner.scan();
  scanner.hold_records(index.records);
  return index;
}

namespace {

bool is_keyword(std::string_view word) {
  return word == "config" || word == "enum" || word == "model";
}

// What the block scan sees of a run of tokens: for braces and for parentheses, how many close one
// opened before the run and how many are left open after it, and whether the run holds braces
// or declaration keywords at all.
struct RunShape {
  struct Unmatched {
    long closing = 0;
    long opening = 0;

    void open() { ++opening; }
    void close() {
      if (opening > 0) {
        --opening;
      } else {
        ++closing;
      }
    }
    bool operator==(const Unmatched&) const = default;
  };
  Unmatched braces;
  Unmatched parentheses;
  bool has_braces = false;
  bool has_keywords = false;
};

RunShape shape_of(std::string_view text, std::span<const IndexToken> tokens) {
  RunShape shape;
  for (const IndexToken& token : tokens) {
    if (token.kind() == IndexTokenKind::Identifier) {
      shape.has_keywords = shape.has_keywords || is_keyword(token.text(text));
      continue;
    }
    if (token.kind() != IndexTokenKind::Punctuation || token.size() != 1) {
      continue;
    }
    switch (text[token.offset]) {
      case '{':
        shape.braces.open();
        shape.has_braces = true;
        break;
      case '}':
        shape.braces.close();
        shape.has_braces = true;
        break;
      case '(':
        shape.parentheses.open();
        break;
      case ')':
        shape.parentheses.close();
        break;
      default:
        break;
    }
  }
  return shape;
}

// The keywords, at-signs, braces and parentheses of the tokens [first, last], the brackets matched
// among themselves as the tokenizer matches them in a whole text.
Landmarks landmarks_of(std::string_view text, const std::vector<IndexToken>& tokens,
                       std::size_t first, std::size_t last) {
  Landmarks landmarks;
  LandmarkNoter noter(landmarks);
  for (std::size_t i = first; i <= last && i < tokens.size(); ++i) {
    const IndexToken& token = tokens[i];
    if (token.kind() == IndexTokenKind::Identifier && is_keyword(token.text(text))) {
      landmarks.keywords.push_back(i);
    } else if (token.kind() == IndexTokenKind::Punctuation && token.size() == 1) {
      noter.punctuation(text[token.offset], i);
    }
  }
  return landmarks;
}

// The lines of `text`, which is `old_lines`' text with the bytes [edit, old_end) replaced by
// text[edit, new_end): the lines before the change are the old ones, those after it the old ones
// moved, and only the lines the change touches are read again.
LineIndex moved_lines(const LineIndex& old_lines, std::string_view text, std::size_t edit,
                      std::size_t old_end, std::size_t new_end) {
  const auto shift = static_cast<std::uint32_t>(new_end - old_end);  // wraps as offsets do
  const std::vector<std::uint32_t>& old_starts = old_lines.line_starts;
  LineIndex lines;
  std::vector<std::uint32_t>& starts = lines.line_starts;
  // Lines that start at or before the change, and those that start after it.
  const auto before = static_cast<std::size_t>(
      std::upper_bound(old_starts.begin(), old_starts.end(), edit,
                       [](std::size_t value, std::uint32_t start) { return value < start; }) -
      old_starts.begin());
  const auto after = static_cast<std::size_t>(
      std::upper_bound(old_starts.begin(), old_starts.end(), old_end,
                       [](std::size_t value, std::uint32_t start) { return value < start; }) -
      old_starts.begin());
  const auto added = std::count(text.begin() + static_cast<std::ptrdiff_t>(edit),
                                text.begin() + static_cast<std::ptrdiff_t>(new_end), '\n');
  starts.reserve(before + static_cast<std::size_t>(added) + (old_starts.size() - after));
  starts.assign(old_starts.begin(), old_starts.begin() + static_cast<std::ptrdiff_t>(before));
  for (std::size_t at = edit; at < new_end; ++at) {
    if (text[at] == '\n') {
      starts.push_back(to_u32(at + 1));
    }
  }
  for (std::size_t i = after; i < old_starts.size(); ++i) {
    starts.push_back(old_starts[i] + shift);
  }

  // The first non-ASCII byte of each line: kept before the line of the change, read again on the
  // lines it touches, moved after them.
  const std::size_t first_line = before - 1;
  const std::size_t last_line = line_of(starts, 0, starts.size(), new_end);
  const std::size_t read_from = starts[first_line];
  const std::size_t read_to = last_line + 1 < starts.size() ? starts[last_line + 1] : text.size();
  const std::vector<std::uint32_t>& old_marks = old_lines.first_non_ascii;
  std::vector<std::uint32_t>& marks = lines.first_non_ascii;
  const auto kept = std::lower_bound(old_marks.begin(), old_marks.end(), read_from);
  marks.assign(old_marks.begin(), kept);
  for (std::size_t at = first_line; at <= last_line; ++at) {
    const std::size_t end = at + 1 < starts.size() ? starts[at + 1] : text.size();
    const std::size_t mark = ascii_run_end(text, starts[at], end);
    if (mark < end) {
      marks.push_back(to_u32(mark));
    }
  }
  for (auto i = std::lower_bound(old_marks.begin(), old_marks.end(),
                                 static_cast<std::uint32_t>(read_to - shift));
       i != old_marks.end(); ++i) {
    marks.push_back(*i + shift);
  }
  return lines;
}

// How many bytes past its end the cut of a text read to end the token: none for a one-byte
// punctuation, which ends where it begins (but `-` and `/` look at the next byte for a number or
// a comment); one for a word, number or string; three for a token that begins with a byte from
// 0x80 up, whose character is decoded: an invalid sequence of up to four bytes ends at its first
// byte when a later one does not continue it. A token that ends earlier than that before another
// token does too, as the reading stops at the first byte that is not a continuation.
std::size_t bytes_read_after(std::string_view text, const IndexToken& token) {
  const auto lead = static_cast<unsigned char>(text[token.offset]);
  if (lead >= 0x80) {
    return 3;
  }
  if (token.kind() == IndexTokenKind::Punctuation && token.size() == 1) {
    return lead == '-' || lead == '/' ? 1 : 0;
  }
  return 1;
}

// The index of the first token that starts at or after `offset`.
std::size_t first_token_from(const std::vector<IndexToken>& tokens, std::size_t offset) {
  return static_cast<std::size_t>(
      std::partition_point(tokens.begin(), tokens.end(),
                           [offset](const IndexToken& token) { return token.offset < offset; }) -
      tokens.begin());
}

std::size_t end_of(const IndexToken& token) {
  return std::size_t{token.offset} + token.size();
}

// The index of the first token that ends after `offset`.
std::size_t first_token_ending_after(const std::vector<IndexToken>& tokens, std::size_t offset) {
  return static_cast<std::size_t>(
      std::partition_point(tokens.begin(), tokens.end(),
                           [offset](const IndexToken& token) { return end_of(token) <= offset; }) -
      tokens.begin());
}

// The index of the first token of `text` whose cut may have read a byte from `edit` on: every
// token before it ends before `edit` by as many bytes as its cut read past it (see
// bytes_read_after), so a change from `edit` on leaves it as it was.
std::size_t first_token_read_from(std::string_view text, const std::vector<IndexToken>& tokens,
                                  std::size_t edit) {
  std::size_t first = first_token_ending_after(tokens, edit);
  while (first > 0 &&
         end_of(tokens[first - 1]) + bytes_read_after(text, tokens[first - 1]) > edit) {
    --first;
  }
  return first;
}

}  // namespace

std::optional<SpaceChange> find_space_change(const DocumentIndex& before,
                                             const DocumentIndex& after, const TextChange& change) {
  const std::vector<IndexToken>& old_tokens = before.tokens;
  const std::vector<IndexToken>& new_tokens = after.tokens;
  const std::size_t count = old_tokens.size();
  if (new_tokens.size() != count) {
    return std::nullopt;
  }
  // The first token that ends after the change begins, in both texts.
  const std::size_t k = first_token_ending_after(old_tokens, change.edit);
  if (first_token_ending_after(new_tokens, change.edit) != k) {
    return std::nullopt;
  }
  // The space between token k-1 and token k, which must hold the change and stay a space.
  const std::size_t old_start = k > 0 ? end_of(old_tokens[k - 1]) : 0;
  const std::size_t new_start = k > 0 ? end_of(new_tokens[k - 1]) : 0;
  const std::size_t old_end = k < count ? std::size_t{old_tokens[k].offset} : before.text.size();
  const std::size_t new_end = k < count ? std::size_t{new_tokens[k].offset} : after.text.size();
  if (old_end < change.old_end || new_end < change.new_end || old_start == old_end ||
      new_start == new_end) {
    return std::nullopt;
  }
  // The tokens after the space start where the old ones did, moved: the rest is then cut as
  // before. Those before it are the old ones, as far as their cut may have read the changed bytes.
  if (k < count && (new_end - change.new_end != old_end - change.old_end ||
                    new_tokens[k].size_and_kind != old_tokens[k].size_and_kind)) {
    return std::nullopt;
  }
  for (std::size_t i = first_token_read_from(before.text, old_tokens, change.edit); i < k; ++i) {
    if (!(new_tokens[i] == old_tokens[i])) {
      return std::nullopt;
    }
  }
  return SpaceChange{before.position_of(old_start), before.position_of(old_end),
                     after.position_of(new_end)};
}

std::optional<DocumentIndex> update_document_index(const DocumentIndex& previous,
                                                   std::string_view text,
                                                   std::optional<TextChange> change) {
  const std::string_view old_text = previous.text;
  if (text.size() >= UINT32_MAX || old_text.size() >= UINT32_MAX) {
    return std::nullopt;
  }
  if (!change) {
    change = find_text_change(old_text, text);
  }
  const std::size_t edit = change->edit;
  const std::size_t old_end = change->old_end;
  const std::size_t new_end = change->new_end;
  const auto delta =
      static_cast<std::int64_t>(text.size()) - static_cast<std::int64_t>(old_text.size());
  // The text is cut again from the end of the last token whose cut read no changed byte, until a
  // token starts after the change where one started before: from there on the tokens are those
  // of the old text, moved by the change in length.
  const std::vector<IndexToken>& old_tokens = previous.tokens;
  const std::size_t first = first_token_read_from(old_text, old_tokens, edit);
  const std::size_t window_start = first == 0 ? 0 : end_of(old_tokens[first - 1]);
  const std::size_t after_edit = first_token_from(old_tokens, edit);
  std::vector<IndexToken> cut;
  std::vector<std::uint32_t> cut_line_starts;
  Landmarks cut_landmarks;
  std::size_t resume = old_tokens.size();
  Tokenizer(text, cut, cut_line_starts, cut_landmarks)
      .run_from(window_start, [&, next = after_edit](std::size_t offset) mutable {
        if (offset < new_end) {
          return false;
        }
        const auto old_offset = static_cast<std::int64_t>(offset) - delta;
        while (next < old_tokens.size() && old_tokens[next].offset < old_offset) {
          ++next;
        }
        if (next < old_tokens.size() && old_tokens[next].offset == old_offset) {
          resume = next;
          return true;
        }
        return false;
      });
  const std::size_t window_end =
      resume < old_tokens.size() ? old_tokens[resume].offset : old_text.size();

  // The brackets outside the change must match as before, so that the block scan finds every
  // declaration outside it where it was.
  const RunShape old_shape =
      shape_of(old_text, std::span(old_tokens).subspan(first, resume - first));
  const RunShape new_shape = shape_of(text, cut);
  if (!(old_shape.braces == new_shape.braces) ||
      !(old_shape.parentheses == new_shape.parentheses)) {
    return std::nullopt;
  }

  DocumentIndex index;
  index.text = text;
  index.tokens.resize(first + cut.size() + (old_tokens.size() - resume));
  IndexToken* const tokens = index.tokens.data();
  std::copy(old_tokens.begin(), old_tokens.begin() + static_cast<std::ptrdiff_t>(first), tokens);
  std::copy(cut.begin(), cut.end(), tokens + first);
  IndexToken* const moved_tokens = tokens + first + cut.size();
  // Offsets wrap modulo 2^32 as the shift does; both texts are shorter than that.
  const auto shift = static_cast<std::uint32_t>(delta);
  for (std::size_t i = resume; i < old_tokens.size(); ++i) {
    moved_tokens[i - resume] = old_tokens[i];
    moved_tokens[i - resume].offset += shift;
  }
  const auto moved = [&](std::size_t old_index) {
    return static_cast<std::size_t>(static_cast<std::int64_t>(old_index) +
                                    static_cast<std::int64_t>(cut.size()) -
                                    static_cast<std::int64_t>(resume - first));
  };
  index.lines = moved_lines(previous.lines, text, edit, old_end, new_end);

  // The declaration that the change may fall in: the last one that starts before the window ends.
  const std::vector<IndexDeclaration>& old_declarations = previous.declarations;
  const auto offset_of = [&](Position position) {
    return previous.lines.position_to_offset(old_text, position);
  };
  const std::size_t after = static_cast<std::size_t>(
      std::partition_point(old_declarations.begin(), old_declarations.end(),
                           [&](const IndexDeclaration& declaration) {
                             return offset_of(declaration.range.start) < window_end;
                           }) -
      old_declarations.begin());
  // Later declarations keep their positions where the number of lines stays and they start on
  // a line after the change; otherwise they are read again.
  const bool later_kept =
      after == old_declarations.size() ||
      (index.lines.line_starts.size() == previous.lines.line_starts.size() &&
       old_declarations[after].range.start.line > index.position_of(new_end).line);
  std::optional<IndexDeclaration> changed;
  HeldRecords read_records;  // of the declarations read again
  const IndexDeclaration* last = after > 0 ? &old_declarations[after - 1] : nullptr;
  if (last == nullptr || offset_of(last->range.end) <= window_start) {
    // Between declarations: nothing there may start or end one, and no token may come or go
    // after the last one, where it would join a block left open before.
    const bool at_text_end = resume == old_tokens.size() && (first < resume || !cut.empty());
    if (old_shape.has_braces || old_shape.has_keywords || new_shape.has_braces ||
        new_shape.has_keywords || at_text_end) {
      return std::nullopt;
    }
  } else {
    // Inside the body of one declaration, which is read again.
    const std::size_t body_start = offset_of(last->body_range.start);
    const std::size_t body_end = offset_of(last->body_range.end);
    if (window_start < body_start || window_end > body_end) {
      return std::nullopt;
    }
    const std::size_t keyword = first_token_from(old_tokens, offset_of(last->range.start));
    const std::size_t end = moved(first_token_from(old_tokens, body_end));
    const Landmarks landmarks = landmarks_of(text, index.tokens, keyword, end);
    std::vector<IndexDeclaration> read;
    BlockScanner scanner(text, index.tokens, index.lines, landmarks);
    const std::optional<std::size_t> read_end = scanner.read_one(keyword, read);
    if (read_end != end || read.size() != 1) {
      return std::nullopt;
    }
    changed = read.front();
    scanner.hold_records(read_records);
  }

  index.declarations.reserve(old_declarations.size());
  const std::size_t kept_before = changed ? after - 1 : after;
  index.declarations.insert(index.declarations.end(), old_declarations.begin(),
                            old_declarations.begin() + static_cast<std::ptrdiff_t>(kept_before));
  if (changed) {
    index.declarations.push_back(std::move(*changed));
  }
  if (later_kept) {
    index.declarations.insert(index.declarations.end(),
                              old_declarations.begin() + static_cast<std::ptrdiff_t>(after),
                              old_declarations.end());
  } else {
    // The scan of the whole text reaches the first later keyword with every declaration before
    // it read, and what it reads from there depends on the tokens from there on only.
    const std::size_t keyword =
        moved(first_token_from(old_tokens, offset_of(old_declarations[after].range.start)));
    const Landmarks landmarks = landmarks_of(text, index.tokens, keyword, index.tokens.size() - 1);
    BlockScanner scanner(text, index.tokens, index.lines, landmarks);
    const std::vector<IndexDeclaration> later = scanner.scan();
    index.declarations.insert(index.declarations.end(), later.begin(), later.end());
    scanner.hold_records(read_records);
  }
  // Of the records of `previous`, those that the kept declarations still view: a declaration
  // read again leaves its old records behind, and an index that kept them all would grow with
  // every keystroke in one body. The declarations come in runs of the same records, so the list
  // of runs is short.
  std::vector<const IndexRecords*> viewed;
  for (const IndexDeclaration& declaration : index.declarations) {
    if (viewed.empty() || declaration.records != viewed.back()) {
      viewed.push_back(declaration.records);
    }
  }
  std::sort(viewed.begin(), viewed.end());
  for (const std::shared_ptr<const IndexRecords>& records : previous.records.list) {
    if (std::binary_search(viewed.begin(), viewed.end(), records.get())) {
      index.records.list.push_back(records);
    }
  }
  index.records.add(read_records);
  return index;
}

}  // namespace korvel
