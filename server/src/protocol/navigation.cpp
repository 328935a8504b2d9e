// JSON reading of the position and references parameters, and the JSON form of document
// highlights.
#include "protocol/navigation.hpp"

namespace korvel {

void from_json(const Json& json, TextDocumentPositionParams& params) {
  params.text_document = json_member(json, "textDocument").get<TextDocumentIdentifier>();
  params.position = json_member(json, "position").get<Position>();
}

void from_json(const Json& json, ReferenceParams& params) {
  params.text_document = json_member(json, "textDocument").get<TextDocumentIdentifier>();
  params.position = json_member(json, "position").get<Position>();
  params.include_declaration =
      read_bool(json_member(json_member(json, "context"), "includeDeclaration"));
}

void to_json(OrderedJson& json, const DocumentHighlight& highlight) {
  json = OrderedJson::object();
  json["range"] = highlight.range;
  json["kind"] = static_cast<int>(highlight.kind);
}

}  // namespace korvel
