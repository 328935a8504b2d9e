// Parsing schema texts into syntax trees. Pure functions of their input; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "korvel/schema_error.hpp"
#include "korvel/syntax_tree.hpp"
#include "korvel/text_change.hpp"

namespace korvel {

// Parses one schema file; the tree keeps a copy of `file`, which every Span views, and errors
// that carry a file copy it.
Result<Schema> parse_schema(std::string_view text, std::string_view file);

// The file name under which a single document is parsed.
inline constexpr std::string_view kDocumentFile = "schema.korvel";

// Parses a single document under the fixed file name "schema.korvel".
Result<Schema> parse_schema_text(std::string_view text);

// Where an item of a parsed text lies: from its first byte to just past its last.
struct ItemExtent {
  std::size_t start = 0;
  std::size_t end = 0;

  bool operator==(const ItemExtent&) const = default;
};

// The parse of a single document with where its items lie, from which the parse of the text
// after a change can take the items that the change leaves as they were.
struct ParsedSchema {
  Result<Schema> tree = Schema();
  std::vector<ItemExtent> extents;  // one for each item of a tree that parsed, else none
  // Set only by reparse_schema_text, when the change left every item saying what it said: it
  // changed white space or comments alone, between items or inside one, so that the tree differs
  // from the old one in its spans only.
  bool moved_only = false;
};

// parse_schema_text with the items' extents.
ParsedSchema parse_schema_text_with_extents(std::string_view text);

// The parse of `text`, which `old_text` became by a change, from `previous`, the parse of
// `old_text`, which it consumes. Where the change lies inside one item (not on its first or last
// byte) or in the trivia between two, and the line of the next item starts after the change in
// both texts, only that item is matched and read again (or none) and the other items are taken
// over, the spans of those after it moved by the lines the change added or removed; the result is
// what parse_schema_text_with_extents(text) gives, which is what it does in every other case. An
// item read again takes its lists from the heap, so an item replaced leaves at most its first
// version in the tree's arenas. `change`, when given, is find_text_change of the two texts.
// The result is `moved_only` when the items it took over and the one it read again (if any) are
// those of the old text, moved.
ParsedSchema reparse_schema_text(std::string_view text, std::string_view old_text,
                                 ParsedSchema previous, std::optional<TextChange> change = {});

}  // namespace korvel
