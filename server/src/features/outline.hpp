// The shape of one document, read from its index alone so that it also answers while the text
// does not parse: the outline of its declarations, the folding ranges of its blocks, and the
// selection chains that grow from a field to its block and the whole document. Pure functions of
// immutable data; safe from any thread. A cancelled request stops between declarations (or
// positions) by throwing RequestCancelled.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "analysis/document_index.hpp"
#include "lsp/cancellation.hpp"
#include "protocol/symbols.hpp"

namespace korvel {

// One symbol per declaration in text order, each with its fields, values or keys as children.
// An enum or model without a name (its keyword typed, the name not yet) is left out.
std::vector<DocumentSymbol> document_symbols(const DocumentIndex& index,
                                             const CancelToken& cancel = {});

// The same symbols handed over one at a time, for an answer written as they come.
void for_each_document_symbol(const DocumentIndex& index,
                              const std::function<void(DocumentSymbol&&)>& take,
                              const CancelToken& cancel = {});

// The symbol of one declaration; none for an enum or model without a name.
std::optional<DocumentSymbol> item_document_symbol(const IndexDeclaration& declaration);

// One range per declaration that spans more than one line, in text order.
std::vector<FoldingRange> folding_ranges(const DocumentIndex& index,
                                         const CancelToken& cancel = {});

// The chain of one position: its field, its declaration and the whole document, as far as they
// hold the position.
SelectionRange selection_range_chain(const DocumentIndex& index, Position position);

// One chain per position, in the order of the positions.
std::vector<SelectionRange> selection_ranges(const DocumentIndex& index,
                                             std::span<const Position> positions,
                                             const CancelToken& cancel = {});

}  // namespace korvel
