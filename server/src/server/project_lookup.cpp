// Project lookup and request contexts over the server's open documents and workspace.
#include "server/project_lookup.hpp"

#include <memory>
#include <system_error>
#include <utility>

#include "analysis/file_url.hpp"
#include "analysis/index_queries.hpp"

namespace korvel {
namespace {

// The file name that marks a main schema. find_main_schema compares a file's own name with it, and
// nearest_main_schema looks for it in each directory.
constexpr std::string_view kMainSchemaName = "schema.korvel";

// Empty when the URL is no file path or the path cannot be canonicalised.
std::optional<std::filesystem::path> canonical_path_of_url(std::string_view url) {
  const std::optional<std::filesystem::path> path = file_url_to_path(url);
  if (!path) return std::nullopt;
  return try_canonicalize(*path);
}

}  // namespace

// Walks from the file's directory upward. For /p/a/x.korvel it tries /p/a/schema.korvel, then
// /p/schema.korvel, then /schema.korvel. It stops at the root, whose parent is itself. A relative
// path stops once parent_path gives an empty path, after it has tried a bare schema.korvel.
std::optional<std::filesystem::path> nearest_main_schema(const std::filesystem::path& file) {
  std::filesystem::path directory = file.parent_path();
  while (true) {
    // The error_code overload makes an unreadable or missing directory count as "no file here"
    // instead of throwing.
    std::error_code error;
    const std::filesystem::path candidate = directory / kMainSchemaName;
    if (std::filesystem::is_regular_file(candidate, error)) return try_canonicalize(candidate);
    if (directory == directory.parent_path() || directory.empty()) return std::nullopt;
    directory = directory.parent_path();
  }
}

std::optional<std::filesystem::path> find_main_schema(SchemaServer& server,
                                                      const std::filesystem::path& file) {
  if (file.filename() == kMainSchemaName) return try_canonicalize(file);
  // The workspace read lock is held only for the lookup of known projects. The disk walk below
  // runs with no lock held.
  std::optional<std::filesystem::path> root = server.workspace().read(
      [&](const Workspace& workspace) { return project_root_for_file(workspace, file); });
  if (root) return root;
  return nearest_main_schema(file);
}

std::optional<DocumentProject> load_document_project(SchemaServer& server, std::string_view url) {
  std::optional<std::filesystem::path> path = canonical_path_of_url(url);
  if (!path) return std::nullopt;
  const std::optional<std::filesystem::path> main_schema = find_main_schema(server, *path);
  if (!main_schema) return std::nullopt;

  // The overlays are taken before the workspace write section, so the open-documents lock and the
  // workspace lock are never held together.
  const DocumentOverlays overlays = server.open_document_overlays();
  Project project = server.workspace().write([&](Workspace& workspace) {
    Project loaded = load_project(workspace, *main_schema, overlays);
    // Both loads run in one write section. The fallback, rooted at the document itself, is used
    // only when the main schema's import graph does not reach the document.
    if (loaded.documents.contains(*path)) return loaded;
    return load_project(workspace, *path, overlays);
  });
  return DocumentProject{std::move(*path), std::move(project)};
}

namespace {

RequestContext request_context(SchemaServer& server, std::string_view url,
                               std::shared_ptr<const DocumentIndex> index) {
  std::optional<std::filesystem::path> path = canonical_path_of_url(url);
  // A URL that is no file path still gets a context over its own index, with no path and an empty
  // project.
  if (!path) return RequestContext{ContextIndex(std::move(index)), std::nullopt, Project{}};

  const DocumentOverlays overlays = server.open_document_overlays();
  // This takes a write lock rather than a read lock because load_project is given the mutable
  // workspace.
  Project project = server.workspace().write(
      [&](Workspace& workspace) { return load_project(workspace, *path, overlays); });
  // ContextIndex joins the document's own index with the declarations that the project's imports
  // make visible from `path`.
  ContextIndex context_index(std::move(index), imported_declarations(project, *path));
  return RequestContext{std::move(context_index), std::move(path), std::move(project)};
}

}  // namespace

RequestContext build_request_context(SchemaServer& server, std::string_view url,
                                     const SharedDocument& document) {
  // The index lives as long as the document; the context keeps the document alive.
  return request_context(server, url,
                         std::shared_ptr<const DocumentIndex>(document, &document->index));
}

FileNaming request_file_naming(const SchemaServer& server, std::string_view url,
                               const std::optional<std::filesystem::path>& file) {
  return FileNaming{server.editor_urls(), file, std::string(url)};
}

std::optional<IndexSymbol> request_symbol_at(SchemaServer& server, std::string_view url,
                                             const SharedDocument& document, Position position) {
  // The context is a temporary, destroyed at the end of this statement, once symbol_at_position
  // has answered.
  return symbol_at_position(build_request_context(server, url, document).index, position);
}

}  // namespace korvel
