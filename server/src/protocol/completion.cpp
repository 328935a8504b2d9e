// JSON forms of the completion and signature-help structures, keys in the protocol's order, and
// their fitting to the editor.
#include "protocol/completion.hpp"

#include <utility>

#include "protocol/plain_text.hpp"

namespace korvel {
namespace {

// Zero-padded to the digits of the list's last index: as texts the indexes sort in list order.
std::string sort_text(std::size_t index, std::size_t width) {
  std::string digits = std::to_string(index);
  // The width is the digit count of the largest index, so it is never smaller than digits.size():
  // with 12 items the width is 2 and index 3 becomes "03", which sorts before "11" as text.
  digits.insert(0, width - digits.size(), '0');
  return digits;
}

}  // namespace

void fit_to_client(std::vector<CompletionItem>& items, const ClientCapabilities& client) {
  // The last index sets the width: 12 items give "11", width 2; 100 items give "99", still width
  // 2. An empty list gives width 1, and the loop does not run.
  const std::size_t width = std::to_string(items.empty() ? 0 : items.size() - 1).size();
  for (std::size_t index = 0; index < items.size(); ++index) {
    CompletionItem& item = items[index];
    item.sort_text = sort_text(index, width);
    // Both the insert text and the text edit's text are converted, and the format becomes plain
    // text so the editor does not read the result as a snippet. Plain-text items, and every item
    // sent to a client that takes snippets, are left as they are.
    if (item.insert_text_format == InsertTextFormat::Snippet && !client.completion_snippets) {
      if (item.insert_text) item.insert_text = snippet_plain_text(*item.insert_text);
      if (item.text_edit) item.text_edit->new_text = snippet_plain_text(item.text_edit->new_text);
      item.insert_text_format = InsertTextFormat::PlainText;
    }
    if (item.documentation) {
      item.documentation = in_kind(std::move(*item.documentation), client.completion_documentation);
    }
  }
}

void fit_to_client(SignatureHelp& help, const ClientCapabilities& client) {
  for (SignatureInformation& signature : help.signatures) {
    signature.documentation =
        in_kind(std::move(signature.documentation), client.signature_documentation);
    for (ParameterInformation& parameter : signature.parameters) {
      parameter.documentation =
          in_kind(std::move(parameter.documentation), client.signature_documentation);
    }
  }
  // Copied only for an editor that does not read the signature's own active parameter, and only
  // when active_signature indexes an existing signature. With no signatures the help-wide value is
  // left as it was.
  if (!client.signature_active_parameter && help.active_signature < help.signatures.size()) {
    help.active_parameter = help.signatures[help.active_signature].active_parameter;
  }
}

void to_json(OrderedJson& json, const CompletionItem& item) {
  // Resetting to an empty object drops any earlier content. OrderedJson keeps keys in insertion
  // order, so the writes below fix the order on the wire, and empty optionals are skipped.
  json = OrderedJson::object();
  json["label"] = item.label;
  json["kind"] = static_cast<int>(item.kind);
  if (item.detail) json["detail"] = *item.detail;
  if (item.documentation) json["documentation"] = *item.documentation;
  if (item.sort_text) json["sortText"] = *item.sort_text;
  if (item.insert_text) json["insertText"] = *item.insert_text;
  if (item.insert_text_format)
    json["insertTextFormat"] = static_cast<int>(*item.insert_text_format);
  if (item.insert_text_mode) json["insertTextMode"] = static_cast<int>(*item.insert_text_mode);
  if (item.text_edit) json["textEdit"] = *item.text_edit;
}

void to_json(OrderedJson& json, const ParameterInformation& parameter) {
  json = OrderedJson::object();
  json["label"] = parameter.label;
  // Written even when empty, because a parameter's documentation is not optional, unlike a
  // completion item's.
  json["documentation"] = parameter.documentation;
}

void to_json(OrderedJson& json, const SignatureInformation& signature) {
  json = OrderedJson::object();
  json["label"] = signature.label;
  json["documentation"] = signature.documentation;
  json["parameters"] = signature.parameters;
  json["activeParameter"] = signature.active_parameter;
}

void to_json(OrderedJson& json, const SignatureHelp& help) {
  json = OrderedJson::object();
  json["signatures"] = help.signatures;
  json["activeSignature"] = help.active_signature;
  // Written only when fit_to_client or the caller set it.
  if (help.active_parameter) json["activeParameter"] = *help.active_parameter;
}

void from_json(const Json& json, CompletionParams& params) {
  // Only these two members are read; any context or progress token in the message is left unread.
  params.text_document = json_member(json, "textDocument").get<TextDocumentIdentifier>();
  params.position = json_member(json, "position").get<Position>();
}

void from_json(const Json& json, SignatureHelpParams& params) {
  params.text_document = json_member(json, "textDocument").get<TextDocumentIdentifier>();
  params.position = json_member(json, "position").get<Position>();
}

}  // namespace korvel
