// The protocol structures of requests at a position and of navigation answers, with their JSON
// forms: the position parameters shared by hover, definition, highlights and rename, the
// references parameters and document highlights (locations are in lsp_types).
#pragma once

#include <string>

#include "lsp/json.hpp"
#include "protocol/document_events.hpp"
#include "protocol/lsp_types.hpp"

namespace korvel {

struct TextDocumentPositionParams {
  TextDocumentIdentifier text_document;
  Position position;
};

struct ReferenceParams {
  TextDocumentIdentifier text_document;
  Position position;
  bool include_declaration = false;  // `context.includeDeclaration`
};

enum class DocumentHighlightKind { Text = 1, Read = 2, Write = 3 };

struct DocumentHighlight {
  Range range;
  DocumentHighlightKind kind = DocumentHighlightKind::Text;

  bool operator==(const DocumentHighlight&) const = default;
};

void from_json(const Json& json, TextDocumentPositionParams& params);
void from_json(const Json& json, ReferenceParams& params);
void to_json(OrderedJson& json, const DocumentHighlight& highlight);

}  // namespace korvel
