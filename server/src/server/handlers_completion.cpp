// `textDocument/completion` and `textDocument/signatureHelp`. Completion takes one of three
// roads: on the name list of an `import` line the declarations of the imported file, on its path
// the files and directories next to what is typed, anywhere else the lists of the request
// context (so that imported names are offered). Both answers are fitted to what the editor
// announced it takes. Neither handler suspends; each lock is taken and released inside one call,
// never two together.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "analysis/file_url.hpp"
#include "analysis/import_rules.hpp"
#include "analysis/index_queries.hpp"
#include "features/completion.hpp"
#include "features/import_completion.hpp"
#include "features/signature_help.hpp"
#include "server/handlers.hpp"
#include "server/project_lookup.hpp"

namespace korvel {
namespace {

using CompletionAnswer = std::optional<std::vector<CompletionItem>>;

// The enums and models of the file named by `from "..."`: none when it cannot be had, no items
// for a path that names no schema file.
CompletionAnswer imported_name_items(SchemaServer& server, const std::filesystem::path& file,
                                     const std::string& import_path) {
  if (detail::extension_of(import_path) != "korvel") return std::vector<CompletionItem>{};
  const DocumentOverlays overlays = server.open_document_overlays();
  const std::optional<LoadedImport> imported = server.workspace().write([&](Workspace& workspace) {
    return load_imported_document(workspace, file, import_path, overlays);
  });
  if (!imported) return std::nullopt;
  return declared_type_completion_items(imported->document->index);
}

CompletionAnswer handle_completion(SchemaServer& server, const CompletionParams& params) {
  const std::string& url = params.text_document.uri;
  const std::optional<OpenDocument> open = server.find_open_document(url);
  if (!open) return std::nullopt;
  const SchemaDocument& document = *open->document;

  const std::optional<ImportCompletionContext> import_context =
      import_completion_context(document.text, params.position);
  if (!import_context) {
    const RequestContext context = build_request_context(server, url, open->document);
    return schema_completion_items(document.text, context.index, params.position);
  }

  // Both import roads work on disk, next to the document's file.
  const std::optional<std::filesystem::path> file = file_url_to_path(url);
  if (!file) return std::nullopt;
  if (const auto* path = std::get_if<ImportCompletionContext::Path>(&import_context->kind)) {
    const std::vector<ImportPathCandidate> candidates = import_path_candidates(*file, path->typed);
    std::vector<CompletionItem> items;
    items.reserve(candidates.size());
    for (const ImportPathCandidate& candidate : candidates) {
      items.push_back(import_path_completion_item(candidate, path->range, path->quoted));
    }
    return items;
  }
  const auto& symbols = std::get<ImportCompletionContext::Symbols>(import_context->kind);
  if (!symbols.path) return std::vector<CompletionItem>{};
  return imported_name_items(server, *file, *symbols.path);
}

}  // namespace

void register_completion_handlers(MethodTable& table, SchemaServer& server) {
  table.add_request("textDocument/completion",
                    typed_request<CompletionParams>(
                        [&server](const CompletionParams& params, const CancelToken&) {
                          CompletionAnswer items = handle_completion(server, params);
                          if (items) fit_to_client(*items, server.client_capabilities());
                          return or_null(items);
                        }));
  table.add_request("textDocument/signatureHelp",
                    typed_request<SignatureHelpParams>(
                        [&server](const SignatureHelpParams& params, const CancelToken&) {
                          const std::optional<OpenDocument> open =
                              server.find_open_document(params.text_document.uri);
                          if (!open) return OrderedJson(nullptr);
                          std::optional<SignatureHelp> help =
                              signature_help_at(open->document->text, params.position);
                          if (help) fit_to_client(*help, server.client_capabilities());
                          return or_null(help);
                        }));
}

}  // namespace korvel
