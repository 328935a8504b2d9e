// The project publication: after a document event or a watched-file change, every file of the
// affected project is published with its own diagnostics and its import diagnostics, and, after a
// save or a watched-file change, with the project compile's error where it belongs. Files that
// received diagnostics from the project last time and left it are published once more, so that
// their stale markers go.
#include <algorithm>
#include <span>
#include <utility>

#include "analysis/editor_urls.hpp"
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
  const FileNaming naming{editor_urls(), std::nullopt, {}};
  // A file of the project is published under every URL the editor has it open by (each with its
  // own text and version, so that none keeps a stale list), else under its file URL.
  struct Target {
    std::string uri;
    std::optional<fs::path> file;  // canonical; absent for a URL only in the previous set
  };
  std::vector<Target> targets;
  std::unordered_set<std::string> current;
  const auto add_file = [&](const fs::path& file) {
    const std::span<const std::string> open = naming.editor->open_urls(file);
    if (open.empty()) {
      if (std::optional<std::string> uri = path_to_file_url(file)) {
        if (current.insert(*uri).second) targets.push_back({std::move(*uri), file});
      }
      return;
    }
    for (const std::string& uri : open) {
      if (current.insert(uri).second) targets.push_back({uri, file});
    }
  };
  for (const auto& [path, document] : project.documents) add_file(path);
  std::optional<ProjectErrorDiagnostic> placed;
  if (error) {
    placed = project_error_diagnostic(main_schema, project, *error, naming);
    if (placed) add_file(placed->file);
  }
  const std::unordered_set<std::string> previous =
      published_files_.read([&](const PublishedFiles& published) {
        const auto found = published.find(main_schema);
        return found == published.end() ? std::unordered_set<std::string>() : found->second;
      });
  for (const std::string& uri : previous) {
    if (!current.contains(uri)) targets.push_back({uri, std::nullopt});
  }
  // The hash sets have no order; publishing in URL order keeps runs alike.
  std::sort(targets.begin(), targets.end(),
            [](const Target& a, const Target& b) { return a.uri < b.uri; });

  for (const Target& target : targets) {
    const std::optional<OpenDocument> open = find_open_document(target.uri);
    // A URL only in the previous set gets an empty list unless it is open: a file of the project
    // that it named goes under its present name (the editor closed that URL, or opened the file
    // by another), and the old one must not keep a list that nothing clears any more.
    std::optional<fs::path> path = target.file;
    if (!path && open) path = canonical_path_of_url(target.uri);
    SharedDocument document;
    if (open) {
      document = open->document;
    } else if (target.file) {
      if (const auto found = project.documents.find(*target.file);
          found != project.documents.end()) {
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
    if (placed && target.file == placed->file &&
        !has_diagnostic_message(diagnostics, placed->diagnostic.message)) {
      diagnostics.push_back(placed->diagnostic);
    }
    client_.publish_diagnostics(target.uri, std::move(diagnostics),
                                open ? std::optional<std::int32_t>(open->version) : std::nullopt);
  }

  published_files_.write([&](PublishedFiles& published) {
    published.insert_or_assign(main_schema, std::move(current));
  });
}

}  // namespace korvel
