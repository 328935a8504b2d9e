// The protocol structures of whole-document formatting, with their JSON forms: the request's
// parameters, the server's `workspace/configuration` request and the edit it answers with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lsp/json.hpp"
#include "protocol/document_events.hpp"
#include "protocol/lsp_types.hpp"

namespace korvel {

// The editor's own layout settings sent with the request. Only these two fields are read;
// `tabSize` must fit an unsigned 32-bit integer and `insertSpaces` must be a boolean.
struct FormattingOptions {
  std::uint32_t tab_size = 0;
  bool insert_spaces = false;
};

struct DocumentFormattingParams {
  TextDocumentIdentifier text_document;
  FormattingOptions options;
};

struct TextEdit {
  Range range;
  std::string new_text;

  bool operator==(const TextEdit&) const = default;
};

// One setting asked of the editor: its section name, scoped to a document.
struct ConfigurationItem {
  std::string scope_uri;
  std::string section;
};

struct ConfigurationParams {
  std::vector<ConfigurationItem> items;
};

void from_json(const Json& json, FormattingOptions& options);
void from_json(const Json& json, DocumentFormattingParams& params);
void to_json(OrderedJson& json, const TextEdit& edit);
// The edits as JSON text, the same as their values would give: a formatting answer holds the
// whole formatted document.
JsonText written_json(const std::vector<TextEdit>& edits);
void to_json(OrderedJson& json, const ConfigurationItem& item);
void to_json(OrderedJson& json, const ConfigurationParams& params);

}  // namespace korvel
