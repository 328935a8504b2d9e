#include "analysis/schema_document.hpp"

#include <type_traits>
#include <utility>
#include <variant>

#include "analysis/unicode_space.hpp"
#include "korvel/parser.hpp"

namespace korvel {
namespace {

std::vector<ImportReference> imports_of_tree(const Schema& schema) {
  std::vector<ImportReference> imports;
  for (const SchemaItem& item : schema.items) {
    if (const ImportStatement* statement = import_of(item)) {
      imports.push_back(ImportReference{statement->names, statement->path});
    }
  }
  for (const ConfigImport& entry : config_imports(schema)) {
    imports.push_back(ImportReference{{}, entry.path});
  }
  return imports;
}

std::vector<ImportReference> imports_of_lines(std::string_view text) {
  std::vector<ImportReference> imports;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    text = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (std::optional<ImportReference> reference = parse_import_line(line)) {
      imports.push_back(std::move(*reference));
    }
  }
  return imports;
}

// Consumes `prefix` from the front of `text`.
bool consume(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

}  // namespace

// The index's tokens view the text, so the text is moved into the document first and the index
// is built from the document's own copy (a short string's buffer would move with it).
SharedDocument analyze_document(std::string text) {
  auto document = std::make_shared<SchemaDocument>();
  document->text = std::move(text);
  const std::string& own = document->text;
  document->index = build_document_index(own);
  // Both an import statement and a config block's `imports` list need the word, and so does an
  // import line: without it there is nothing to find, and the parse is saved.
  if (own.find("import") != std::string::npos) {
    Result<Schema> parsed = parse_schema_text(own);
    document->imports = parsed.ok() ? imports_of_tree(parsed.value()) : imports_of_lines(own);
  }
  return document;
}

AnalyzedDocument analyze_document_and_tree(std::string text, SharedDocument previous,
                                           std::optional<ParsedSchema> previous_parse) {
  auto document = std::make_shared<SchemaDocument>();
  document->text = std::move(text);
  const std::string& own = document->text;
  // The parse first, which reads the replaced text, then the index, so that the replaced
  // document is gone before an index is built from scratch.
  std::optional<TextChange> change;
  if (previous != nullptr) {
    change = find_text_change(previous->text, own);
  }
  ParsedSchema parsed =
      change && previous_parse
          ? reparse_schema_text(own, previous->text, std::move(*previous_parse), change)
          : parse_schema_text_with_extents(own);
  std::optional<DocumentIndex> updated;
  std::optional<SpaceChange> space_change;
  if (change) {
    updated = update_document_index(previous->index, own, change);
    if (updated && parsed.moved_only) {
      space_change = find_space_change(previous->index, *updated, *change);
    }
  }
  previous.reset();
  document->index = updated ? std::move(*updated) : build_document_index(own);
  const Result<Schema>& tree = parsed.tree;
  // A tree is read for its imports at once, where a search of a large text for the word would
  // cost more; the lines of a text that does not parse are read only when it has the word (see
  // analyze_document).
  if (tree.ok()) {
    document->imports = imports_of_tree(tree.value());
  } else if (own.find("import") != std::string::npos) {
    document->imports = imports_of_lines(own);
  }
  return AnalyzedDocument{std::move(document), std::move(parsed), space_change};
}

std::optional<ImportReference> parse_import_line(std::string_view line) {
  std::string_view rest = detail::trim(line.substr(0, line.find('#')));
  if (!consume(rest, "import")) return std::nullopt;
  rest = detail::trim_start(rest);
  if (!consume(rest, "{")) return std::nullopt;

  const std::size_t close = rest.find('}');
  if (close == std::string_view::npos) return std::nullopt;
  ImportReference reference;
  std::string_view names = rest.substr(0, close);
  for (;;) {
    const std::size_t comma = names.find(',');
    const std::string_view name = detail::trim(names.substr(0, comma));
    if (!name.empty()) reference.names.emplace_back(name);
    if (comma == std::string_view::npos) break;
    names.remove_prefix(comma + 1);
  }

  rest = detail::trim_start(rest.substr(close + 1));
  if (!consume(rest, "from")) return std::nullopt;
  rest = detail::trim_start(rest);
  if (!consume(rest, "\"")) return std::nullopt;
  reference.path = std::string(rest.substr(0, rest.find('"')));
  return reference;
}

}  // namespace korvel
