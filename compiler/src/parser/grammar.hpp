// The grammar of the schema language: a parsing expression grammar run over one text, yielding
// a tree of pairs or the furthest failure with the rules expected there.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvel/schema_error.hpp"

namespace korvel::grammar {

// The 33 rules; the number orders the expected rules in a syntax error.
enum class GrammarRule : std::uint8_t {
  EOI,
  WHITESPACE,
  COMMENT,
  schema,
  item,
  import_statement,
  config_block,
  config_entry,
  config_value,
  config_array,
  config_object,
  env_call,
  workspace_block,
  workspace_entry,
  enum_block,
  enum_value,
  model_block,
  model_field,
  model_attribute,
  field_type,
  field_optional,
  field_list,
  attribute,
  attribute_arguments,
  attribute_argument,
  named_argument,
  attribute_value,
  attribute_call,
  attribute_array,
  ident,
  string_literal,
  number_literal,
  boolean_literal,
};

std::string_view rule_name(GrammarRule rule);

// Texts are matched up to this many bytes; a longer one fails at this offset.
inline constexpr std::size_t kMaxTextSize = 0xFFFFFFFF;

// Pairs are stored flat, in pre-order: a pair's inner pairs follow it directly, and
// `subtree_end` is the index one past its last descendant. A large schema yields hundreds of
// thousands of pairs, so offsets are kept in 32 bits (texts stay below kMaxTextSize) and the
// fields are laid out for size; the constructor takes them in their reading order.
struct PairNode {
  PairNode() = default;
  PairNode(GrammarRule rule, std::size_t start, std::size_t end, std::uint32_t subtree_end)
      : start(static_cast<std::uint32_t>(start)),
        end(static_cast<std::uint32_t>(end)),
        subtree_end(subtree_end),
        rule(rule) {}

  // No default values: room for many pairs is allocated at once and left untouched until used.
  std::uint32_t start;  // byte offset of the matched text
  std::uint32_t end;    // byte offset one past it
  std::uint32_t subtree_end;
  GrammarRule rule;
};

// A reference to one pair of a flat list of pairs over a text; cheap to copy, valid while that
// list lives. It points at the nodes and the text directly, so reading a pair costs one load.
class Pair {
 public:
  Pair(const PairNode* nodes, const char* text, std::uint32_t index)
      : nodes_(nodes), text_(text), index_(index) {}
  GrammarRule rule() const { return nodes_[index_].rule; }
  std::size_t start() const { return nodes_[index_].start; }
  std::size_t end() const { return nodes_[index_].end; }
  std::string_view text() const {  // the matched slice of the input
    const PairNode& node = nodes_[index_];
    return std::string_view(text_ + node.start, node.end - node.start);
  }
  class Pairs inner() const;

 private:
  const PairNode* nodes_;
  const char* text_;
  std::uint32_t index_;
};

// The inner pairs of one pair, consumed in order: `next` removes the first one.
class Pairs {
 public:
  Pairs(const PairNode* nodes, const char* text, std::uint32_t begin, std::uint32_t end)
      : nodes_(nodes), text_(text), begin_(begin), end_(end) {}
  bool empty() const { return begin_ >= end_; }
  Pair peek() const { return Pair(nodes_, text_, begin_); }  // requires !empty()
  Pair next() {                                              // requires !empty()
    const Pair pair(nodes_, text_, begin_);
    begin_ = nodes_[begin_].subtree_end;
    return pair;
  }

 private:
  const PairNode* nodes_;
  const char* text_;
  std::uint32_t begin_;
  std::uint32_t end_;
};

inline Pairs Pair::inner() const {
  return Pairs(nodes_, text_, index_ + 1, nodes_[index_].subtree_end);
}

class PairTree {
 public:
  PairTree(std::string_view text, std::unique_ptr<PairNode[]> nodes, std::size_t size)
      : text_(text), nodes_(std::move(nodes)), size_(size) {}
  PairTree(std::string_view text, const std::vector<PairNode>& nodes)
      : PairTree(text, std::make_unique<PairNode[]>(nodes.size()), nodes.size()) {
    std::copy(nodes.begin(), nodes.end(), nodes_.get());
  }
  std::string_view text() const { return text_; }
  std::span<const PairNode> nodes() const { return {nodes_.get(), size_}; }
  Pair top() const { return Pair(nodes_.get(), text_.data(), 0); }  // requires a non-empty tree

 private:
  std::string_view text_;
  std::unique_ptr<PairNode[]> nodes_;
  std::size_t size_;
};

// The record of a failed run.
struct SyntaxError {
  std::size_t position = 0;  // byte offset of the furthest failure
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  std::vector<GrammarRule> expected;  // sorted by rule number, no duplicates, never empty
  std::string source_line;            // the line holding the position, every "\r" removed
};

// Runs the grammar from `start` at the beginning of the text; from `schema`, which ends with
// EOI, the whole text must match. Arrays, objects and calls nest at most 256 deep inside one
// value: the next opening bracket or parenthesis fails with the rule it would have begun. The
// tree refers to `text`.
std::variant<PairTree, SyntaxError> parse_rule(GrammarRule start, std::string_view text);

// The sizes of the lists of every model block of a text that matches, in text order, as a
// reader of the text meets the lists: for each model block its number of fields, then of block
// attributes; for each field its number of attributes; for each attribute (field or block) its
// number of arguments, none when it has no parentheses; for each call its number of arguments;
// for each array its number of values. A size above kMaxListSize is kept as that: the sizes
// only size allocations, and two bytes each keep them small beside the tree.
using ModelListSizes = std::vector<std::uint16_t>;
inline constexpr std::uint32_t kMaxListSize = 0xFFFF;

// Receives the items of a `schema` run one by one, in text order.
class ItemSink {
 public:
  // Called once, before the first item, with the number of items to come and the sizes of
  // the lists of their model blocks.
  virtual void expect(std::size_t items, ModelListSizes list_sizes) = 0;
  // `item` and its inner pairs are valid only during the call.
  virtual void take(Pair item) = 0;
  // A model block, read by the sink from the text, which matches: it begins at `start`, and
  // the sink returns the offset just past its closing brace.
  virtual std::size_t take_model(std::size_t start) = 0;

 protected:
  ~ItemSink() = default;
};

// Runs `schema` over the whole text like parse_rule, but hands each matched item to `sink` and
// then forgets its pairs, so only the pairs of one item are ever held; model blocks are handed
// over as their start only. The sink hears of items only when the whole text matches;
// otherwise the syntax error is returned.
std::optional<SyntaxError> match_schema_items(std::string_view text, ItemSink& sink);
// Matches the one item of a `schema` run over `text` that begins at `start`, where such a run
// tries an item after the trivia before it. The sink hears of the item (`expect`, then `take` or
// `take_model`) only when it matches; returns whether it matched and ended at `end`.
bool match_item_at(std::string_view text, std::size_t start, std::size_t end, ItemSink& sink);

std::string syntax_error_text(const SyntaxError& error);
SchemaError schema_error_from_syntax_error(const SyntaxError& error);

}  // namespace korvel::grammar
