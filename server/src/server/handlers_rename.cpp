// `textDocument/prepareRename` and `textDocument/rename`. The new name is checked before anything
// else, so a name that is no identifier is refused even for a document that is not open; the
// edit covers every file of the document's project.
#include <optional>

#include "features/rename.hpp"
#include "protocol/navigation.hpp"
#include "protocol/rename.hpp"
#include "server/handlers.hpp"
#include "server/project_lookup.hpp"

namespace korvel {
namespace {

// Answers null when the URL is not open. Otherwise it builds a request context (the document's own
// declarations plus those its imports show) and asks prepare_rename_at on that context's index.
// The context is a temporary and is gone once the answer is made.
std::optional<PrepareRenameResult> handle_prepare_rename(SchemaServer& server,
                                                         const TextDocumentPositionParams& params) {
  const std::string& uri = params.text_document.uri;
  const std::optional<OpenDocument> open = server.find_open_document(uri);
  if (!open) return std::nullopt;
  return prepare_rename_at(build_request_context(server, uri, open->document).index,
                           params.position);
}

std::optional<WorkspaceEdit> handle_rename(SchemaServer& server, const RenameParams& params,
                                           const CancelToken& cancel) {
  if (!is_identifier(params.new_name)) {
    throw ProtocolError(invalid_params(std::string(kInvalidRenameMessage)));
  }
  const std::string& uri = params.text_document.uri;
  const std::optional<OpenDocument> open = server.find_open_document(uri);
  if (!open) return std::nullopt;
  // The symbol is looked up on a context that is dropped inside request_symbol_at. This has to
  // come before load_document_project, which loads the whole project again under the workspace
  // lock.
  const std::optional<IndexSymbol> symbol =
      request_symbol_at(server, uri, open->document, params.position);
  if (!symbol) return std::nullopt;
  // With a project, rename_edits_by_file fills edit.changes with one entry per file of the
  // project. Files are keyed through request_file_naming: the document by its own `uri`, the
  // others by the URLs the editor has them open under. The cancel token goes with it, so a long
  // project-wide rename can stop early.
  if (const std::optional<DocumentProject> project = load_document_project(server, uri)) {
    WorkspaceEdit edit;
    rename_edits_by_file(project->project, *symbol, params.new_name, edit.changes,
                         request_file_naming(server, uri, project->path), cancel);
    return edit;
  }
  // Without a project (no file path, or no main schema) only this document's own index is edited,
  // and only under `uri`.
  return rename_in_document(*symbol, open->document->index, uri, params.new_name);
}

}  // namespace

void register_rename_handlers(MethodTable& table, SchemaServer& server) {
  table.add_request("textDocument/prepareRename",
                    typed_request<TextDocumentPositionParams>(
                        [&server](const TextDocumentPositionParams& params, const CancelToken&) {
                          // or_null turns an absent answer into JSON null, the protocol's answer
                          // for "nothing to rename here".
                          return or_null(handle_prepare_rename(server, params));
                        }));
  table.add_request(
      "textDocument/rename",
      typed_request<RenameParams>([&server](const RenameParams& params, const CancelToken& cancel) {
        return or_null(handle_rename(server, params, cancel));
      }));
}

}  // namespace korvel
