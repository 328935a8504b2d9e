// JSON forms of the outline, folding and selection structures.
#include "protocol/symbols.hpp"

namespace korvel {

void to_json(OrderedJson& json, const DocumentSymbol& symbol) {
  json = OrderedJson::object();
  json["name"] = symbol.name;
  if (symbol.detail) json["detail"] = *symbol.detail;
  json["kind"] = static_cast<int>(symbol.kind);
  json["range"] = symbol.range;
  json["selectionRange"] = symbol.selection_range;
  if (symbol.children) json["children"] = *symbol.children;
}

void to_json(OrderedJson& json, const FoldingRange& range) {
  json = OrderedJson::object();
  json["startLine"] = range.start_line;
  json["startCharacter"] = range.start_character;
  json["endLine"] = range.end_line;
  json["endCharacter"] = range.end_character;
  if (range.collapsed_text) json["collapsedText"] = *range.collapsed_text;
}

void to_json(OrderedJson& json, const SelectionRange& selection) {
  // Built from the outermost range inwards, so that each object is moved into its child once.
  OrderedJson nested(nullptr);
  for (auto range = selection.ranges.rbegin(); range != selection.ranges.rend(); ++range) {
    OrderedJson level = OrderedJson::object();
    level["range"] = *range;
    if (!nested.is_null()) level["parent"] = std::move(nested);
    nested = std::move(level);
  }
  json = std::move(nested);
}

void from_json(const Json& json, DocumentSymbolParams& params) {
  params.text_document = json_member(json, "textDocument").get<TextDocumentIdentifier>();
}

void from_json(const Json& json, FoldingRangeParams& params) {
  params.text_document = json_member(json, "textDocument").get<TextDocumentIdentifier>();
}

void from_json(const Json& json, SelectionRangeParams& params) {
  params.text_document = json_member(json, "textDocument").get<TextDocumentIdentifier>();
  params.positions = json_member(json, "positions").get<std::vector<Position>>();
}

}  // namespace korvel
