// `textDocument/formatting`: the editor's settings fetched with `workspace/configuration` at
// every request (from an editor that announced it answers such requests, and for a bounded
// time), the formatting feature, and its answer or error.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "features/formatting.hpp"
#include "server/handlers.hpp"

namespace korvel {
namespace {

// One item per section, in order, each scoped to the document.
std::vector<ConfigurationItem> configuration_items(std::string_view uri,
                                                   std::span<const std::string_view> sections) {
  std::vector<ConfigurationItem> items;
  items.reserve(sections.size());
  for (const std::string_view section : sections) {
    items.push_back(ConfigurationItem{std::string(uri), std::string(section)});
  }
  return items;
}

// The editor's settings, or an empty list (every setting at its default) when the answer is
// missing, an error or not an array. An editor that did not announce `workspace/configuration`
// is not asked: it might never answer, and each unanswered request would hold one of the
// connection's few slots. An editor that is asked gets a bounded time to answer, for the same
// reason.
Json fetch_formatter_settings(const SchemaServer& server, const std::string& uri,
                              const CancelToken& cancel) {
  if (!server.client_capabilities().workspace_configuration) return Json::array();
  const ClientReply reply = server.client().request(
      "workspace/configuration", ConfigurationParams{configuration_items(uri, kFormatterSettings)},
      cancel, server.options().settings_timeout);
  if (reply.outcome != ClientReply::Outcome::Result || !reply.result.is_array()) {
    return Json::array();
  }
  return reply.result;
}

// Nothing when the document is not open. A text the formatter refuses raises -32602 with the
// error's text form. Runs as a request handler: it suspends while it waits for the editor's
// settings and holds no lock meanwhile.
std::optional<std::vector<TextEdit>> handle_formatting(SchemaServer& server,
                                                       const DocumentFormattingParams& params,
                                                       const CancelToken& cancel) {
  const std::string& uri = params.text_document.uri;
  // The document as it is now is what gets formatted, even if it changes while the editor
  // answers the settings request.
  const std::optional<OpenDocument> open = server.find_open_document(uri);
  if (!open) return std::nullopt;
  const FormatOptions options =
      format_options(fetch_formatter_settings(server, uri, cancel), params.options);
  Result<std::vector<TextEdit>> edits = format_document(*open->document, uri, options);
  if (!edits) {
    throw ProtocolError(invalid_params("Cannot format an invalid Korvel schema: " +
                                       format_schema_error(edits.error())));
  }
  return std::move(*edits);
}

}  // namespace

void register_formatting_handlers(MethodTable& table, SchemaServer& server) {
  table.add_request(
      "textDocument/formatting",
      typed_request<DocumentFormattingParams>([&server](const DocumentFormattingParams& params,
                                                        const CancelToken& cancel) {
        const std::optional<std::vector<TextEdit>> edits =
            handle_formatting(server, params, cancel);
        // Written directly: the answer holds the whole formatted document.
        return edits ? RequestResult(written_json(*edits)) : RequestResult(OrderedJson(nullptr));
      }));
}

}  // namespace korvel
