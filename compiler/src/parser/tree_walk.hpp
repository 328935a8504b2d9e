// Helpers shared by the steps that turn a pair tree into syntax-tree records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "grammar.hpp"
#include "korvel/schema_error.hpp"
#include "korvel/syntax_tree.hpp"

namespace korvel::parser {

using grammar::GrammarRule;
using grammar::Pair;
using grammar::Pairs;

// Line and column (1-based, columns in characters) of byte offsets of one text, each at the
// start of a character as pair starts are; "\n" and "\r\n" end a line, a lone "\r" does not.
// A walk looks positions up in text order, a short step after the last one, so each lookup
// counts lines and characters from the last position looked up, forward or back, instead of
// building a table of line starts for the whole text; the lookups of one walk stay linear even
// on a single very long line. Belongs to one walk: lookups update that memo and are not safe
// from several threads at once.
class SourcePositions {
 public:
  explicit SourcePositions(std::string_view text) : text_(text) {}
  struct LineColumn {
    std::uint64_t line;
    std::uint64_t column;
  };
  LineColumn at(std::size_t offset) const;
  // The same, written to `line` and `column`: a span's line and column are stored straight from
  // the registers, where a returned pair is spilled in two halves and read back in one, which
  // stalls the load on every record.
  void locate(std::size_t offset, std::uint64_t& line, std::uint64_t& column) const;
  // The start of the line of the last offset looked up.
  std::size_t last_line_start() const { return last_line_start_; }
  // Moves the memo to a position counted by a reader of the text: the character start
  // `offset`, its line and column, and the start of that line. The reader of model blocks
  // counts lines as it steps over the text and tells the memo where it stopped, so the next
  // lookup counts from there.
  void assume(std::size_t offset, std::uint64_t line, std::size_t line_start,
              std::uint64_t column) const {
    last_offset_ = offset;
    last_line_ = line;
    last_line_start_ = line_start;
    last_column_ = column;
  }

 private:
  std::string_view text_;
  // The last lookup: its byte offset, the start of its line, its line and column.
  mutable std::size_t last_offset_ = 0;
  mutable std::size_t last_line_start_ = 0;
  mutable std::uint64_t last_line_ = 1;
  mutable std::uint64_t last_column_ = 1;
};

// What every step of the walk reads: the text, the file name for spans, and positions.
struct WalkContext {
  std::string_view text;
  std::string_view file;
  const SourcePositions& positions;
  // Where the lists and texts of enums and models are allocated: the arena of the tree being
  // built.
  TreeArena* arena = nullptr;
};

// `context` with its file name replaced by a copy that `schema` owns, which the spans of the walk
// view, and with a new arena that `schema` owns for the lists and texts of its enums and models.
WalkContext with_owned_storage(const WalkContext& context, Schema& schema);

Span span_of_pair(const WalkContext& context, const Pair& pair);
// The same, written into `span` in place, as the walk sets one span on each fresh record.
void set_span(Span& span, const WalkContext& context, const Pair& pair);
// The same for the character at a byte offset.
void set_span_at(Span& span, const WalkContext& context, std::size_t offset);
// The message at the pair's start, without a file.
SchemaError error_at_pair(const WalkContext& context, const Pair& pair, std::string_view message);
// The next pair when it has the expected rule; otherwise the message at that pair's start, or
// at 1:1 when no pair is left (both without a file).
SchemaError unexpected_pair(const WalkContext& context, const Pairs& pairs,
                            std::string_view message);
// Inline, as the walk calls it for nearly every name; only a miss builds an error.
inline Result<Pair> expect_pair(const WalkContext& context, Pairs& pairs, GrammarRule expected,
                                std::string_view message) {
  if (!pairs.empty() && pairs.peek().rule() == expected) [[likely]] {
    return pairs.next();
  }
  SchemaError error = unexpected_pair(context, pairs, message);
  if (!pairs.empty()) pairs.next();
  return error;
}
std::string unquote_string(std::string_view literal);
// The same, appended to `out` (an empty string of a fresh record) without a temporary.
void unquote_into(std::string& out, std::string_view literal);
// The same, kept in `arena`.
TreeText unquote_kept(TreeArena& arena, std::string_view literal);

// Reads one `config_block` pair.
Result<ConfigBlock> read_config_block(const WalkContext& context, const Pair& pair);

}  // namespace korvel::parser
