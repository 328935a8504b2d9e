// `textDocument/documentSymbol`, `textDocument/foldingRange` and `textDocument/selectionRange`:
// the open document's index through the outline feature; null when the document is not open.
#include <optional>

#include "features/outline.hpp"
#include "server/handlers.hpp"

namespace korvel {
namespace {

// The document is looked up once; the answer is built from the shared immutable document with
// no lock held, and stops when the request is cancelled.
template <class Params, class Answer>
RequestHandler outline_request(SchemaServer& server, Answer answer) {
  return typed_request<Params>([&server, answer](const Params& params, const CancelToken& cancel) {
    const std::optional<OpenDocument> open = server.find_open_document(params.text_document.uri);
    if (!open) return RequestResult(OrderedJson(nullptr));
    return request_result(answer(open->document->index, params, cancel));
  });
}

}  // namespace

void register_outline_handlers(MethodTable& table, SchemaServer& server) {
  table.add_request("textDocument/documentSymbol",
                    outline_request<DocumentSymbolParams>(
                        server, [](const DocumentIndex& index, const DocumentSymbolParams&,
                                   const CancelToken& cancel) {
                          // Written directly as each symbol is made: a large document's
                          // outline has tens of thousands of symbols, too many to build as
                          // values, or to hold all at once, first.
                          DocumentSymbolListWriter list;
                          for_each_document_symbol(
                              index, [&](DocumentSymbol&& symbol) { list.add(symbol); }, cancel);
                          return list.take();
                        }));
  table.add_request(
      "textDocument/foldingRange",
      outline_request<FoldingRangeParams>(
          server, [](const DocumentIndex& index, const FoldingRangeParams&,
                     const CancelToken& cancel) { return folding_ranges(index, cancel); }));
  table.add_request("textDocument/selectionRange",
                    outline_request<SelectionRangeParams>(
                        server, [](const DocumentIndex& index, const SelectionRangeParams& params,
                                   const CancelToken& cancel) {
                          return selection_ranges(index, params.positions, cancel);
                        }));
}

}  // namespace korvel
