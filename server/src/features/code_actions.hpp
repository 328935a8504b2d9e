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
#include "lsp/cancellation.hpp"
#include "protocol/code_actions.hpp"

namespace korvel {

// One fix per diagnostic it can answer, in the order of the diagnostics; edits are made to the
// document at `uri`, whose context this is. A cancelled request stops between diagnostics and
// within long comparisons by throwing RequestCancelled.
std::vector<CodeAction> quick_fixes(const RequestContext& context, std::string_view uri,
                                    std::span<const ContextDiagnostic> diagnostics,
                                    const CancelToken& cancel = {});

// The names of the context's named enums and models: the document's own in text order, then the
// imported ones.
std::vector<std::string> declared_type_names(const RequestContext& context);

// Appends the built-in scalar type names.
void builtin_scalar_names(std::vector<std::string>& names);

// The Levenshtein distance counted in Unicode scalar values.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The same when it is at most `limit`, else some number above `limit`. Only the cells within
// `limit` of the table's diagonal are worked out, and the work stops at the first row whose cells
// all exceed `limit`: texts of n characters cost n times `limit` at most, however long they are.
std::size_t edit_distance_within(std::string_view a, std::string_view b, std::size_t limit);

// The candidate closest to the unknown name, compared in lower case, and its distance; of equal
// distances the first. None when every candidate is further than `limit` (or there is none).
std::optional<std::pair<std::string, std::size_t>> closest_type_name(
    std::span<const std::string> candidates, std::string_view unknown,
    std::size_t limit = std::numeric_limits<std::size_t>::max(), const CancelToken& cancel = {});

}  // namespace korvel
