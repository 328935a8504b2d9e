/*
 * Converts positions, ranges, locations, diagnostics, documentation texts and published
 * diagnostics to JSON, and reads positions and ranges back. The writers nest through one another:
 * a Location writes its Range, which writes two Positions. Diagnostics and published diagnostics
 * leave out a key when there is nothing to put in it. The readers need each key present.
 */
#include "protocol/lsp_types.hpp"

namespace korvel {

void to_json(OrderedJson& json, const Position& position) {
  json = OrderedJson::object();
  json["line"] = position.line;
  json["character"] = position.character;
}

void to_json(OrderedJson& json, const Range& range) {
  json = OrderedJson::object();
  json["start"] = range.start;
  json["end"] = range.end;
}

void to_json(OrderedJson& json, const Location& location) {
  json = OrderedJson::object();
  json["uri"] = location.uri;
  json["range"] = location.range;
}

void to_json(OrderedJson& json, const DiagnosticRelatedInformation& information) {
  json = OrderedJson::object();
  json["location"] = information.location;
  json["message"] = information.message;
}

void to_json(OrderedJson& json, const Diagnostic& diagnostic) {
  json = OrderedJson::object();
  json["range"] = diagnostic.range;
  // Severity is written as its number, so Error is written as 1.
  json["severity"] = static_cast<int>(diagnostic.severity);
  json["code"] = diagnostic.code;
  json["source"] = diagnostic.source;
  json["message"] = diagnostic.message;
  // The key is omitted for an empty list rather than written as `[]`.
  if (!diagnostic.related_information.empty()) {
    json["relatedInformation"] = diagnostic.related_information;
  }
}

void to_json(OrderedJson& json, const MarkupContent& content) {
  json = OrderedJson::object();
  // The enum is written as the protocol's string, "markdown" or "plaintext".
  json["kind"] = content.kind == MarkupKind::Markdown ? "markdown" : "plaintext";
  json["value"] = content.value;
}

void to_json(OrderedJson& json, const PublishDiagnosticsParams& params) {
  json = OrderedJson::object();
  json["uri"] = params.uri;
  json["diagnostics"] = params.diagnostics;
  // `version` is written only when the optional holds a value.
  if (params.version) json["version"] = *params.version;
}

void from_json(const Json& json, Position& position) {
  // `at` throws when a key is missing, and `get` throws when the value is not a number, so a
  // partial position is never returned.
  position.line = json.at("line").get<std::uint32_t>();
  position.character = json.at("character").get<std::uint32_t>();
}

void from_json(const Json& json, Range& range) {
  range.start = json.at("start").get<Position>();
  range.end = json.at("end").get<Position>();
}

}  // namespace korvel
