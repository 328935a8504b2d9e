// Plain-text forms of the server's snippet and Markdown texts, for an editor that announced it
// takes neither: inserting a snippet as it stands would put `${1:name}` into the user's text, and
// showing Markdown as it stands would show fences and asterisks.
//
// Pure functions; safe from any thread. Each reads its text once, from start to end.
#pragma once

#include <string>
#include <string_view>

#include "protocol/lsp_types.hpp"

namespace korvel {

// The text a snippet inserts when every placeholder keeps its default: a placeholder `${1:text}`
// becomes its text (nested ones too), a choice `${1|a,b|}` its first option, tab stops `$1`,
// `${1}` and `$0` nothing, and the escapes `\$`, `\}` and `\\` the character escaped. Everything
// else, a `$` before anything but a digit or a brace included, stays as written.
std::string snippet_plain_text(std::string_view snippet);

// The words of the server's Markdown without its markup: the lines of a fenced code block as they
// stand without the fence lines, and elsewhere the text without `**` and backquotes. Only the
// markup that the server writes is known; any other character stays.
std::string markdown_plain_text(std::string_view markdown);

// The content in the given kind: Markdown turned into plain text when plain text is asked for.
MarkupContent in_kind(MarkupContent content, MarkupKind kind);

}  // namespace korvel
