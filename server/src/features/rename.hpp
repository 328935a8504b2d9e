// Rename of a model, enum, field or enum value: the check of a new name, the name under the
// cursor that a rename would change, and the edits that rename every occurrence in a project's
// files or in one document. Pure functions of a request's index and the project loaded for it;
// safe from any thread. The edits across a project's files stop between files when their request
// is cancelled, by throwing RequestCancelled.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "analysis/editor_urls.hpp"
#include "analysis/index_queries.hpp"
#include "analysis/workspace.hpp"
#include "lsp/cancellation.hpp"
#include "protocol/rename.hpp"

namespace korvel {

// The refusal of a new name that breaks the identifier rule.
inline constexpr std::string_view kInvalidRenameMessage = "Korvel names must be valid identifiers.";

// An ASCII letter or `_`, then ASCII letters, digits and `_`; the empty text is none.
bool is_identifier(std::string_view name);

// The range and text of the name under the position, when it names a known model, enum, field or
// enum value.
std::optional<PrepareRenameResult> prepare_rename_at(const ContextIndex& index, Position position);

// One edit per range, in order, each replacing the range by the new name.
std::vector<TextEdit> range_text_edits(const std::vector<Range>& ranges, std::string_view new_name);

// For each file of the project with occurrences of the symbol, its URL under `naming` and its
// edits (replacing an entry already there). Files without occurrences or without a URL add
// nothing.
void rename_edits_by_file(const Project& project, const IndexSymbol& symbol,
                          std::string_view new_name, WorkspaceChanges& changes,
                          const FileNaming& naming, const CancelToken& cancel = {});

// The edits of a document without a project: one entry for its URL, even an empty one.
WorkspaceEdit rename_in_document(const IndexSymbol& symbol, const DocumentIndex& own,
                                 std::string_view uri, std::string_view new_name);

}  // namespace korvel
