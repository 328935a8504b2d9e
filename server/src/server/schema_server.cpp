#include "server/schema_server.hpp"

#include <utility>

#include "analysis/file_url.hpp"

namespace korvel {

SchemaServer::SchemaServer(ClientHandle client, SchemaServerOptions options)
    : client_(std::move(client)), options_(options) {}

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

DocumentOverlays SchemaServer::open_document_overlays() const {
  return open_documents_.read([](const OpenDocumentTable& table) {
    DocumentOverlays overlays;
    for (const auto& [url, open] : table) {
      const std::optional<std::filesystem::path> path = file_url_to_path(url);
      if (!path) continue;
      std::optional<std::filesystem::path> canonical = try_canonicalize(*path);
      if (!canonical) continue;
      overlays.insert_or_assign(std::move(*canonical), open.document);
    }
    return overlays;
  });
}

}  // namespace korvel
