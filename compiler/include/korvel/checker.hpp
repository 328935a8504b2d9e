// The whole-schema rules and the single-file compile. Pure functions; safe from any thread.
#pragma once

#include <span>
#include <string_view>

#include "korvel/schema_error.hpp"
#include "korvel/syntax_tree.hpp"

namespace korvel {

// Parses a text without imports under "schema.korvel" and checks it as a whole.
Result<Schema> compile_schema_text(std::string_view text);

// Checks the items of one schema (or of a whole project) in the fixed order of phases and
// returns the first violated rule.
Status validate_schema(std::span<const SchemaItem> items);

// The words a generated field may not be named.
bool is_reserved_keyword(std::string_view name);

// "String", "Integer", "Float", "Boolean", "DateTime", "Date", "Json".
bool is_builtin_scalar(std::string_view name);

}  // namespace korvel
