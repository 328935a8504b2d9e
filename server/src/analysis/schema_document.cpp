#include "analysis/schema_document.hpp"

#include <future>
#include <system_error>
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

// Reads the imports of an analysed document, which has its text and index, from its tree.
AnalyzedDocument finish_analysis(std::shared_ptr<SchemaDocument> document, ParsedSchema parsed,
                                 std::optional<SpaceChange> space_change) {
  const Result<Schema>& tree = parsed.tree;
  // A tree is read for its imports at once, where a search of a large text for the word would
  // cost more; the lines of a text that does not parse are read only when it has the word (see
  // analyze_document).
  if (tree.ok()) {
    document->imports = imports_of_tree(tree.value());
  } else if (document->text.find("import") != std::string::npos) {
    document->imports = imports_of_lines(document->text);
  }
  return AnalyzedDocument{std::move(document), std::move(parsed), space_change};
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
  if (previous == nullptr) {
    // A new document: the parse and the index read the same text and nothing else, so the index
    // of a long one is built on a thread of its own meanwhile. (Each also takes its memory from
    // the system afresh on a first open, which then overlaps too.) Starting the thread costs
    // about 45 us, more than the overlap saves below some 64 KB of text.
    constexpr std::size_t kOverlappedText = std::size_t{64} << 10;
    std::future<DocumentIndex> index;
    try {
      if (own.size() >= kOverlappedText) {
        index = std::async(std::launch::async, [&own] { return build_document_index(own); });
      }
    } catch (const std::system_error&) {
      // No thread to be had: the index follows the parse.
    }
    ParsedSchema parsed = parse_schema_text_with_extents(own);
    document->index = index.valid() ? index.get() : build_document_index(own);
    return finish_analysis(std::move(document), std::move(parsed), std::nullopt);
  }
  // A changed document: the parse first, which reads the replaced text, then the index, so that
  // the replaced document is gone before an index is built from scratch.
  std::optional<TextChange> change = find_text_change(previous->text, own);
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
  return finish_analysis(std::move(document), std::move(parsed), space_change);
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
