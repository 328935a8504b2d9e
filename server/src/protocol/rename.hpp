// The protocol structures of rename, with their JSON forms: the rename parameters, the
// prepare-rename answer (a range with a placeholder) and the workspace edit, which carries only
// `changes`.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "lsp/json.hpp"
#include "protocol/document_events.hpp"
#include "protocol/formatting.hpp"
#include "protocol/lsp_types.hpp"

namespace korvel {

struct RenameParams {
  TextDocumentIdentifier text_document;
  Position position;
  std::string new_name;
};

struct PrepareRenameResult {
  Range range;
  std::string placeholder;

  bool operator==(const PrepareRenameResult&) const = default;
};

// Document URL to its edits. Ordered by URL so that an answer is written the same way each time.
using WorkspaceChanges = std::map<std::string, std::vector<TextEdit>>;

struct WorkspaceEdit {
  WorkspaceChanges changes;
};

void from_json(const Json& json, RenameParams& params);
void to_json(OrderedJson& json, const PrepareRenameResult& result);
void to_json(OrderedJson& json, const WorkspaceEdit& edit);

}  // namespace korvel
