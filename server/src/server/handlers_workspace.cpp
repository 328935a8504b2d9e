// `workspace/didChangeWatchedFiles`: files changed on disk behind the editor's back. Each change
// drops the file's cached copy, and every project that may hold one of the files is refreshed
// once per batch.
#include <algorithm>
#include <utility>

#include "analysis/file_url.hpp"
#include "server/handlers.hpp"
#include "server/project_lookup.hpp"

namespace korvel {

namespace fs = std::filesystem;

void SchemaServer::handle_did_change_watched_files(const DidChangeWatchedFilesParams& params) {
  // Every kind of change (created, changed, deleted) is handled alike: the file's cached copy goes
  // and each project that may hold it is refreshed once for the whole batch.
  PathSet main_schemas;
  workspace_.write([&](Workspace& workspace) {
    for (const FileEvent& event : params.changes) {
      const std::optional<fs::path> path = file_url_to_path(event.uri);
      if (!path) continue;
      for (fs::path& root : project_roots_covering(workspace, *path)) {
        main_schemas.insert(std::move(root));
      }
      if (std::optional<fs::path> nearest = nearest_main_schema(*path)) {
        main_schemas.insert(std::move(*nearest));
      }
      invalidate_cached_file(workspace, *path);
    }
  });
  std::vector<fs::path> ordered(main_schemas.begin(), main_schemas.end());
  std::sort(ordered.begin(), ordered.end());
  for (const fs::path& main_schema : ordered) {
    if (std::optional<std::string> uri = path_to_file_url(main_schema)) {
      refresh_project_for_file(*uri);
    }
  }
}

void register_workspace_handlers(MethodTable& table, SchemaServer& server) {
  table.add_notification(
      "workspace/didChangeWatchedFiles",
      typed_notification<DidChangeWatchedFilesParams>(
          [&server](const auto& params) { server.handle_did_change_watched_files(params); }));
}

}  // namespace korvel
