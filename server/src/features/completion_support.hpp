// Shared by the completion and signature-help sources: the fixed item tables as rows of string
// literals turned into fresh items at every request, and the reading of an argument list.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/unicode_space.hpp"
#include "features/completion.hpp"

namespace korvel::detail {

struct CompletionRow {
  std::string_view label;
  CompletionItemKind kind;
  std::string_view detail;
  std::string_view insert_text;
  bool snippet;
};

inline CompletionItem make_item(const CompletionRow& row) {
  return row.snippet
             ? snippet_completion_item(std::string(row.label), row.kind, std::string(row.detail),
                                       std::string(row.insert_text))
             : completion_item(std::string(row.label), row.kind, std::string(row.detail),
                               std::string(row.insert_text));
}

inline std::vector<CompletionItem> make_items(std::span<const CompletionRow> rows) {
  std::vector<CompletionItem> items;
  items.reserve(rows.size());
  for (const CompletionRow& row : rows) items.push_back(make_item(row));
  return items;
}

// The text after the last `,` of an argument text (all of it without one), trimmed.
inline std::string_view last_argument_segment(std::string_view arguments) {
  const std::size_t comma = arguments.rfind(',');
  return trim(comma == std::string_view::npos ? arguments : arguments.substr(comma + 1));
}

// Where an argument's name ends: its first `:`, else the first `=` written in its place.
inline std::size_t argument_name_end(std::string_view argument) {
  const std::size_t colon = argument.find(':');
  return colon != std::string_view::npos ? colon : argument.find('=');
}

}  // namespace korvel::detail
