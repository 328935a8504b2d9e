// Lookups over one document's index (work in progress).
#include "korvel/index_queries.hpp"

namespace korvel {

std::optional<IndexEntry> token_at_position(const DocumentIndex&, Position) {
  return {};
}
std::optional<IndexSymbol> symbol_at_position(const DocumentIndex&, Position) {
  return {};
}
std::optional<Range> find_definition_range(const DocumentIndex&, const IndexSymbol&) {
  return {};
}
std::vector<Range> find_references(const DocumentIndex&, const IndexSymbol&) {
  return {};
}

// Builds a new index instead of changing the given one, so a caller can keep the plain index and
// the one with imports side by side.
DocumentIndex with_imported_declarations(const DocumentIndex& index,
                                         std::vector<IndexDeclaration> imported) {
  // The copy carries the tokens and declarations as well, so its cost grows with the size of the
  // document.
  DocumentIndex copy = index;
  // Replaces rather than appends: any imported declarations already in the index are dropped in
  // the copy.
  copy.imported_declarations = std::move(imported);
  return copy;
}

const IndexDeclaration* find_enum(const DocumentIndex&, std::string_view) {
  return nullptr;
}
const IndexDeclaration* find_model(const DocumentIndex&, std::string_view) {
  return nullptr;
}
std::optional<IndexFieldLocation> field_at_position(const DocumentIndex&, Position) {
  return {};
}
const IndexField* find_field(const IndexDeclaration&, std::string_view) {
  return nullptr;
}
const IndexAttribute* find_attribute(const IndexField&, std::string_view) {
  return nullptr;
}
const IndexArgument* find_argument(const IndexAttribute&, std::string_view) {
  return nullptr;
}
std::string line_prefix(std::string_view, std::uint32_t, std::uint32_t) {
  return {};
}

}  // namespace korvel
