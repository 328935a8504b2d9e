// The outline, folding ranges and selection chains of one document, from its index.
#include "features/outline.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "analysis/index_queries.hpp"

namespace korvel {
namespace {

// Both ends included: a cursor just after a block's closing brace is still at that block.
bool holds(const Range& range, Position position) {
  return range.start <= position && position <= range.end;
}

bool encloses(const Range& outer, const Range& inner) {
  return outer.start <= inner.start && inner.end <= outer.end;
}

std::string_view keyword(DeclarationKind kind) {
  switch (kind) {
    case DeclarationKind::Config:
      return "config";
    case DeclarationKind::Enum:
      return "enum";
    case DeclarationKind::Model:
      break;
  }
  return "model";
}

DocumentSymbol leaf_symbol(std::string name, std::optional<std::string> detail, SymbolKind kind,
                           Range range, Range selection_range) {
  return DocumentSymbol{std::move(name), std::move(detail), kind,
                        range,           selection_range,   std::nullopt};
}

std::vector<DocumentSymbol> model_field_symbols(const IndexDeclaration& model) {
  std::vector<DocumentSymbol> symbols;
  symbols.reserve(model.fields.size());
  for (const IndexField& field : model.fields) {
    std::string detail(field.type_name);
    if (field.list) {
      detail += "[]";
    } else if (field.optional) {
      detail += "?";
    }
    symbols.push_back(leaf_symbol(std::string(field.name), std::move(detail), SymbolKind::Field,
                                  field.range, field.name_range));
  }
  return symbols;
}

// Enum values and config keys: the entry is both the symbol's range and its selection range.
std::vector<DocumentSymbol> entry_symbols(IndexSpan<IndexEntry> entries, SymbolKind kind) {
  std::vector<DocumentSymbol> symbols;
  symbols.reserve(entries.size());
  for (const IndexEntry& entry : entries) {
    symbols.push_back(
        leaf_symbol(std::string(entry.text), std::nullopt, kind, entry.range, entry.range));
  }
  return symbols;
}

}  // namespace

std::optional<DocumentSymbol> item_document_symbol(const IndexDeclaration& declaration) {
  switch (declaration.kind) {
    case DeclarationKind::Config:
      // A config has no name token: its keyword and opening brace stand in for one.
      return DocumentSymbol{"config",
                            "Korvel configuration",
                            SymbolKind::Object,
                            declaration.range,
                            Range{declaration.range.start, declaration.body_range.start},
                            entry_symbols(declaration.config_entries, SymbolKind::Key)};
    case DeclarationKind::Enum:
      if (!declaration.name) return std::nullopt;
      return DocumentSymbol{std::string(*declaration.name),
                            std::to_string(declaration.enum_values.size()) + " values",
                            SymbolKind::Enum,
                            declaration.range,
                            declaration.name_range,
                            entry_symbols(declaration.enum_values, SymbolKind::EnumMember)};
    case DeclarationKind::Model:
      break;
  }
  if (!declaration.name) return std::nullopt;
  return DocumentSymbol{std::string(*declaration.name),
                        std::to_string(declaration.fields.size()) + " fields",
                        SymbolKind::Class,
                        declaration.range,
                        declaration.name_range,
                        model_field_symbols(declaration)};
}

void for_each_document_symbol(const DocumentIndex& index,
                              const std::function<void(DocumentSymbol&&)>& take,
                              const CancelToken& cancel) {
  for (const IndexDeclaration& declaration : index.declarations) {
    cancel.throw_if_cancelled();
    if (std::optional<DocumentSymbol> symbol = item_document_symbol(declaration)) {
      take(std::move(*symbol));
    }
  }
}

std::vector<DocumentSymbol> document_symbols(const DocumentIndex& index,
                                             const CancelToken& cancel) {
  std::vector<DocumentSymbol> symbols;
  symbols.reserve(index.declarations.size());
  for_each_document_symbol(
      index, [&](DocumentSymbol&& symbol) { symbols.push_back(std::move(symbol)); }, cancel);
  return symbols;
}

std::vector<FoldingRange> folding_ranges(const DocumentIndex& index, const CancelToken& cancel) {
  std::vector<FoldingRange> ranges;
  for (const IndexDeclaration& declaration : index.declarations) {
    cancel.throw_if_cancelled();
    const Range& range = declaration.range;
    if (range.start.line >= range.end.line) continue;
    std::optional<std::string> collapsed;
    if (declaration.name) {
      collapsed = std::string(keyword(declaration.kind)) + " " + std::string(*declaration.name);
    }
    ranges.push_back(FoldingRange{range.start.line, range.start.character, range.end.line,
                                  range.end.character, std::move(collapsed)});
  }
  return ranges;
}

SelectionRange selection_range_chain(const DocumentIndex& index, Position position) {
  const Range document{Position{0, 0}, index.end()};
  // Declarations follow one another without overlap, so their ends rise strictly: the first that
  // holds the position is the first that does not end before it, if it starts in time.
  const auto declaration =
      std::partition_point(index.declarations.begin(), index.declarations.end(),
                           [&](const IndexDeclaration& d) { return d.range.end < position; });
  if (declaration == index.declarations.end() || !holds(declaration->range, position)) {
    return SelectionRange{{document}};
  }

  // The field lookup also answers on a field's first line past the field's end. Editors reject
  // the whole answer when one range of it misses its position or leaves its parent, so a field
  // that does not hold the position (or should reach past its block) is left out and the chain
  // starts at the block.
  const IndexField* field = declaration_field_at(*declaration, position);
  if (field != nullptr && holds(field->range, position) &&
      encloses(declaration->range, field->range)) {
    return SelectionRange{{field->range, declaration->range, document}};
  }
  return SelectionRange{{declaration->range, document}};
}

std::vector<SelectionRange> selection_ranges(const DocumentIndex& index,
                                             std::span<const Position> positions,
                                             const CancelToken& cancel) {
  std::vector<SelectionRange> chains;
  chains.reserve(positions.size());
  for (const Position& position : positions) {
    cancel.throw_if_cancelled();
    chains.push_back(selection_range_chain(index, position));
  }
  return chains;
}

}  // namespace korvel
