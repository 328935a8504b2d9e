// An analysed schema text: the text, its document index and its imports, built once and shared
// by reference count among the open documents, the workspace cache, projects and requests in
// flight. Also the resolution of an import path written in a file, and the candidates offered
// while an import path is typed.
//
// analyze_document and parse_import_line are pure; the path operations read the file system
// (metadata, canonical paths, one directory listing) and take no lock.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/document_index.hpp"
#include "korvel/parser.hpp"
#include "korvel/schema_error.hpp"
#include "korvel/syntax_tree.hpp"

namespace korvel {

// One import of a schema file: an `import { ... } from "..."` statement, or an entry of the
// config block's `imports` list (which lists no names).
struct ImportReference {
  std::vector<std::string> names;
  std::string path;  // as written, without quotes

  bool operator==(const ImportReference&) const = default;
};

struct SchemaDocument {
  SchemaDocument() = default;
  // The index's tokens view `text`, which a copy or a move would leave behind (a short text lives
  // inside the string itself): a document is built in place and shared, never copied or moved.
  SchemaDocument(const SchemaDocument&) = delete;
  SchemaDocument& operator=(const SchemaDocument&) = delete;

  std::string text;
  DocumentIndex index;
  std::vector<ImportReference> imports;
};

// Never changed once built; every change of a text builds a new one.
using SharedDocument = std::shared_ptr<const SchemaDocument>;

// One entry offered while an import path is typed.
struct ImportPathCandidate {
  std::string label;  // display prefix and entry name, with a trailing `/` for a directory
  bool is_directory = false;

  bool operator==(const ImportPathCandidate&) const = default;
};

// Indexes the text, then parses it for its imports: the import statements in item order, then
// the config block's `imports` list. A text that does not parse keeps the imports that
// parse_import_line reads from its lines (the config block's list is not read then).
SharedDocument analyze_document(std::string text);

// A document together with the syntax tree of its text, for the road of a changed text whose
// diagnostics read the tree too, so the text is parsed once. `document` is what analyze_document
// gives for the text; `tree` is what parse_schema_text gives.
//
// The index and the parse are built one after the other on purpose: on two threads they contend
// for the allocator (the server runs with one allocation arena, see main.cpp) and cost more
// processor time than they save.
//
// `previous`, the document of the text this one replaces, if any, lends its index, and
// `previous_parse`, the parse of its text, its items: where the change allows (see
// update_document_index and reparse_schema_text), the new ones are built from them instead of
// from scratch. Both are let go before the index is built from scratch.
struct AnalyzedDocument {
  SharedDocument document;
  ParsedSchema parsed;  // the tree with where its items lie
  // Set when the change from `previous` touched white space and comments alone: the tokens, the
  // index's records and the tree's items say what those of the text before said, only moved.
  std::optional<SpaceChange> space_change;
};
AnalyzedDocument analyze_document_and_tree(std::string text, SharedDocument previous = nullptr,
                                           std::optional<ParsedSchema> previous_parse = {});

// The forgiving reading of one line `import { A, B } from "path"`: the line is cut at its first
// `#`; a missing closing quote runs the path to the end of the line.
std::optional<ImportReference> parse_import_line(std::string_view line);

// The canonical path of the file that an import path written in `importing_file` names; none for
// a blank or absolute path, an extension other than exactly `korvel`, or a file that does not
// exist.
std::optional<std::filesystem::path> resolve_import_path(
    const std::filesystem::path& importing_file, std::string_view import_path);

// The entries of the one directory that the typed path points into, directories first, each
// group sorted by label byte by byte. Hidden entries, files of other extensions and the
// importing file itself are left out.
std::vector<ImportPathCandidate> import_path_candidates(const std::filesystem::path& importing_file,
                                                        std::string_view typed);

// One directory entry as a candidate, or none.
std::optional<ImportPathCandidate> import_path_candidate(
    const std::filesystem::directory_entry& entry, std::string_view name_prefix,
    std::string_view display_prefix,
    const std::optional<std::filesystem::path>& importing_canonical);

// The canonical path, or none when the file system cannot give one.
std::optional<std::filesystem::path> try_canonicalize(const std::filesystem::path& path);

}  // namespace korvel
