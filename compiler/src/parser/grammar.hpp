// The grammar of the schema language: a parsing expression grammar run over one text, yielding
// a tree of pairs or the furthest failure with the rules expected there.
#pragma once

#include <cstddef>
#include <cstdint>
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

  std::uint32_t start = 0;  // byte offset of the matched text
  std::uint32_t end = 0;    // byte offset one past it
  std::uint32_t subtree_end = 0;
  GrammarRule rule = GrammarRule::EOI;
};

class PairTree;

// A reference to one pair of a tree; cheap to copy, valid while the tree lives.
class Pair {
 public:
  Pair(const PairTree* tree, std::uint32_t index) : tree_(tree), index_(index) {}
  GrammarRule rule() const;
  std::size_t start() const;
  std::size_t end() const;
  std::string_view text() const;  // the matched slice of the input
  class Pairs inner() const;

 private:
  const PairTree* tree_;
  std::uint32_t index_;
};

// The inner pairs of one pair, consumed in order: `next` removes the first one.
class Pairs {
 public:
  Pairs(const PairTree* tree, std::uint32_t begin, std::uint32_t end)
      : tree_(tree), begin_(begin), end_(end) {}
  bool empty() const { return begin_ >= end_; }
  Pair peek() const { return Pair(tree_, begin_); }  // requires !empty()
  Pair next();                                       // requires !empty()

 private:
  const PairTree* tree_;
  std::uint32_t begin_;
  std::uint32_t end_;
};

class PairTree {
 public:
  PairTree(std::string_view text, std::vector<PairNode> nodes)
      : text_(text), nodes_(std::move(nodes)) {}
  std::string_view text() const { return text_; }
  const std::vector<PairNode>& nodes() const { return nodes_; }
  Pair top() const { return Pair(this, 0); }  // requires a non-empty tree

 private:
  std::string_view text_;
  std::vector<PairNode> nodes_;
};

inline GrammarRule Pair::rule() const {
  return tree_->nodes()[index_].rule;
}
inline std::size_t Pair::start() const {
  return tree_->nodes()[index_].start;
}
inline std::size_t Pair::end() const {
  return tree_->nodes()[index_].end;
}
inline std::string_view Pair::text() const {
  const PairNode& node = tree_->nodes()[index_];
  return tree_->text().substr(node.start, node.end - node.start);
}
inline Pairs Pair::inner() const {
  return Pairs(tree_, index_ + 1, tree_->nodes()[index_].subtree_end);
}
inline Pair Pairs::next() {
  const Pair pair(tree_, begin_);
  begin_ = tree_->nodes()[begin_].subtree_end;
  return pair;
}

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
std::string syntax_error_text(const SyntaxError& error);
SchemaError schema_error_from_syntax_error(const SyntaxError& error);

}  // namespace korvel::grammar
