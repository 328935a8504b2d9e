// Annotated sources for the completion and signature-help tests: a `^` in the text marks the
// cursor, and items print as short lines so that an expected list reads as the editor shows it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "analysis/utf8_text.hpp"
#include "protocol/completion.hpp"

namespace korvel::testing {

struct CursorText {
  std::string text;
  Position position;
};

// The text without its `^`, and the protocol position of the marker (UTF-16 characters).
inline CursorText parse_cursor(std::string_view annotated) {
  const std::size_t marker = annotated.find('^');
  EXPECT_NE(marker, std::string_view::npos) << "no cursor in: " << annotated;
  if (marker == std::string_view::npos) return {std::string(annotated), {}};
  CursorText result{
      std::string(annotated.substr(0, marker)) + std::string(annotated.substr(marker + 1)), {}};
  const std::string_view before = annotated.substr(0, marker);
  const std::size_t line_start = before.rfind('\n') + 1;  // npos + 1 is 0
  result.position.line = static_cast<std::uint32_t>(std::count(before.begin(), before.end(), '\n'));
  result.position.character = document::utf16_length(before.substr(line_start));
  return result;
}

// "a, b, c"
inline std::string labels(const std::vector<CompletionItem>& items) {
  std::string text;
  for (const CompletionItem& item : items) {
    if (!text.empty()) text += ", ";
    text += item.label;
  }
  return text;
}

// "label | kind | detail | insert text", " | snippet" for a snippet and " | as is" for a text
// inserted with its own indentation.
inline std::string describe(const CompletionItem& item) {
  std::string text = item.label + " | " + std::to_string(static_cast<int>(item.kind)) + " | " +
                     item.detail.value_or("-") + " | " + item.insert_text.value_or("-");
  if (item.insert_text_format == InsertTextFormat::Snippet) text += " | snippet";
  if (item.insert_text_mode == InsertTextMode::AsIs) text += " | as is";
  return text;
}

inline std::vector<std::string> describe_all(const std::vector<CompletionItem>& items) {
  std::vector<std::string> lines;
  for (const CompletionItem& item : items) lines.push_back(describe(item));
  return lines;
}

}  // namespace korvel::testing
