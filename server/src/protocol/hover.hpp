// The protocol answer of a hover request, with its JSON form: Markdown contents and the range of
// the word it describes.
#pragma once

#include <string>

#include "lsp/json.hpp"
#include "protocol/lsp_types.hpp"

namespace korvel {

struct MarkupContent {
  std::string kind = "markdown";
  std::string value;
};

struct Hover {
  MarkupContent contents;
  Range range;
};

void to_json(OrderedJson& json, const MarkupContent& content);
void to_json(OrderedJson& json, const Hover& hover);

}  // namespace korvel
