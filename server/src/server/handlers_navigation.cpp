// `textDocument/definition`, `textDocument/references` and `textDocument/documentHighlight`. All
// three classify the position on the request's context; the definition looks through the
// document's own imports, references search every file of the document's project, and
// highlights stay in the document.
#include <optional>
#include <vector>

#include "features/navigation.hpp"
#include "protocol/navigation.hpp"
#include "server/handlers.hpp"
#include "server/project_lookup.hpp"

namespace korvel {
namespace {

std::optional<Location> handle_definition(SchemaServer& server,
                                          const TextDocumentPositionParams& params) {
  const std::string& uri = params.text_document.uri;
  const std::optional<OpenDocument> open = server.find_open_document(uri);
  if (!open) return std::nullopt;
  // The position is classified on the request context's index rather than on the document's own
  // index, so the symbol can name something made visible through the document's imports.
  const RequestContext context = build_request_context(server, uri, open->document);
  const std::optional<IndexSymbol> symbol = symbol_at_position(context.index, params.position);
  if (!symbol) return std::nullopt;
  // The definition is resolved against the open document's own index, the context's path and
  // project, and the request's file naming, so a target in another file gets a location under the
  // name the editor uses for it.
  return definition_of(*symbol, open->document->index, uri, context.path, context.project,
                       request_file_naming(server, uri, context.path));
}

// Null when the document is not open or nothing is found at the position. Otherwise a project-wide
// search is made when the document's project can be loaded, and a search of the document alone is
// made when it cannot.
std::optional<std::vector<Location>> handle_references(SchemaServer& server,
                                                       const ReferenceParams& params,
                                                       const CancelToken& cancel) {
  const std::string& uri = params.text_document.uri;
  const std::optional<OpenDocument> open = server.find_open_document(uri);
  if (!open) return std::nullopt;
  // The symbol comes from request_symbol_at here, not from a context built in this handler.
  const std::optional<IndexSymbol> symbol =
      request_symbol_at(server, uri, open->document, params.position);
  if (!symbol) return std::nullopt;
  if (const std::optional<DocumentProject> project = load_document_project(server, uri)) {
    // Every file of the project is searched, and the search stops when the request is cancelled.
    return references_in_project(*symbol, project->project, project->path,
                                 params.include_declaration,
                                 request_file_naming(server, uri, project->path), cancel);
  }
  // Fallback when no project loads: only this document's index is searched, and
  // include_declaration is still honoured.
  return references_in_document(*symbol, open->document->index, uri, params.include_declaration);
}

std::optional<std::vector<DocumentHighlight>> handle_document_highlight(
    SchemaServer& server, const TextDocumentPositionParams& params) {
  const std::string& uri = params.text_document.uri;
  const std::optional<OpenDocument> open = server.find_open_document(uri);
  if (!open) return std::nullopt;
  const RequestContext context = build_request_context(server, uri, open->document);
  // Classified on the context, as for definition, but the highlights themselves come only from the
  // document's own index.
  const std::optional<IndexSymbol> symbol = symbol_at_position(context.index, params.position);
  if (!symbol) return std::nullopt;
  return document_highlights(*symbol, open->document->index);
}

}  // namespace

void register_navigation_handlers(MethodTable& table, SchemaServer& server) {
  table.add_request("textDocument/definition",
                    typed_request<TextDocumentPositionParams>(
                        [&server](const TextDocumentPositionParams& params, const CancelToken&) {
                          return or_null(handle_definition(server, params));
                        }));
  table.add_request("textDocument/references",
                    typed_request<ReferenceParams>(
                        [&server](const ReferenceParams& params, const CancelToken& cancel) {
                          // References is the only handler here that passes its cancel token on,
                          // because its search may cover the whole project.
                          return or_null(handle_references(server, params, cancel));
                        }));
  table.add_request("textDocument/documentHighlight",
                    typed_request<TextDocumentPositionParams>(
                        [&server](const TextDocumentPositionParams& params, const CancelToken&) {
                          return or_null(handle_document_highlight(server, params));
                        }));
}

}  // namespace korvel
