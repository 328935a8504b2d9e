// The project publication: after a document event or a watched-file change, every file of the
// affected project is published with its own diagnostics and its import diagnostics, and, after a
// save or a watched-file change, with the project compile's error where it belongs. Files that
// received diagnostics from the project last time and left it are published once more, so that
// their stale markers go.
#include <algorithm>
#include <utility>

#include "analysis/file_url.hpp"
#include "diagnostics/document_diagnostics.hpp"
#include "diagnostics/import_diagnostics.hpp"
#include "korvel/resolver.hpp"
#include "server/project_lookup.hpp"
#include "server/schema_server.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> canonical_path_of_url(std::string_view url) {
  const std::optional<fs::path> path = file_url_to_path(url);
  if (!path) return std::nullopt;
  return try_canonicalize(*path);
}

}  // namespace

void SchemaServer::refresh_project_for_file(const std::string& url) {
  const std::optional<fs::path> path = file_url_to_path(url);
  if (!path) return;
  workspace_.write([&](Workspace& workspace) { invalidate_cached_file(workspace, *path); });
  const std::optional<fs::path> main_schema = find_main_schema(*this, *path);
  if (!main_schema) return;
  const DocumentOverlays overlays = open_document_overlays();
  const Project project = workspace_.write(
      [&](Workspace& workspace) { return load_project(workspace, *main_schema, overlays); });
  // The compile reads the disk only: what the editor has not saved is not part of it.
  std::optional<SchemaError> error;
  if (Result<ResolvedSchema> compiled = resolve_schema(*main_schema); !compiled) {
    error = std::move(compiled).error();
  }
  publish_project_diagnostics(*main_schema, project, error);
}

void SchemaServer::publish_project_diagnostics(const fs::path& main_schema, const Project& project,
                                               const std::optional<SchemaError>& error) {
  std::unordered_set<std::string> current;
  for (const auto& [path, document] : project.documents) {
    if (std::optional<std::string> uri = path_to_file_url(path)) current.insert(std::move(*uri));
  }
  const std::unordered_set<std::string> previous =
      published_files_.read([&](const PublishedFiles& published) {
        const auto found = published.find(main_schema);
        return found == published.end() ? std::unordered_set<std::string>() : found->second;
      });
  std::optional<ProjectErrorDiagnostic> placed;
  if (error) {
    placed = project_error_diagnostic(main_schema, project, *error);
    if (placed) current.insert(placed->uri);
  }

  // The hash sets have no order; publishing in URL order keeps runs alike.
  std::vector<std::string> targets(current.begin(), current.end());
  for (const std::string& uri : previous) {
    if (!current.contains(uri)) targets.push_back(uri);
  }
  std::sort(targets.begin(), targets.end());

  for (const std::string& uri : targets) {
    const std::optional<OpenDocument> open = find_open_document(uri);
    const std::optional<fs::path> path = canonical_path_of_url(uri);
    SharedDocument document;
    if (open) {
      document = open->document;
    } else if (path) {
      if (const auto found = project.documents.find(*path); found != project.documents.end()) {
        document = found->second;
      }
    }
    std::vector<Diagnostic> diagnostics;
    if (document) {
      diagnostics = document_diagnostics_.diagnostics(document, path && *path == main_schema);
      if (path) {
        std::vector<Diagnostic> imports = import_diagnostics(*path, *document, project);
        diagnostics.insert(diagnostics.end(), std::make_move_iterator(imports.begin()),
                           std::make_move_iterator(imports.end()));
      }
    }
    if (placed && uri == placed->uri &&
        !has_diagnostic_message(diagnostics, placed->diagnostic.message)) {
      diagnostics.push_back(placed->diagnostic);
    }
    client_.publish_diagnostics(uri, std::move(diagnostics),
                                open ? std::optional<std::int32_t>(open->version) : std::nullopt);
  }

  published_files_.write([&](PublishedFiles& published) {
    published.insert_or_assign(main_schema, std::move(current));
  });
}

}  // namespace korvel
