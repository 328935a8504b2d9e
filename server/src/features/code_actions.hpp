// Quick fixes for three of the server's own diagnostics: a missing config block, a config block
// without a database URL, and an unknown field type (replaced by the closest known type name).
// The fixes answer the diagnostics the editor sends with the request; nothing is checked anew.
// Pure functions of their arguments; safe from any thread.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/request_context.hpp"
#include "protocol/code_actions.hpp"

namespace korvel {

// One fix per diagnostic it can answer, in the order of the diagnostics; edits are made to the
// document at `uri`, whose context this is.
std::vector<CodeAction> quick_fixes(const RequestContext& context, std::string_view uri,
                                    std::span<const ContextDiagnostic> diagnostics);

// The names of the context's named enums and models: the document's own in text order, then the
// imported ones.
std::vector<std::string> declared_type_names(const RequestContext& context);

// Appends the built-in scalar type names.
void builtin_scalar_names(std::vector<std::string>& names);

// The Levenshtein distance counted in Unicode scalar values.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The candidate closest to the unknown name, compared in lower case, and its distance; of equal
// distances the first. None without candidates. When the closest is further than `limit`, the
// answer is only some candidate further than `limit`.
std::optional<std::pair<std::string, std::size_t>> closest_type_name(
    std::span<const std::string> candidates, std::string_view unknown,
    std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace korvel
