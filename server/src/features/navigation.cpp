// Definition, references and highlights over the shared index queries and the project's
// cross-file lookups.
#include "features/navigation.hpp"

#include <algorithm>
#include <utility>

namespace korvel {

// Answers definition, reference and highlight requests by joining the index queries
// (find_definition_range, find_references) with the project lookup find_definition_location.
// project_files turns the project's document map into a path-sorted list of files that have a URL,
// and references_in_project walks that list. definition_of tries the project lookup first and
// falls back to the document's own index. references_in_document leaves out the declaration by
// comparing each range with the declaration's range. No state is kept between calls.
std::vector<ProjectFile> project_files(const Project& project, const FileNaming& naming) {
  std::vector<std::pair<const std::filesystem::path*, const SchemaDocument*>> sorted;
  sorted.reserve(project.documents.size());
  for (const auto& [path, document] : project.documents) {
    // Documents held as null are skipped here, so every ProjectFile's document pointer is
    // non-null, and references_in_project relies on that when it dereferences it.
    if (document) sorted.emplace_back(&path, document.get());
  }
  // Pointers are sorted by the paths they point to, which gives the fixed order that the map
  // lacks.
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return *a.first < *b.first; });
  std::vector<ProjectFile> files;
  files.reserve(sorted.size());
  for (const auto& [path, document] : sorted) {
    if (std::optional<std::string> url = naming.url_of(*path)) {
      files.push_back(ProjectFile{path, std::move(*url), document});
    }
  }
  return files;
}

std::optional<Location> definition_of(const IndexSymbol& symbol, const DocumentIndex& own,
                                      std::string_view uri,
                                      const std::optional<std::filesystem::path>& path,
                                      const Project& project, const FileNaming& naming) {
  if (path) {
    if (std::optional<DefinitionLocation> found =
            find_definition_location(project, *path, symbol)) {
      // When the declaration's file has no URL under `naming`, the lookup falls through to the own
      // index instead of returning nothing.
      if (std::optional<std::string> url = naming.url_of(found->file)) {
        return Location{std::move(*url), found->range};
      }
    }
  }
  if (std::optional<Range> range = find_definition_range(own, symbol)) {
    return Location{std::string(uri), *range};
  }
  return std::nullopt;
}

std::vector<Location> references_in_document(const IndexSymbol& symbol, const DocumentIndex& own,
                                             std::string_view uri, bool include_declaration) {
  const std::optional<Range> declaration = find_definition_range(own, symbol);
  std::vector<Location> locations;
  for (const Range& range : find_references(own, symbol)) {
    // When no declaration range is found, every reference is kept whatever `include_declaration`
    // says.
    if (include_declaration || !declaration || *declaration != range) {
      locations.push_back(Location{std::string(uri), range});
    }
  }
  return locations;
}

std::vector<Location> references_in_project(const IndexSymbol& symbol, const Project& project,
                                            const std::filesystem::path& document,
                                            bool include_declaration, const FileNaming& naming,
                                            const CancelToken& cancel) {
  const std::optional<DefinitionLocation> declaration =
      find_definition_location(project, document, symbol);
  std::vector<Location> locations;
  for (const ProjectFile& file : project_files(project, naming)) {
    // The check runs once per file, so a cancellation takes effect between files, never partway
    // through one.
    cancel.throw_if_cancelled();
    for (const Range& range : find_references(file.document->index, symbol)) {
      if (is_not_declaration_site(declaration, include_declaration, *file.path, range)) {
        locations.push_back(Location{file.url, range});
      }
    }
  }
  return locations;
}

std::vector<DocumentHighlight> document_highlights(const IndexSymbol& symbol,
                                                   const DocumentIndex& own) {
  std::vector<DocumentHighlight> highlights;
  for (const Range& range : find_references(own, symbol)) {
    highlights.push_back(DocumentHighlight{range, DocumentHighlightKind::Text});
  }
  return highlights;
}

}  // namespace korvel
