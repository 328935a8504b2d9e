// Protocol positions, ranges, diagnostics and documentation texts, with their JSON forms. Positions
// are zero-based lines and characters counted in UTF-16 code units; a range's end is exclusive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lsp/json.hpp"

namespace korvel {

struct Position {
  std::uint32_t line = 0;
  std::uint32_t character = 0;

  auto operator<=>(const Position&) const = default;
};

struct Range {
  Position start;
  Position end;

  bool operator==(const Range&) const = default;
};

struct Location {
  std::string uri;
  Range range;

  bool operator==(const Location&) const = default;
};

// A secondary place of a diagnostic, such as the first declaration of a repeated name.
struct DiagnosticRelatedInformation {
  Location location;
  std::string message;

  bool operator==(const DiagnosticRelatedInformation&) const = default;
};

enum class DiagnosticSeverity { Error = 1, Warning = 2, Information = 3, Hint = 4 };

// As the server builds it: `codeDescription`, `tags` and `data` are never written, and
// `relatedInformation` only when there is some.
struct Diagnostic {
  Range range;
  DiagnosticSeverity severity = DiagnosticSeverity::Error;
  std::string code;
  std::string source;
  std::string message;
  std::vector<DiagnosticRelatedInformation> related_information{};  // written only when not empty

  bool operator==(const Diagnostic&) const = default;
};

enum class MarkupKind { PlainText, Markdown };

// Documentation text in the form the editor reads: the server writes Markdown, and plain text for
// an editor that takes no Markdown.
struct MarkupContent {
  std::string value;
  MarkupKind kind = MarkupKind::Markdown;

  bool operator==(const MarkupContent&) const = default;
};

struct PublishDiagnosticsParams {
  std::string uri;
  std::optional<std::int32_t> version;  // the `version` key is absent when empty
  std::vector<Diagnostic> diagnostics;
};

void to_json(OrderedJson& json, const Position& position);
void to_json(OrderedJson& json, const Range& range);
void to_json(OrderedJson& json, const Location& location);
void to_json(OrderedJson& json, const DiagnosticRelatedInformation& information);
void to_json(OrderedJson& json, const Diagnostic& diagnostic);
void to_json(OrderedJson& json, const MarkupContent& content);
void to_json(OrderedJson& json, const PublishDiagnosticsParams& params);
void from_json(const Json& json, Position& position);
void from_json(const Json& json, Range& range);

}  // namespace korvel
