// The server's own, forgiving reading of one schema text: its tokens and the config, enum and
// model blocks with their fields, attributes, arguments, enum values and config keys, each with
// protocol ranges. It works on any text, also one that does not parse, so navigation, the
// outline, diagnostics and completion keep working while the user types.
//
// Positions are zero-based lines and characters counted in UTF-16 code units; only "\n" ends a
// line (a "\r" before it is the last character of its line); range ends are exclusive.
//
// An index is immutable once built and may be read from any thread. Its tokens view the indexed
// text, which must outlive it (a SchemaDocument owns both); the declarations view records that the
// index holds (HeldRecords), so they may be copied into the indexes of other documents together
// with those.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "korvel/text_change.hpp"
#include "korvel/tree_list.hpp"
#include "protocol/lsp_types.hpp"

namespace korvel {

enum class IndexTokenKind : std::uint8_t { Identifier, String, Number, Punctuation };

enum class DeclarationKind : std::uint8_t { Config, Enum, Model };

// The tokens are most of an index, so a token is kept small (8 bytes): it names its bytes in the
// indexed text by a 32-bit offset and size rather than copying them (a copy of each cost a large
// share of building, keeping and freeing an index), and the kind takes the two top bits of the
// size. Its text and its range are read through the index: the range is counted from the index's
// line starts when asked for, as few tokens' ranges ever are (a range kept in every token tripled
// the memory that building an index writes on every keystroke).
struct IndexToken {
  // No token of a text the server takes comes near these limits; a longer one saturates.
  static constexpr std::uint32_t kMaxSize = (std::uint32_t{1} << 30) - 1;

  IndexToken() = default;
  IndexToken(std::uint32_t offset, std::uint32_t size, IndexTokenKind kind)
      : offset(offset),
        size_and_kind((size > kMaxSize ? kMaxSize : size) | static_cast<std::uint32_t>(kind)
                                                                << 30) {}

  std::uint32_t offset = 0;  // of the first byte in the indexed text
  std::uint32_t size_and_kind = static_cast<std::uint32_t>(IndexTokenKind::Punctuation) << 30;

  std::uint32_t size() const { return size_and_kind & kMaxSize; }
  IndexTokenKind kind() const { return static_cast<IndexTokenKind>(size_and_kind >> 30); }

  // Exactly as written in `indexed_text`; a string keeps its quotes and escapes.
  std::string_view text(std::string_view indexed_text) const {
    const std::size_t first = offset < indexed_text.size() ? offset : indexed_text.size();
    return indexed_text.substr(first, size());
  }

  bool operator==(const IndexToken&) const = default;
};

// Byte offsets at which the lines of a text begin: 0, then just after every line feed; they turn
// byte offsets into positions and back. Offsets are 32 bits, as a token's are.
struct LineIndex {
  std::vector<std::uint32_t> line_starts{0};
  // The offset of the first byte from 0x80 up on each line that has one, in order. Before it, and
  // on the other lines, a byte is a character of one UTF-16 unit; schemas are nearly all ASCII.
  std::vector<std::uint32_t> first_non_ascii;

  LineIndex() = default;
  explicit LineIndex(std::string_view text);

  // The position of a byte offset on a character boundary of `text`, the text whose lines these
  // are (binary search for the line, then a count of UTF-16 code units from the line start); an
  // offset past the end is the end.
  Position offset_to_position(std::string_view text, std::size_t offset) const;

  // The byte offset of the last character boundary of `text` whose position is not after
  // `position`: a position inside a surrogate pair falls back to the start of its character, one
  // past the end of its line to the line's end (its line feed), one past the last line to the end
  // of the text.
  std::size_t position_to_offset(std::string_view text, Position position) const;

  bool operator==(const LineIndex&) const = default;
};

// A run of records in the lists of an index (IndexRecords): the fields of a model, the
// attributes of a field, the arguments of an attribute, the values of an argument or an enum. Read
// like a std::vector (range-for, size, indexing); equal by the records it views.
template <class T>
class IndexSpan {
 public:
  using value_type = T;
  using const_iterator = const T*;

