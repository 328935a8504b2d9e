// `textDocument/didOpen`, `didChange`, `didSave` and `didClose`, and the road that an opened,
// changed or saved text takes: analysis, storage with its version, the publication of its own
// diagnostics, dropping of the file's cached disk copy, then the publication of its project.
#include <malloc.h>

#include <utility>

#include "analysis/file_url.hpp"
#include "diagnostics/document_diagnostics.hpp"
#include "server/handlers.hpp"
#include "server/project_lookup.hpp"

namespace korvel {

void SchemaServer::on_document_change(const std::string& url, std::string text,
                                      std::int32_t version) {
  // The replaced document is taken out for the analysis, which builds the new index from its
  // index where the change allows and lets it go before the rest is built, so the two never take
  // much memory at once (a request in flight that holds it keeps it alive). This handler holds
  // the turn until the new one is stored, so no other handler finds the document missing
  // meanwhile.
  SharedDocument previous;
  open_documents_.write([&](OpenDocumentTable& table) {
    const auto found = table.find(url);
    if (found != table.end()) {
      previous = std::move(found->second.document);
      table.erase(found);
    }
  });
  // The parse of the replaced text, for the new parse to take the items the change leaves.
  std::optional<ParsedSchema> previous_parse;
  kept_parses_.write([&](KeptParseTable& kept) {
    const auto found = kept.find(url);
    if (found == kept.end()) return;
    const std::weak_ptr<const SchemaDocument>& of = found->second.document;
    if (previous != nullptr && !of.owner_before(previous) && !previous.owner_before(of)) {
      previous_parse = std::move(found->second.parsed);
    }
    kept.erase(found);
  });

  const std::optional<std::filesystem::path> path = file_url_to_path(url);
  const bool is_main = is_main_schema_uri(url);
  // The file the URL names, looked for until it exists (a new file is saved later); once known it
  // stays until the URL closes, so a keystroke asks the file system nothing for it.
  std::optional<std::filesystem::path> file;
  if (path && editor_urls()->file_of(url) == nullptr) file = try_canonicalize(*path);
  // The diagnostics of the replaced text, which a change of white space and comments alone
  // only moves.
  std::shared_ptr<const std::vector<Diagnostic>> previous_diagnostics;
  if (previous_parse) previous_diagnostics = document_diagnostics_.kept(previous, is_main);
  {
    // The diagnostics read the syntax tree that the analysis parsed, so the text is parsed once.
    // The tree is kept for the next change after the document's own publication, which the
    // editor waits for.
    AnalyzedDocument analyzed =
        analyze_document_and_tree(std::move(text), std::move(previous), std::move(previous_parse));
    const SharedDocument& document = analyzed.document;
    std::optional<std::vector<Diagnostic>> moved;
    if (previous_diagnostics && analyzed.space_change) {
      moved = move_diagnostics(*previous_diagnostics, *analyzed.space_change);
    }
    previous_diagnostics.reset();
    std::vector<Diagnostic> diagnostics =
        moved ? document_diagnostics_.keep(document, is_main, std::move(*moved))
              : document_diagnostics_.diagnostics(document, analyzed.parsed.tree, is_main);

    open_documents_.write([&](OpenDocumentTable& table) {
      table[url] = OpenDocument{document, version};
    });
    // Before the first publication, at which other handlers may run: from here on they name the
    // file by this URL.
    if (file) {
      editor_urls_.write([&](std::shared_ptr<const EditorUrls>& urls) {
        urls = std::make_shared<const EditorUrls>(urls->opened(url, *file));
      });
    }
    client_.publish_diagnostics(url, std::move(diagnostics), version);
    // Dropping the file's disk copy asks the file system for its canonical path, which the editor
    // need not wait for: no other handler runs before this one ends.
    if (path) {
      workspace_.write([&](Workspace& workspace) { invalidate_cached_file(workspace, *path); });
    }
    if (analyzed.parsed.tree.ok()) {
      kept_parses_.write([&](KeptParseTable& kept) {
        kept[url] = KeptParse{document, std::move(analyzed.parsed)};
      });
    }
  }

  // Then the whole project, which publishes this document again among the others.
  if (!path) return;
  const std::optional<std::filesystem::path> main_schema = find_main_schema(*this, *path);
  if (!main_schema) return;
  const DocumentOverlays overlays = open_document_overlays();
  const Project project = workspace_.write(
      [&](Workspace& workspace) { return load_project(workspace, *main_schema, overlays); });
  publish_project_diagnostics(*main_schema, project, std::nullopt);
}

void SchemaServer::handle_did_open(DidOpenTextDocumentParams&& params) {
  on_document_change(params.text_document.uri, std::move(params.text_document.text),
                     params.text_document.version);
}

void SchemaServer::handle_did_change(DidChangeTextDocumentParams&& params) {
  // Full-text synchronisation: the last change holds the whole document.
  if (params.content_changes.empty()) return;
  on_document_change(params.text_document.uri, std::move(params.content_changes.back().text),
                     params.text_document.version);
}

void SchemaServer::handle_did_save(const DidSaveTextDocumentParams& params) {
  if (params.text) {
    // A saved file that was not open is open from now on, with version 0.
    const std::optional<OpenDocument> open = find_open_document(params.text_document.uri);
    on_document_change(params.text_document.uri, *params.text, open ? open->version : 0);
  }
  // The saved text is on disk now: the project compile joins the publication.
  refresh_project_for_file(params.text_document.uri);
}

void SchemaServer::handle_did_close(const DidCloseTextDocumentParams& params) {
  const std::string& url = params.text_document.uri;
  open_documents_.write([&](OpenDocumentTable& table) { table.erase(url); });
  // The file is named by its file URL again, or by another URL it is still open under. The URLs
  // this one received project diagnostics under stay in the published sets, so the next
  // publication of the project clears them.
  editor_urls_.write([&](std::shared_ptr<const EditorUrls>& urls) {
    if (urls->file_of(url) != nullptr) urls = std::make_shared<const EditorUrls>(urls->closed(url));
  });
  kept_parses_.write([&](KeptParseTable& kept) { kept.erase(url); });
  // A closed document leaves free memory all through the heap, most of it below the top where
  // the allocator would give it back by itself: hand the free pages back to the system, so a
  // large document opened and closed again and again does not keep its size each time. Done
  // before the publication, so the memory is back by the time the editor hears of the close.
  malloc_trim(0);
  client_.publish_diagnostics(url, {}, std::nullopt);
}

void register_document_handlers(MethodTable& table, SchemaServer& server) {
  table.add_notification("textDocument/didOpen",
                         typed_notification<DidOpenTextDocumentParams>([&server](auto&& params) {
                           server.handle_did_open(std::move(params));
                         }));
  table.add_notification("textDocument/didChange",
                         typed_notification<DidChangeTextDocumentParams>([&server](auto&& params) {
                           server.handle_did_change(std::move(params));
                         }));
  table.add_notification("textDocument/didSave",
                         typed_notification<DidSaveTextDocumentParams>(
                             [&server](const auto& params) { server.handle_did_save(params); }));
  table.add_notification("textDocument/didClose",
                         typed_notification<DidCloseTextDocumentParams>(
                             [&server](const auto& params) { server.handle_did_close(params); }));
}

}  // namespace korvel
