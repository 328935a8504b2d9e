// JSON forms of the outline, folding and selection structures.
#include "protocol/symbols.hpp"

#include "protocol/json_writer.hpp"

namespace korvel {

void to_json(OrderedJson& json, const DocumentSymbol& symbol) {
  json = OrderedJson::object();
  json["name"] = symbol.name;
  // `detail` and `children` appear only when present. An empty `children` list is still written,
  // as `[]`.
  if (symbol.detail) json["detail"] = *symbol.detail;
  json["kind"] = static_cast<int>(symbol.kind);
  json["range"] = symbol.range;
  json["selectionRange"] = symbol.selection_range;
  if (symbol.children) json["children"] = *symbol.children;
}

namespace {

// Keeps the key order and the omissions of `to_json`, so both forms give the same text. Children
// are written depth-first through recursion.
void write_symbol(JsonWriter& writer, const DocumentSymbol& symbol) {
  writer.begin_object();
  writer.key("name");
  writer.value(symbol.name);
  if (symbol.detail) {
    writer.key("detail");
    writer.value(*symbol.detail);
  }
  writer.key("kind");
  // The kind is written as its protocol number, for example Class as 5.
  writer.value(static_cast<std::uint32_t>(symbol.kind));
  writer.key("range");
  writer.value(symbol.range);
  writer.key("selectionRange");
  writer.value(symbol.selection_range);
  if (symbol.children) {
    writer.key("children");
    writer.begin_array();
    for (const DocumentSymbol& child : *symbol.children) write_symbol(writer, child);
    writer.end_array();
  }
  writer.end_object();
}

}  // namespace

// The symbol is appended to the already opened array at once, so the caller may discard it
// afterwards.
void DocumentSymbolListWriter::add(const DocumentSymbol& symbol) {
  write_symbol(writer_, symbol);
}

// A whole list goes through the same streaming writer, so a symbol's JSON text is the same either
// way it is written.
JsonText written_json(const std::vector<DocumentSymbol>& symbols) {
  DocumentSymbolListWriter list;
  for (const DocumentSymbol& symbol : symbols) list.add(symbol);
  return list.take();
}

void to_json(OrderedJson& json, const FoldingRange& range) {
  json = OrderedJson::object();
  json["startLine"] = range.start_line;
  json["startCharacter"] = range.start_character;
  json["endLine"] = range.end_line;
  json["endCharacter"] = range.end_character;
  // `collapsedText` appears only when set. Both character members are always written.
  if (range.collapsed_text) json["collapsedText"] = *range.collapsed_text;
}

void to_json(OrderedJson& json, const SelectionRange& selection) {
  // Built from the outermost range inwards, so that each object is moved into its child once.
  OrderedJson nested(nullptr);
  // For `ranges` {a, b, c}, with a innermost, the loop visits c, then b, then a. The result is
  // `{range: a, parent: {range: b, parent: {range: c}}}`.
  for (auto range = selection.ranges.rbegin(); range != selection.ranges.rend(); ++range) {
    OrderedJson level = OrderedJson::object();
    level["range"] = *range;
    if (!nested.is_null()) level["parent"] = std::move(nested);
    nested = std::move(level);
  }
  // An empty `ranges` leaves `nested` null, so the JSON is null.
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
  // Each element is read through the Position reader, so every position needs both `line` and
  // `character`.
  params.positions = json_member(json, "positions").get<std::vector<Position>>();
}

}  // namespace korvel