  IndexSpan() = default;
  IndexSpan(const T* data, std::size_t size)
      : data_(data), size_(static_cast<std::uint32_t>(size)) {}

  const T* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + size_; }
  const T& operator[](std::size_t i) const noexcept { return data_[i]; }
  const T& at(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("IndexSpan::at");
    return data_[i];
  }
  const T& front() const noexcept { return data_[0]; }
  const T& back() const noexcept { return data_[size_ - 1]; }

  friend bool operator==(const IndexSpan& a, const IndexSpan& b) {
    if (a.size_ != b.size_) return false;
    for (std::size_t i = 0; i < a.size_; ++i) {
      if (!(a.data_[i] == b.data_[i])) return false;
    }
    return true;
  }

 private:
  const T* data_ = nullptr;
  std::uint32_t size_ = 0;  // no list of the index comes near the limit
};

// A text with its range: an enum value, a config key or an attribute argument's value.
struct IndexEntry {
  TreeText text;
  Range range;

  bool operator==(const IndexEntry&) const = default;
};

struct IndexArgument {
  TreeText name;     // empty for the positional argument
  Range name_range;  // for the positional argument, the first token inside the parentheses
  IndexSpan<IndexEntry> values;  // nearly always one

  bool operator==(const IndexArgument&) const = default;
};

struct IndexAttribute {
  TreeText name;  // without the at-signs
  Range name_range;
  IndexSpan<IndexArgument> arguments;  // empty without parentheses, nearly always one with
  // From the first `@` to the closing parenthesis (or the token standing in for a missing one),
  // or to the end of the name without parentheses.
  Range range;

  bool operator==(const IndexAttribute&) const = default;
};

struct IndexField {
  TreeText name;
  Range name_range;
  TreeText type_name;  // without `?` or `[]`
  Range type_range;
  IndexSpan<IndexAttribute> attributes;
  Range range;  // from the name to the last token that belongs to the field
  bool optional = false;
  bool list = false;  // never set together with `optional`

  bool operator==(const IndexField&) const = default;
};

struct IndexRecords;

struct IndexDeclaration {
  IndexSpan<IndexField> fields;                // models only
  IndexSpan<IndexAttribute> block_attributes;  // `@@` attributes, models only
  IndexSpan<IndexEntry> enum_values;           // enums only
  IndexSpan<IndexEntry> config_entries;        // one per key, config only
  // Only for an enum or model whose keyword is directly followed by an identifier.
  std::optional<TreeText> name;
  Range name_range;  // meaningful only when `name` is present
  Range range;       // from the keyword to the end of the closing brace
  Range body_range;  // from the end of the opening brace to the start of the closing brace
  DeclarationKind kind = DeclarationKind::Model;
  // What the spans and a long name view. A declaration owns nothing: whatever holds it holds
  // its records too (see HeldRecords), so freeing many declarations reads none of them.
  const IndexRecords* records = nullptr;

  // By content; `records` only says where it lies.
  bool operator==(const IndexDeclaration& other) const;
};

static_assert(std::is_trivially_destructible_v<IndexDeclaration>,
              "freeing the declarations of an index reads none of them");

// The records of all declarations of an index, each kind kept in a few large blocks rather than a
// block for every model, field with attributes and enum, which made building and freeing an
// index slow. A block is filled up to the room it was given and never grows, so the spans that
// view it stay valid; a run that does not fit starts the next, larger block. The records own
// nothing: a text too long to stand in its record is kept in `texts`, so freeing the records
// frees their blocks without reading them.
struct IndexRecords {
  TreeArena texts{TreeArena::kMinBlock};
  std::vector<std::vector<IndexField>> fields;
  std::vector<std::vector<IndexAttribute>> attributes;  // a model's field attributes, then `@@`
  std::vector<std::vector<IndexArgument>> arguments;
  // Enum values, config keys and the values of arguments.
  std::vector<std::vector<IndexEntry>> entries;
};

// The records that a list of declarations views, held as long as the declarations are: an
// index holds those of its own and its imported declarations, and declarations copied out of an
// index are held with them (DeclarationCopies). A few per index: each build and each update of
// a declaration reads into records of its own. Equal always: what is held says nothing of what
// the declarations say.
struct HeldRecords {
  std::vector<std::shared_ptr<const IndexRecords>> list;

