// Rename edits. Occurrences are those that references find, so a rename changes exactly what
// find-references lists: declarations, field types, relation key lists, block-attribute field
// lists, enum defaults and import lists. Whether the new name is free is not checked.
#include "features/rename.hpp"

#include <string>
#include <utility>

#include "features/navigation.hpp"

namespace korvel {
namespace {

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool is_identifier(std::string_view name) {
  if (name.empty() || !(is_ascii_letter(name[0]) || name[0] == '_')) return false;
  for (const char c : name.substr(1)) {
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '_') return false;
  }
  return true;
}

std::optional<PrepareRenameResult> prepare_rename_at(const ContextIndex& index, Position position) {
  if (!symbol_at_position(index, position)) return std::nullopt;
  std::optional<TextAt> token = token_at_position(index, position);
  if (!token) return std::nullopt;
  return PrepareRenameResult{token->range, std::string(token->text)};
}

std::vector<TextEdit> range_text_edits(const std::vector<Range>& ranges,
                                       std::string_view new_name) {
  std::vector<TextEdit> edits;
  edits.reserve(ranges.size());
  for (const Range& range : ranges) edits.push_back(TextEdit{range, std::string(new_name)});
  return edits;
}

void rename_edits_by_file(const Project& project, const IndexSymbol& symbol,
                          std::string_view new_name, WorkspaceChanges& changes,
                          const FileNaming& naming, const CancelToken& cancel) {
  for (ProjectFile& file : project_files(project, naming)) {
    cancel.throw_if_cancelled();
    const std::vector<Range> ranges = find_references(file.document->index, symbol);
    if (ranges.empty()) continue;
    changes[std::move(file.url)] = range_text_edits(ranges, new_name);
  }
}

WorkspaceEdit rename_in_document(const IndexSymbol& symbol, const DocumentIndex& own,
                                 std::string_view uri, std::string_view new_name) {
  WorkspaceEdit edit;
  edit.changes[std::string(uri)] = range_text_edits(find_references(own, symbol), new_name);
  return edit;
}

}  // namespace korvel
