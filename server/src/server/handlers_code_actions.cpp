// `textDocument/codeAction`: the quick fixes of the diagnostics the editor sends back, built on
// the document's request context; null when the document is not open. Long name comparisons stop
// when the request is cancelled.
#include <optional>
#include <vector>

#include "features/code_actions.hpp"
#include "server/handlers.hpp"
#include "server/project_lookup.hpp"

namespace korvel {

void register_code_action_handlers(MethodTable& table, SchemaServer& server) {
  table.add_request("textDocument/codeAction",
                    typed_request<CodeActionParams>(
                        [&server](const CodeActionParams& params, const CancelToken& cancel) {
                          const std::string& uri = params.text_document.uri;
                          const std::optional<OpenDocument> open = server.find_open_document(uri);
                          if (!open) return OrderedJson(nullptr);
                          const RequestContext context =
                              build_request_context(server, uri, open->document);
                          return OrderedJson(quick_fixes(context, uri, params.diagnostics, cancel));
                        }));
}

}  // namespace korvel
