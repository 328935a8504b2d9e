// Hover documentation: a summary of the model or enum, field or enum value under the cursor, or
// the built-in text of a keyword, attribute, function, scalar type, referential action or config
// key of the schema language. Pure functions of a request's index; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "analysis/index_queries.hpp"
#include "protocol/lsp_types.hpp"

namespace korvel {

// Markdown text and the range of the token it describes.
struct HoverText {
  std::string markdown;
  Range range;

  bool operator==(const HoverText&) const = default;
};

// The documentation of the identifier or string under the position; none for anything else or
// for a name the index does not know.
std::optional<HoverText> hover_at(const ContextIndex& index, Position position);

// The fixed text of a word of the schema language (a scalar type in a fenced block, then its
// description); none for any other word. Case matters.
std::optional<std::string> keyword_hover_text(std::string_view word);

}  // namespace korvel
