// The protocol's workspace edit as the server writes it, with its JSON form: only `changes`, a
// map from document URL to its text edits (never `documentChanges` or `changeAnnotations`).
// Shared by rename and the quick fixes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "lsp/json.hpp"
#include "protocol/formatting.hpp"

namespace korvel {

// Document URL to its edits. Ordered by URL so that an answer is written the same way each time.
using WorkspaceChanges = std::map<std::string, std::vector<TextEdit>>;

struct WorkspaceEdit {
  WorkspaceChanges changes;

  bool operator==(const WorkspaceEdit&) const = default;
};

void to_json(OrderedJson& json, const WorkspaceEdit& edit);

}  // namespace korvel
