// `textDocument/formatting`: the whole of an open schema document formatted under the editor's
// `korvel.formatter.` settings, fetched with `workspace/configuration` at every request.
//
// handle_formatting runs as a request handler: it suspends while it waits for the editor's
// settings and holds no lock meanwhile.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "korvel/cancellation.hpp"
#include "korvel/formatting_types.hpp"
#include "korvel/schema_server.hpp"

namespace korvel {

// The formatter settings asked of the editor, in the order of the answer's elements.
inline constexpr std::array<std::string_view, 5> kFormatterSettings = {
    "korvel.formatter.maxWidth",   "korvel.formatter.useTabs",        "korvel.formatter.useSpaces",
    "korvel.formatter.indentSize", "korvel.formatter.removeComments",
};

// One item per section, in order, each scoped to the document.
std::vector<ConfigurationItem> configuration_items(std::string_view uri,
                                                   std::span<const std::string_view> sections);

// No edit when the text is already canonical, one edit replacing the whole text otherwise, and
// nothing when the document is not open. A text the formatter refuses raises -32602 with the
// error's text form.
std::optional<std::vector<TextEdit>> handle_formatting(SchemaServer& server,
                                                       const DocumentFormattingParams& params,
                                                       const CancelToken& cancel);

}  // namespace korvel
