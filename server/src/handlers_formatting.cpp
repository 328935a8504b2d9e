// `textDocument/formatting`: settings from the editor, the formatter's entry chosen by the
// document's URL, and the answer as no edit, one whole-document edit, or an error.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "handlers.hpp"
#include "korvel/formatter.hpp"
#include "korvel/formatting_request.hpp"

namespace korvel {
namespace {

// A setting counts only when the editor wrote it as a non-negative integer that fits 64 bits:
// a fraction, an exponent, a minus sign or a larger number reads as a floating-point or signed
// value and is taken as absent.
std::optional<std::uint64_t> accepted_integer(const Json* value) {
  if (value == nullptr || !value->is_number_unsigned()) return std::nullopt;
  return value->get<std::uint64_t>();
}

std::optional<bool> accepted_boolean(const Json* value) {
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

// The editor's answer by position; none for a position it does not hold.
const Json* setting_at(const Json& settings, std::size_t position) {
  return position < settings.size() ? &settings[position] : nullptr;
}

FormatOptions format_options(const Json& settings, const FormattingOptions& editor) {
  FormatOptions options;
  options.max_width = 100;
  if (const std::optional<std::uint64_t> width = accepted_integer(setting_at(settings, 0))) {
    options.max_width = std::max<std::uint64_t>(*width, 1);
  }

  if (const std::optional<bool> use_tabs = accepted_boolean(setting_at(settings, 1))) {
    options.use_tabs = *use_tabs;
  } else if (const std::optional<bool> use_spaces = accepted_boolean(setting_at(settings, 2))) {
    options.use_tabs = !*use_spaces;
  } else {
    options.use_tabs = !editor.insert_spaces;
  }

  // The formatter bounds the indent size itself, so any value is safe to pass on.
  if (const std::optional<std::uint64_t> size = accepted_integer(setting_at(settings, 3))) {
    options.indent_size = std::max<std::uint64_t>(*size, 1);
  } else {
    options.indent_size = std::max<std::uint32_t>(editor.tab_size, 1);
  }

  options.remove_comments = accepted_boolean(setting_at(settings, 4)).value_or(false);
  options.final_newline = true;
  return options;
}

// The editor's settings, or an empty list (every setting at its default) when the answer is
// missing, an error or not an array.
Json fetch_formatter_settings(const SchemaServer& server, const std::string& uri,
                              const CancelToken& cancel) {
  const ClientReply reply = server.client().request(
      "workspace/configuration", ConfigurationParams{configuration_items(uri, kFormatterSettings)},
      cancel);
  if (reply.outcome != ClientReply::Outcome::Result || !reply.result.is_array()) {
    return Json::array();
  }
  return reply.result;
}

}  // namespace

std::vector<ConfigurationItem> configuration_items(std::string_view uri,
                                                   std::span<const std::string_view> sections) {
  std::vector<ConfigurationItem> items;
  items.reserve(sections.size());
  for (const std::string_view section : sections) {
    items.push_back(ConfigurationItem{std::string(uri), std::string(section)});
  }
  return items;
}

std::optional<std::vector<TextEdit>> handle_formatting(SchemaServer& server,
                                                       const DocumentFormattingParams& params,
                                                       const CancelToken& cancel) {
  const std::string& uri = params.text_document.uri;
  // The document as it is now is what gets formatted, even if it changes while the editor
  // answers the settings request.
  const std::optional<OpenDocument> open = server.find_open_document(uri);
  if (!open) return std::nullopt;
  const SchemaDocument& document = *open->document;

  const FormatOptions options =
      format_options(fetch_formatter_settings(server, uri, cancel), params.options);
  Result<std::string> formatted = is_main_schema_uri(uri)
                                      ? format_main_schema(document.text, options)
                                      : format_schema(document.text, options);
  if (!formatted) {
    throw ProtocolError(invalid_params("Cannot format an invalid Korvel schema: " +
                                       format_schema_error(formatted.error())));
  }
  if (*formatted == document.text) return std::vector<TextEdit>{};
  return std::vector<TextEdit>{
      TextEdit{Range{Position{0, 0}, document.index.end}, std::move(*formatted)}};
}

void register_formatting_handlers(MethodTable& table, SchemaServer& server) {
  table.add_request(
      "textDocument/formatting",
      typed_request<DocumentFormattingParams>(
          [&server](const DocumentFormattingParams& params, const CancelToken& cancel) {
            const std::optional<std::vector<TextEdit>> edits =
                handle_formatting(server, params, cancel);
            return edits ? OrderedJson(*edits) : OrderedJson(nullptr);
          }));
}

}  // namespace korvel
