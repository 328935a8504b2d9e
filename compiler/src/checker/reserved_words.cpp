// The words a field or model may not be named with, and the built-in scalar types: lookups the
// checker makes for every name of a schema.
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

namespace {

// Shorter words first, then in text order: most steps of a search compare two lengths, not
// two texts, which matters when every field name of a large schema is looked up.
constexpr bool shorter_first(std::string_view a, std::string_view b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

constexpr std::array<std::string_view, kReservedWords.size()> kReservedWordsByLength = [] {
  std::array<std::string_view, kReservedWords.size()> words = kReservedWords;
  std::sort(words.begin(), words.end(), shorter_first);
  return words;
}();

}  // namespace

bool is_reserved_keyword(std::string_view name) {
  return std::binary_search(kReservedWordsByLength.begin(), kReservedWordsByLength.end(), name,
                            shorter_first);
}

bool is_builtin_scalar(std::string_view name) {
  return std::find(kBuiltinScalars.begin(), kBuiltinScalars.end(), name) != kBuiltinScalars.end();
}

}  // namespace korvel
