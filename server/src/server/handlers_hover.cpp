// `textDocument/hover`: the documentation of the word under the cursor, from the request's context
// (the document's index with what its imports make visible), as Markdown or, for an editor that
// takes no Markdown, as plain text.
#include <optional>

#include "features/hover.hpp"
#include "protocol/hover.hpp"
#include "protocol/navigation.hpp"
#include "protocol/plain_text.hpp"
#include "server/handlers.hpp"
#include "server/project_lookup.hpp"

namespace korvel {
namespace {

// Null when the document is not open or nothing is known about the word.
std::optional<Hover> handle_hover(SchemaServer& server, const TextDocumentPositionParams& params) {
  const std::string& uri = params.text_document.uri;
  const std::optional<OpenDocument> open = server.find_open_document(uri);
  if (!open) return std::nullopt;
  // Only the extended index is read; the loaded project goes with the context.
  const ContextIndex index = build_request_context(server, uri, open->document).index;
  std::optional<HoverText> text = hover_at(index, params.position);
  if (!text) return std::nullopt;
  return Hover{
      in_kind(MarkupContent{std::move(text->markdown)}, server.client_capabilities().hover_content),
      text->range};
}

}  // namespace

void register_hover_handlers(MethodTable& table, SchemaServer& server) {
  table.add_request("textDocument/hover",
                    typed_request<TextDocumentPositionParams>(
                        [&server](const TextDocumentPositionParams& params, const CancelToken&) {
                          const std::optional<Hover> hover = handle_hover(server, params);
                          return or_null(hover);
                        }));
}

}  // namespace korvel
