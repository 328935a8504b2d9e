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

// Pairs are stored flat, in pre-order: a pair's inner pairs follow it directly, and
// `subtree_end` is the index one past its last descendant.
struct PairNode {
  GrammarRule rule;
  std::size_t start;        // byte offset of the matched text
  std::size_t end;          // byte offset one past it
  std::uint32_t subtree_end;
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

// The record of a failed run.
struct SyntaxError {
  std::size_t position = 0;  // byte offset of the furthest failure
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  std::vector<GrammarRule> expected;  // sorted by rule number, no duplicates, never empty
  std::string source_line;            // the line holding the position, every "\r" removed
};

// Runs the grammar from `start` over the whole text. The tree refers to `text`.
std::variant<PairTree, SyntaxError> parse_rule(GrammarRule start, std::string_view text);
std::string syntax_error_text(const SyntaxError& error);
SchemaError schema_error_from_syntax_error(const SyntaxError& error);

}  // namespace korvel::grammar
