#include "korvel/parser.hpp"

namespace korvel {

// Placeholder until the grammar lands.
Result<Schema> parse_schema(std::string_view, std::string_view) { return Schema{}; }

}  // namespace korvel
