// The protocol structures of completion and signature help, with their JSON forms: the two
// requests' parameters, the completion item and the signature help the server answers with, and
// their fitting to what the editor announced it takes.
// Optional members that are empty are not written at all, as the editor expects of absent fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lsp/json.hpp"
#include "protocol/document_events.hpp"
#include "protocol/formatting.hpp"
#include "protocol/lifecycle.hpp"
#include "protocol/lsp_types.hpp"

namespace korvel {

// The kinds the server uses, with the protocol's numbers.
enum class CompletionItemKind : std::uint8_t {
  Function = 3,
  Field = 5,
  Class = 7,
  Module = 9,
  Property = 10,
  Value = 12,
  Enum = 13,
  File = 17,
  Folder = 19,
  EnumMember = 20,
  TypeParameter = 25,
};

enum class InsertTextFormat : std::uint8_t { PlainText = 1, Snippet = 2 };

// AsIs keeps the indentation that a multi-line text brings; without it an editor may indent each
// line again.
enum class InsertTextMode : std::uint8_t { AsIs = 1, AdjustIndentation = 2 };

struct CompletionItem {
  std::string label;
  CompletionItemKind kind = CompletionItemKind::Value;
  std::optional<std::string> detail;
  std::optional<MarkupContent> documentation;
  std::optional<std::string> sort_text;
  std::optional<std::string> insert_text;
  std::optional<InsertTextFormat> insert_text_format;
  std::optional<InsertTextMode> insert_text_mode;
  std::optional<TextEdit> text_edit;

  bool operator==(const CompletionItem&) const = default;
};

struct ParameterInformation {
  std::string label;  // the parameter's name, written as a plain string
  MarkupContent documentation;

  bool operator==(const ParameterInformation&) const = default;
};

struct SignatureInformation {
  std::string label;
  MarkupContent documentation;
  std::vector<ParameterInformation> parameters;
  std::uint32_t active_parameter = 0;

  bool operator==(const SignatureInformation&) const = default;
};

// The signature carries its own active parameter; the help-wide one is written only for an
// editor that reads no other.
struct SignatureHelp {
  std::vector<SignatureInformation> signatures;
  std::uint32_t active_signature = 0;
  std::optional<std::uint32_t> active_parameter;

  bool operator==(const SignatureHelp&) const = default;
};

// Both requests read only the document and the position; the completion and signature-help
// contexts and progress tokens the editor may add are ignored.
struct CompletionParams {
  TextDocumentIdentifier text_document;
  Position position;
};

struct SignatureHelpParams {
  TextDocumentIdentifier text_document;
  Position position;
};

// The answers in the form this editor takes, applied as they leave for it. Completion items get a
// sort text that keeps the list's order (editors sort by label without one); for an editor
// without snippets a snippet becomes the plain text it would insert; documentation becomes plain
// text where the editor takes no Markdown; and where it does not read the signature's own active
// parameter, the help-wide one repeats it.
void fit_to_client(std::vector<CompletionItem>& items, const ClientCapabilities& client);
void fit_to_client(SignatureHelp& help, const ClientCapabilities& client);

void to_json(OrderedJson& json, const CompletionItem& item);
void to_json(OrderedJson& json, const ParameterInformation& parameter);
void to_json(OrderedJson& json, const SignatureInformation& signature);
void to_json(OrderedJson& json, const SignatureHelp& help);
void from_json(const Json& json, CompletionParams& params);
void from_json(const Json& json, SignatureHelpParams& params);

}  // namespace korvel
