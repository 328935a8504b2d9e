// The protocol structures of rename, with their JSON forms: the rename parameters and the
// prepare-rename answer (a range with a placeholder). The answer of a rename is a WorkspaceEdit.
#pragma once

#include <string>
#include <vector>

#include "lsp/json.hpp"
#include "protocol/document_events.hpp"
#include "protocol/formatting.hpp"
#include "protocol/lsp_types.hpp"
#include "protocol/workspace_edit.hpp"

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

void from_json(const Json& json, RenameParams& params);
void to_json(OrderedJson& json, const PrepareRenameResult& result);

}  // namespace korvel
