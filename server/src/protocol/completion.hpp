// The protocol structures of completion and signature help, with their JSON forms: the two
// requests' parameters, the completion item and the signature help the server answers with.
// Optional members that are empty are not written at all, as the editor expects of absent fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lsp/json.hpp"
#include "protocol/document_events.hpp"
#include "protocol/formatting.hpp"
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

// Documentation texts; the server writes only Markdown.
struct MarkdownContent {
  std::string value;

  bool operator==(const MarkdownContent&) const = default;
};

struct CompletionItem {
  std::string label;
  CompletionItemKind kind = CompletionItemKind::Value;
  std::optional<std::string> detail;
  std::optional<MarkdownContent> documentation;
  std::optional<std::string> insert_text;
  std::optional<InsertTextFormat> insert_text_format;
  std::optional<TextEdit> text_edit;

  bool operator==(const CompletionItem&) const = default;
};

struct ParameterInformation {
  std::string label;  // the parameter's name, written as a plain string
  MarkdownContent documentation;

  bool operator==(const ParameterInformation&) const = default;
};

struct SignatureInformation {
  std::string label;
  MarkdownContent documentation;
  std::vector<ParameterInformation> parameters;
  std::uint32_t active_parameter = 0;

  bool operator==(const SignatureInformation&) const = default;
};

// The help-wide `activeParameter` is never written: the signature carries its own.
struct SignatureHelp {
  std::vector<SignatureInformation> signatures;
  std::uint32_t active_signature = 0;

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

void to_json(OrderedJson& json, const MarkdownContent& content);
void to_json(OrderedJson& json, const CompletionItem& item);
void to_json(OrderedJson& json, const ParameterInformation& parameter);
void to_json(OrderedJson& json, const SignatureInformation& signature);
void to_json(OrderedJson& json, const SignatureHelp& help);
void from_json(const Json& json, CompletionParams& params);
void from_json(const Json& json, SignatureHelpParams& params);

}  // namespace korvel
