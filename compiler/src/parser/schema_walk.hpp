// The walk from the pair tree of a successful run to the syntax tree.
#pragma once

#include "grammar.hpp"
#include "korvel/schema_error.hpp"
#include "korvel/syntax_tree.hpp"
#include "tree_walk.hpp"

namespace korvel::parser {

// Converts the `schema` pair of `tree` (a run over `context.text`) item by item, stopping at
// the first error. The tree must hold its top pair.
Result<Schema> build_schema(const WalkContext& context, const grammar::PairTree& tree);

}  // namespace korvel::parser
