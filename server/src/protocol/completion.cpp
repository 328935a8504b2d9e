// JSON forms of the completion and signature-help structures; keys in the protocol's order.
#include "protocol/completion.hpp"

namespace korvel {

void to_json(OrderedJson& json, const MarkdownContent& content) {
  json = OrderedJson::object();
  json["kind"] = "markdown";
  json["value"] = content.value;
}

void to_json(OrderedJson& json, const CompletionItem& item) {
  json = OrderedJson::object();
  json["label"] = item.label;
  json["kind"] = static_cast<int>(item.kind);
  if (item.detail) json["detail"] = *item.detail;
  if (item.documentation) json["documentation"] = *item.documentation;
  if (item.insert_text) json["insertText"] = *item.insert_text;
  if (item.insert_text_format)
    json["insertTextFormat"] = static_cast<int>(*item.insert_text_format);
  if (item.text_edit) json["textEdit"] = *item.text_edit;
}

void to_json(OrderedJson& json, const ParameterInformation& parameter) {
  json = OrderedJson::object();
  json["label"] = parameter.label;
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
}

void from_json(const Json& json, CompletionParams& params) {
  params.text_document = json_member(json, "textDocument").get<TextDocumentIdentifier>();
  params.position = json_member(json, "position").get<Position>();
}

void from_json(const Json& json, SignatureHelpParams& params) {
  params.text_document = json_member(json, "textDocument").get<TextDocumentIdentifier>();
  params.position = json_member(json, "position").get<Position>();
}

}  // namespace korvel
