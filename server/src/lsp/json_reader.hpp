// The reader of incoming message bodies: one JSON text read in a single pass into a Json value,
// with every string unescaped in place in the text's own buffer, so that a large body costs no
// memory beyond itself and its values (a change message is mostly one long string).
//
// It accepts exactly what the JSON library's own strict parser accepts and builds exactly the
// value that parser builds (the same kinds of numbers, the last of repeated keys), and in
// addition refuses values nested deeper than a limit. Pure; safe from any thread.
#pragma once

#include <string>

#include "lsp/json.hpp"

namespace korvel {

// Reads `text` as one JSON value into `out`; false when the text is not JSON (or nests containers
// deeper than `max_depth`), and `out` is then unspecified. The bytes of `text` are left
// unspecified (its strings are unescaped where they stand), its size unchanged.
bool read_json_in_place(std::string& text, Json& out, int max_depth);

}  // namespace korvel
