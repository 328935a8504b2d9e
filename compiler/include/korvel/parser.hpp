// Parsing schema texts into syntax trees. Pure functions of their input; safe from any thread.
#pragma once

#include <string_view>

#include "korvel/schema_error.hpp"
#include "korvel/syntax_tree.hpp"

namespace korvel {

// Parses one schema file; the tree keeps a copy of `file`, which every Span views, and errors
// that carry a file copy it.
Result<Schema> parse_schema(std::string_view text, std::string_view file);

// Parses a single document under the fixed file name "schema.korvel".
Result<Schema> parse_schema_text(std::string_view text);

}  // namespace korvel
