// The whole-schema rules and the single-file compile. Pure functions; safe from any thread.
#pragma once

#include <span>
#include <string_view>

#include "korvel/schema_error.hpp"
#include "korvel/schema_items.hpp"
#include "korvel/syntax_tree.hpp"

namespace korvel {

// Parses a text without imports under "schema.korvel" and checks it as a whole: the parse, then
// `compile_parsed_schema` on the tree.
Result<Schema> compile_schema_text(std::string_view text);

// The single-file compile of a schema already parsed (under "schema.korvel"): refuses imports,
// then checks the schema as a whole. Gives the error `compile_schema_text` gives for the text the
// schema was parsed from, or success exactly when it succeeds.
Status compile_parsed_schema(const Schema& schema);
// The same with the facts of the schema's items already read (`items` built from the schema's
// items), for a caller that reads them for checks of its own.
Status compile_parsed_schema(const checker::SchemaItems& items);

// Checks the items of one schema (or of a whole project) in the fixed order of phases and
// returns the first violated rule.
Status validate_schema(std::span<const SchemaItem> items);
Status validate_schema(const checker::SchemaItems& items);

// The words a generated field may not be named.
bool is_reserved_keyword(std::string_view name);

// "String", "Integer", "Float", "Boolean", "DateTime", "Date", "Json".
bool is_builtin_scalar(std::string_view name);

}  // namespace korvel
