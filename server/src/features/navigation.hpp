// Navigation between the declaration and the uses of a model, enum, field or enum value: where a
// symbol is defined (in the document or a file it imports), every place a project's files name
// it, and its occurrences in one document. Pure functions of a request's index and the project
// loaded for it; safe from any thread. A search across a project's files stops between files when
// its request is cancelled, by throwing RequestCancelled.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/editor_urls.hpp"
#include "analysis/index_queries.hpp"
#include "analysis/workspace.hpp"
#include "lsp/cancellation.hpp"
#include "protocol/navigation.hpp"

namespace korvel {

// The URL of a project file, sorted by path: a project's map has no order of its own, and a fixed
// order keeps answers the same from one request to the next.
struct ProjectFile {
  const std::filesystem::path* path = nullptr;  // canonical, the project's key
  std::string url;
  const SchemaDocument* document = nullptr;
};

// The files of the project that have a URL under `naming`, in path order.
std::vector<ProjectFile> project_files(const Project& project, const FileNaming& naming);

// The declaration of the symbol, looked up through the project of the requesting file when there
// is one (it may lie in an imported file, named under `naming`), else in the document's own index
// and answered with the request's URL.
std::optional<Location> definition_of(const IndexSymbol& symbol, const DocumentIndex& own,
                                      std::string_view uri,
                                      const std::optional<std::filesystem::path>& path,
                                      const Project& project, const FileNaming& naming);

// Every occurrence of the symbol in the document's own text, with the request's URL; without the
// declaration's own range unless `include_declaration` is set.
std::vector<Location> references_in_document(const IndexSymbol& symbol, const DocumentIndex& own,
                                             std::string_view uri, bool include_declaration);

// Every occurrence of the symbol in every file of the project, file by file in path order, each
// file named under `naming`; the declaration as seen from `document` is left out unless
// `include_declaration` is set.
std::vector<Location> references_in_project(const IndexSymbol& symbol, const Project& project,
                                            const std::filesystem::path& document,
                                            bool include_declaration, const FileNaming& naming,
                                            const CancelToken& cancel = {});

// Every occurrence in the document, declaration included, each of kind Text, in text order.
std::vector<DocumentHighlight> document_highlights(const IndexSymbol& symbol,
                                                   const DocumentIndex& own);

}  // namespace korvel
