#include "server/schema_server.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "analysis/file_url.hpp"

namespace korvel {

SchemaServer::SchemaServer(ClientHandle client, SchemaServerOptions options)
    : client_(std::move(client)), options_(options) {
  editor_urls_.write(
      [](std::shared_ptr<const EditorUrls>& urls) { urls = std::make_shared<const EditorUrls>(); });
}

SchemaServer new_schema_server(ClientHandle client, SchemaServerOptions options) {
  return SchemaServer(std::move(client), options);
}

std::optional<OpenDocument> SchemaServer::find_open_document(std::string_view url) const {
  return open_documents_.read([&](const OpenDocumentTable& table) -> std::optional<OpenDocument> {
    const auto found = table.find(std::string(url));
    if (found == table.end()) return std::nullopt;
    return found->second;
  });
}

std::shared_ptr<const EditorUrls> SchemaServer::editor_urls() const {
  return editor_urls_.read([](const std::shared_ptr<const EditorUrls>& urls) { return urls; });
}

DocumentOverlays SchemaServer::open_document_overlays() const {
  const std::shared_ptr<const EditorUrls> urls = editor_urls();
  return open_documents_.read([&](const OpenDocumentTable& table) {
    DocumentOverlays overlays;
    // The URL that names a file in answers gives its text, whatever the table's order; the
    // file's other URLs stand in only when that one has none here.
    std::vector<std::pair<std::filesystem::path, const OpenDocument*>> others;
    for (const auto& [url, open] : table) {
      if (const std::filesystem::path* file = urls->file_of(url)) {
        if (urls->open_urls(*file).back() == url) {
          overlays.insert_or_assign(*file, open.document);
        } else {
          others.emplace_back(*file, &open);
        }
        continue;
      }
      // A URL whose file did not exist when it was stored may name one by now.
      const std::optional<std::filesystem::path> path = file_url_to_path(url);
      if (!path) continue;
      std::optional<std::filesystem::path> canonical = try_canonicalize(*path);
      if (canonical) others.emplace_back(std::move(*canonical), &open);
    }
    for (auto& [file, open] : others) overlays.emplace(std::move(file), open->document);
    return overlays;
  });
}

}  // namespace korvel
