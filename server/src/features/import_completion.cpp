// Completion on `import` lines: the classification of the cursor from the raw line, in byte
// offsets that become UTF-16 characters only for the replaced range, and the item builders.
#include "features/import_completion.hpp"

#include "analysis/unicode_space.hpp"
#include "analysis/utf8_text.hpp"
#include "features/completion.hpp"

namespace korvel {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// The line with the number, without its line feed and a carriage return before it; a final
// line feed starts no further line.
std::optional<std::string_view> text_line(std::string_view text, std::uint32_t line) {
  std::size_t start = 0;
  for (std::uint32_t i = 0; i < line; ++i) {
    const std::size_t line_feed = text.find('\n', start);
    if (line_feed == npos) return std::nullopt;
    start = line_feed + 1;
  }
  if (start >= text.size()) return std::nullopt;
  std::size_t stop = text.find('\n', start);
  if (stop == npos) stop = text.size();
  if (stop > start && text[stop - 1] == '\r') --stop;
  return text.substr(start, stop - start);
}

// The byte offset of the character reached when the UTF-16 count is not below `character`;
// a position inside a surrogate pair lands after its character, one past the line at its end.
std::size_t byte_offset(std::string_view line, std::uint32_t character) {
  std::size_t offset = 0;
  std::uint64_t units = 0;
  while (offset < line.size() && units < character) {
    const document::DecodedChar decoded = document::decode_utf8(line, offset);
    units += document::utf16_units(decoded.code_point);
    offset += decoded.length;
  }
  return offset;
}

std::size_t first_non_space(std::string_view line, std::size_t from) {
  while (from < line.size()) {
    const std::size_t space = detail::leading_space_length(line.substr(from));
    if (space == 0) return from;
    from += space;
  }
  return line.size();
}

// The quoted path of `from "..."` after the closing brace, when it is complete.
std::optional<std::string> written_path(std::string_view after_brace) {
  std::string_view rest = detail::trim_start(after_brace);
  if (!rest.starts_with("from")) return std::nullopt;
  rest = detail::trim_start(rest.substr(4));
  if (!rest.starts_with('"')) return std::nullopt;
  const std::size_t closing = rest.find('"', 1);
  if (closing == npos) return std::nullopt;
  return std::string(rest.substr(1, closing - 1));
}

Range line_range(std::uint32_t line_number, std::string_view line, std::size_t from,
                 std::size_t to) {
  return Range{{line_number, document::utf16_length(line.substr(0, from))},
               {line_number, document::utf16_length(line.substr(0, to))}};
}

}  // namespace

std::optional<ImportCompletionContext> import_completion_context(std::string_view text,
                                                                 Position position) {
  const std::optional<std::string_view> found = text_line(text, position.line);
  if (!found) return std::nullopt;
  const std::string_view line = *found;
  const std::size_t cursor = byte_offset(line, position.character);
  if (!detail::trim_start(line).starts_with("import")) return std::nullopt;

  const std::size_t open_brace = line.find('{');
  if (open_brace == npos) return std::nullopt;
  const std::size_t close_brace = line.find('}', open_brace + 1);
  const bool closed = close_brace != npos;

  if (open_brace < cursor && !(closed && close_brace < cursor)) {
    ImportCompletionContext::Symbols symbols;
    if (closed) symbols.path = written_path(line.substr(close_brace + 1));
    return ImportCompletionContext{std::move(symbols)};
  }
  if (!closed) return std::nullopt;

  const std::size_t from = line.find("from", close_brace + 1);
  if (from == npos) return std::nullopt;
  const std::size_t after_from = from + 4;
  if (cursor < after_from) return std::nullopt;

  const std::size_t quote = line.find('"', after_from);
  if (quote == npos) {
    // An unquoted path: from its first character to the cursor.
    const std::size_t start = first_non_space(line, after_from);
    if (cursor < start) return std::nullopt;
    return ImportCompletionContext{
        ImportCompletionContext::Path{std::string(detail::trim(line.substr(start, cursor - start))),
                                      line_range(position.line, line, start, cursor), false}};
  }
  if (quote >= cursor) return std::nullopt;
  // A quoted path: the range runs to the closing quote, or to the cursor without one.
  const std::size_t closing = line.find('"', quote + 1);
  const std::size_t end = closing == npos ? cursor : closing;
  if (end < cursor) return std::nullopt;
  return ImportCompletionContext{
      ImportCompletionContext::Path{std::string(line.substr(quote + 1, cursor - quote - 1)),
                                    line_range(position.line, line, quote + 1, end), true}};
}

std::vector<CompletionItem> declared_type_completion_items(const DocumentIndex& index) {
  std::vector<CompletionItem> items;
  for (const auto* declarations : {&index.declarations, &index.imported_declarations}) {
    for (const IndexDeclaration& declaration : *declarations) {
      if (!declaration.name || declaration.kind == DeclarationKind::Config) continue;
      const bool is_enum = declaration.kind == DeclarationKind::Enum;
      items.push_back(completion_item(
          std::string(*declaration.name),
          is_enum ? CompletionItemKind::Enum : CompletionItemKind::Class,
          is_enum ? "Imported enum" : "Imported model", std::string(*declaration.name)));
    }
  }
  return items;
}

CompletionItem import_path_completion_item(const ImportPathCandidate& candidate, const Range& range,
                                           bool quoted) {
  CompletionItem item;
  item.label = candidate.label;
  item.kind = candidate.is_directory ? CompletionItemKind::Folder : CompletionItemKind::File;
  item.detail = candidate.is_directory ? "Korvel schema directory" : "Korvel schema file";
  item.text_edit = TextEdit{range, quoted ? candidate.label : "\"" + candidate.label + "\""};
  return item;
}

}  // namespace korvel
