// The protocol answer of a hover request, with its JSON form: the documentation (Markdown, or plain
// text for an editor that takes no Markdown) and the range of the word it describes.
#pragma once

#include <string>

#include "lsp/json.hpp"
#include "protocol/lsp_types.hpp"

namespace korvel {

struct Hover {
  MarkupContent contents;
  Range range;
};

void to_json(OrderedJson& json, const Hover& hover);

}  // namespace korvel
