// The protocol structures of code actions, with their JSON forms: the request's parameters with
// the diagnostics the editor sends back, and the quick fixes the server answers with.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lsp/json.hpp"
#include "protocol/document_events.hpp"
#include "protocol/formatting.hpp"
#include "protocol/lsp_types.hpp"
#include "protocol/workspace_edit.hpp"

namespace korvel {

// A diagnostic as the editor sent it. The quick fixes read its range, code and message; the
// whole object is kept as sent, so that the fix that answers it carries an exact copy.
struct ContextDiagnostic {
  Range range;
  std::optional<std::string> code;  // a string code only; a number or no code reads as none
  std::string message;
  Json sent;

  bool operator==(const ContextDiagnostic&) const = default;
};

// Only what the server reads: the document and the diagnostics. The request's range and the
// context's `only` filter do not change the answer, so they are not read.
struct CodeActionParams {
  TextDocumentIdentifier text_document;
  std::vector<ContextDiagnostic> diagnostics;
};

// A quick fix: always of kind "quickfix" and preferred.
struct CodeAction {
  std::string title;
  std::vector<ContextDiagnostic> diagnostics;
  WorkspaceEdit edit;

  bool operator==(const CodeAction&) const = default;
};

void from_json(const Json& json, ContextDiagnostic& diagnostic);
void from_json(const Json& json, CodeActionParams& params);
void to_json(OrderedJson& json, const ContextDiagnostic& diagnostic);
void to_json(OrderedJson& json, const CodeAction& action);

}  // namespace korvel