  // Holds those of `other` too, each once.
  void add(const HeldRecords& other);
  bool operator==(const HeldRecords&) const { return true; }
};

// Declarations copied out of other indexes (a file's imported ones), with their records.
struct DeclarationCopies {
  std::vector<IndexDeclaration> declarations;
  HeldRecords records;
};

struct DocumentIndex {
  std::vector<IndexDeclaration> declarations;  // in the order of their keywords
  // What the document's imports make visible; empty in a freshly built index, filled only in a
  // request's copy. Lookups by name search `declarations` first, then these.
  std::vector<IndexDeclaration> imported_declarations;
  HeldRecords records;             // of `declarations` and `imported_declarations`
  std::vector<IndexToken> tokens;  // every token of the text, in order
  LineIndex lines;                 // of the indexed text
  std::string_view text;           // the indexed text, which the tokens name parts of

  // The token's bytes in the indexed text.
  std::string_view text_of(const IndexToken& token) const { return token.text(text); }

  // The position of a byte offset of the indexed text on a character boundary, such as a token's
  // start or end.
  Position position_of(std::size_t offset) const { return lines.offset_to_position(text, offset); }

  // The position of the end of the indexed text.
  Position end() const { return position_of(text.size()); }

  // The token's range, counted from the start of its line.
  Range range_of(const IndexToken& token) const;

  // Appends the ranges of the tokens at the given indexes of `tokens`, which rise; each is
  // counted on from the one before, so that many tokens on one long line cost one count of it.
  void append_ranges(const std::vector<std::size_t>& token_indexes,
                     std::vector<Range>& ranges) const;

  bool operator==(const DocumentIndex&) const = default;
};

// Copies of the declarations of `index`, which stay valid once it is gone.
inline DeclarationCopies copy_declarations(const DocumentIndex& index) {
  return DeclarationCopies{index.declarations, index.records};
}

// Builds the index of a text. Never fails: any text, also an empty or broken one, has an index.
// The tokens view `text`, which must outlive the index.
DocumentIndex build_document_index(std::string_view text);

// A temporary string would leave the tokens viewing freed memory; its index cannot be built.
template <class Text>
concept TemporaryString =
    std::is_same_v<std::remove_cvref_t<Text>, std::string> && !std::is_lvalue_reference_v<Text>;
template <TemporaryString Text>
DocumentIndex build_document_index(Text&& text) = delete;

// The index of `text` built from `previous`, the index of the text it replaces, where the change
// is one that cannot move what lies around it: between two declarations, or inside the body of
// one, with the brackets it holds matched as those it replaces were. Then only the tokens around
// the change are cut again and only the declaration it falls in is read again; the declarations
// after it are read again from their tokens where the change moved their lines or shares a line
// with the next one, and the rest is taken from `previous`, whose records the result shares. The
// result equals build_document_index(text). Otherwise none. Both texts must outlive what they
// view.
// `change`, when given, is find_text_change of the two texts.
std::optional<DocumentIndex> update_document_index(const DocumentIndex& previous,
                                                   std::string_view text,
                                                   std::optional<TextChange> change = {});
template <TemporaryString Text>
std::optional<DocumentIndex> update_document_index(const DocumentIndex& previous, Text&& text,
                                                   std::optional<TextChange> change = {}) = delete;

// A change of white space and comments alone, as the index sees it: the space between two tokens
// (or the start or end of the text) that holds the change, its start, and its end before and
// after the change.
struct SpaceChange {
  Position start;    // in both texts
  Position end;      // in the text before
  Position new_end;  // in the text after
};

// The space that holds the change from the text of `before` to that of `after`, when the change
// left every token as it was: both indexes have the same tokens, of the same kinds and sizes, the
// change lies in the space between two of them in both texts and neither makes nor empties it,
// and the tokens after it moved by its length. Then the two indexes say the same, only moved. Else
// none. `change` is find_text_change of the two texts.
std::optional<SpaceChange> find_space_change(const DocumentIndex& before,
                                             const DocumentIndex& after, const TextChange& change);

}  // namespace korvel
