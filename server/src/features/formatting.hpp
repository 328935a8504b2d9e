// Whole-document formatting: the formatter's options from the editor's `korvel.formatter.`
// settings and its own formatting options, and the edit that turns a document into its canonical
// layout. Pure functions of their arguments; safe from any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/schema_document.hpp"
#include "korvel/formatter.hpp"
#include "korvel/schema_error.hpp"
#include "lsp/json.hpp"
#include "protocol/formatting.hpp"

namespace korvel {

// The formatter settings asked of the editor, in the order of the answer's elements.
inline constexpr std::array<std::string_view, 5> kFormatterSettings = {
    "korvel.formatter.maxWidth",   "korvel.formatter.useTabs",        "korvel.formatter.useSpaces",
    "korvel.formatter.indentSize", "korvel.formatter.removeComments",
};

// The formatter's options from the editor's answer (one element per setting, by position; an
// empty list means every setting at its default) and the request's own formatting options.
FormatOptions format_options(const Json& settings, const FormattingOptions& editor);

// No edit when the text is already canonical, else one edit replacing the whole text; the
// formatter's error when it refuses the text. The URL decides whether the document is formatted
// as a main schema.
Result<std::vector<TextEdit>> format_document(const SchemaDocument& document, std::string_view uri,
                                              const FormatOptions& options);

}  // namespace korvel
