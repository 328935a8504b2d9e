// Completion away from `import` lines: what the cursor's line says about where the user is
// typing (inside an attribute's argument list, in a config, enum or model body, or outside every
// block) and the item lists for each place. Everything is built from the line before the cursor,
// the document's index (with the declarations its imports make visible) and fixed tables.
//
// Pure functions over immutable data; safe from any thread. Nothing is cached between requests.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/document_index.hpp"
#include "analysis/index_queries.hpp"
#include "protocol/completion.hpp"

namespace korvel {

// The items of a completion request at a position: never fails; a position past its line or
// past the text only changes which list comes out.
std::vector<CompletionItem> schema_completion_items(std::string_view text,
                                                    const ContextIndex& index, Position position);

// The text after the needle's last occurrence in the prefix, or none when the needle does not
// occur or the call is already closed (a `)` anywhere after it).
std::optional<std::string_view> open_call_arguments(std::string_view prefix,
                                                    std::string_view needle);

// An item whose documentation repeats the detail as Markdown, inserted as it stands when its text
// spans several lines; the snippet form also marks its insert text as a snippet.
CompletionItem completion_item(std::string label, CompletionItemKind kind, std::string detail,
                               std::string insert_text);
CompletionItem snippet_completion_item(std::string label, CompletionItemKind kind,
                                       std::string detail, std::string insert_text);

std::string_view scalar_type_description(std::string_view type_name);

// The fields of the declaration whose type is not a model; none or a config or enum gives none.
std::vector<CompletionItem> field_name_completion_items(const IndexDeclaration* declaration,
                                                        const ContextIndex& index);
std::vector<CompletionItem> referential_action_completion_items();
std::vector<CompletionItem> enum_value_completion_items(const IndexDeclaration& declaration,
                                                        std::string_view type_name);
// The argument names already written in the argument text of `@relation(`.
std::set<std::string, std::less<>> present_argument_names(std::string_view arguments);
std::vector<CompletionItem> relation_argument_completion_items(
    const std::set<std::string, std::less<>>& present);

// Body lists, given the cursor line's text before the cursor.
std::vector<CompletionItem> model_body_completion_items(std::string_view prefix,
                                                        const ContextIndex& index);
std::vector<CompletionItem> config_body_completion_items(std::string_view prefix);
std::vector<CompletionItem> enum_body_completion_items(std::string_view prefix);
std::vector<CompletionItem> field_attribute_completion_items();
std::vector<CompletionItem> scalar_type_completion_items();

// The non-empty pieces of the text between white space (every Unicode White_Space character).
std::vector<std::string_view> split_words(std::string_view text);

}  // namespace korvel
