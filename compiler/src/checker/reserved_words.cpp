#include <algorithm>
#include <array>
#include <string_view>

#include "korvel/checker.hpp"

namespace korvel {

namespace {

// Sorted, so that a lookup is a binary search.
constexpr std::array<std::string_view, 52> kReservedWords = {
    "Self",     "abstract", "as",     "async",   "await",    "become", "box",    "break", "const",
    "continue", "crate",    "do",     "dyn",     "else",     "enum",   "extern", "false", "final",
    "fn",       "for",      "gen",    "if",      "impl",     "in",     "let",    "loop",  "macro",
    "match",    "mod",      "move",   "mut",     "override", "priv",   "pub",    "ref",   "return",
    "self",     "static",   "struct", "super",   "trait",    "true",   "try",    "type",  "typeof",
    "unsafe",   "unsized",  "use",    "virtual", "where",    "while",  "yield",
};

constexpr std::array<std::string_view, 7> kBuiltinScalars = {
    "String", "Integer", "Float", "Boolean", "DateTime", "Date", "Json",
};

}  // namespace

static_assert(std::is_sorted(kReservedWords.begin(), kReservedWords.end()));

bool is_reserved_keyword(std::string_view name) {
  return std::binary_search(kReservedWords.begin(), kReservedWords.end(), name);
}

bool is_builtin_scalar(std::string_view name) {
  return std::find(kBuiltinScalars.begin(), kBuiltinScalars.end(), name) != kBuiltinScalars.end();
}

}  // namespace korvel
