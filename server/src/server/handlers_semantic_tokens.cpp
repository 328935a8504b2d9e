// `textDocument/semanticTokens/full`: the open document's index through the semantic-token
// feature; null when the document is not open.
#include <optional>

#include "features/semantic_tokens.hpp"
#include "server/handlers.hpp"

namespace korvel {

void register_semantic_token_handlers(MethodTable& table, SchemaServer& server) {
  table.add_request(
      "textDocument/semanticTokens/full",
      typed_request<SemanticTokensParams>(
          [&server](const SemanticTokensParams& params, const CancelToken& cancel) {
            const std::optional<OpenDocument> open =
                server.find_open_document(params.text_document.uri);
            if (!open) return RequestResult(OrderedJson(nullptr));
            // Written directly: a large document has hundreds of thousands of
            // numbers, too many to build as a value first.
            return RequestResult(written_json(semantic_tokens_full(open->document->index, cancel)));
          }));
}

}  // namespace korvel
