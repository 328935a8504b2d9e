/*
 * Loads schema files and their import graphs for the server. `stat` metadata decides whether a
 * cached analysed document is reused; otherwise the file is read, analysed and cached under the
 * current load's generation. load_project walks imports depth first from a canonical start, taking
 * open documents from the overlays before disk, records each file's resolved imports and sweeps
 * idle cache entries. The remaining functions answer declaration, definition and project-root
 * queries over a loaded Project or the recorded roots, looking one import hop deep.
 */
#include "analysis/workspace.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>

#include "analysis/import_rules.hpp"
#include "korvel/resolver.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

// What stat reports that the cache cares about: a changed size or modification time makes a cached
// document stale.
struct FileMetadata {
  std::uint64_t length = 0;
  std::optional<FileTime> modified;
  bool regular = false;
};

std::optional<FileMetadata> read_metadata(const fs::path& path) {
  struct stat status {};
  // stat follows symbolic links, so this is the target's metadata; a missing or unreachable file
  // gives none.
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  FileMetadata metadata;
  metadata.length = static_cast<std::uint64_t>(status.st_size);
  // Seconds plus nanoseconds, so two writes within one second still differ where the file system
  // records nanoseconds.
  metadata.modified = std::chrono::seconds(status.st_mtim.tv_sec) +
                      std::chrono::nanoseconds(status.st_mtim.tv_nsec);
  metadata.regular = S_ISREG(status.st_mode);
  return metadata;
}

// The whole file as UTF-8 text, read as the project compile reads it. Only regular files are
// read: a directory cannot be, and a pipe or device could keep the reader waiting forever.
std::optional<std::string> read_text_file(const fs::path& path, const FileMetadata& metadata) {
  if (!metadata.regular) return std::nullopt;
  // The reason a read failed is dropped; callers only see none.
  std::variant<std::string, resolver::ReadFailure> read = resolver::read_schema_file(path);
  if (std::string* text = std::get_if<std::string>(&read)) return std::move(*text);
  return std::nullopt;
}

fs::path canonical_or_given(const fs::path& path) {
  std::optional<fs::path> canonical = try_canonicalize(path);
  // Falls back to the path as given, so a file that no longer exists can still be matched or
  // erased by the path recorded for it.
  return canonical ? std::move(*canonical) : path;
}

// The first declaration in index order wins; a later one of the same name is never returned.
const IndexDeclaration* first_named(const SchemaDocument& document, std::string_view name) {
  for (const IndexDeclaration& declaration : document.index.declarations) {
    if (declaration.name == name) return &declaration;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> read_schema_text(const fs::path& path) {
  const std::optional<FileMetadata> metadata = read_metadata(path);
  if (!metadata) return std::nullopt;
  return read_text_file(path, *metadata);
}

SharedDocument load_cached_document(Workspace& workspace, const fs::path& path) {
  const std::optional<FileMetadata> metadata = read_metadata(path);
  if (!metadata) return nullptr;
  // A hit needs both the modification time and the size to match; a hit refreshes last_used so the
  // sweep in load_project keeps the entry.
  if (const auto cached = workspace.document_cache.find(path);
      cached != workspace.document_cache.end() && cached->second.modified == metadata->modified &&
      cached->second.length == metadata->length) {
    cached->second.last_used = workspace.generation;
    return cached->second.document;
  }
  std::optional<std::string> text = read_text_file(path, *metadata);
  if (!text) return nullptr;
  SharedDocument document = analyze_document(std::move(*text));
  // Replaces a stale entry for the same path, if any.
  workspace.document_cache.insert_or_assign(
      path, CachedDocument{document, metadata->length, workspace.generation, metadata->modified});
  return document;
}

Project load_project(Workspace& workspace, const fs::path& start,
                     const DocumentOverlays& overlays) {
  // Raised before anything is loaded, so every entry hit or read in this load carries the new
  // generation.
  ++workspace.generation;
  Project project;
  const std::optional<fs::path> root = try_canonicalize(start);
  // A start that cannot be canonicalized gives an empty project.
  if (!root) return project;

  std::vector<fs::path> stack{*root};
  PathSet visited;
  while (!stack.empty()) {
    fs::path current = std::move(stack.back());
    stack.pop_back();
    // Checked when popped, not when pushed: two files importing the same path can push it twice
    // before its first visit.
    if (!visited.insert(current).second) continue;

    SharedDocument document;
    if (const auto overlay = overlays.find(current); overlay != overlays.end()) {
      document = overlay->second;
    } else {
      document = load_cached_document(workspace, current);
    }
    // An unreadable file stays in `visited` (and so in project_roots) but gets neither a document
    // nor an imports entry.
    if (!document) continue;

    std::vector<ResolvedImport> imports;
    const fs::path directory = detail::directory_of(current);
    for (const ImportReference& reference : document->imports) {
      if (!detail::is_followed_import_path(reference.path)) continue;
      // Canonicalizing fails for a missing file, so an import of a missing file is not recorded at
      // all.
      std::optional<fs::path> resolved = try_canonicalize(directory / fs::path(reference.path));
      if (!resolved) continue;
      // Imports are pushed in order and popped last first: a file importing `a` then `b` visits
      // `b` first.
      if (!visited.contains(*resolved)) stack.push_back(*resolved);
      // Recorded even when the target was already visited, so shared files and cycles still show
      // as edges.
      imports.push_back(ResolvedImport{reference.names, reference.path, std::move(*resolved)});
    }
    project.documents.insert_or_assign(current, std::move(document));
    project.imports.insert_or_assign(std::move(current), std::move(imports));
  }

  if (root->filename() == "schema.korvel") {
    workspace.project_roots.insert_or_assign(*root, std::move(visited));
  }

  // Example: at generation 40, oldest_kept is 24; an entry last used at 23 is erased, one used at
  // 24 is kept. Below 16 loads nothing is erased.
  if (workspace.document_cache.size() > Workspace::kCacheSweepThreshold) {
    const std::uint64_t oldest_kept = workspace.generation >= Workspace::kCacheIdleLoads
                                          ? workspace.generation - Workspace::kCacheIdleLoads
                                          : 0;
    std::erase_if(workspace.document_cache,
                  [&](const auto& entry) { return entry.second.last_used < oldest_kept; });
  }
  return project;
}

std::optional<LoadedImport> load_imported_document(Workspace& workspace,
                                                   const fs::path& importing_file,
                                                   std::string_view import_path,
                                                   const DocumentOverlays& overlays) {
  // The importing file is canonicalized first so the import path resolves against its real
  // directory.
  const std::optional<fs::path> importing = try_canonicalize(importing_file);
  if (!importing) return std::nullopt;
  std::optional<fs::path> resolved = resolve_import_path(*importing, import_path);
  if (!resolved) return std::nullopt;
  // An open document wins over the disk copy and over the cache.
  if (const auto overlay = overlays.find(*resolved); overlay != overlays.end()) {
    return LoadedImport{std::move(*resolved), overlay->second};
  }
  SharedDocument document = load_cached_document(workspace, *resolved);
  if (!document) return std::nullopt;
  return LoadedImport{std::move(*resolved), std::move(document)};
}

void invalidate_cached_file(Workspace& workspace, const fs::path& path) {
  workspace.document_cache.erase(canonical_or_given(path));
}

std::optional<fs::path> project_root_for_file(const Workspace& workspace, const fs::path& path) {
  const fs::path file = canonical_or_given(path);
  std::optional<fs::path> deepest;
  std::ptrdiff_t deepest_depth = -1;
  for (const auto& [root, files] : workspace.project_roots) {
    if (!files.contains(file)) continue;
    // Depth is the number of path components; on a tie the first root met in the map's unspecified
    // order is kept.
    const std::ptrdiff_t depth = std::distance(root.begin(), root.end());
    if (depth > deepest_depth) {
      deepest = root;
      deepest_depth = depth;
    }
  }
  return deepest;
}

std::vector<fs::path> project_roots_covering(const Workspace& workspace, const fs::path& path) {
  const fs::path file = canonical_or_given(path);
  std::vector<fs::path> roots;
  for (const auto& [root, files] : workspace.project_roots) {
    const fs::path directory = root.parent_path();
    const auto [mismatch, unused] =
        std::mismatch(directory.begin(), directory.end(), file.begin(), file.end());
    if (mismatch == directory.end()) roots.push_back(root);
  }
  return roots;
}

std::optional<VisibleDeclaration> find_visible_declaration(const Project& project,
                                                           const fs::path& file,
                                                           std::string_view name) {
  // The file's own declaration shadows any imported one.
  if (const auto own = project.documents.find(file); own != project.documents.end()) {
    if (const IndexDeclaration* declaration = first_named(*own->second, name)) {
      return VisibleDeclaration{file, declaration};
    }
  }
  const auto imports = project.imports.find(file);
  if (imports == project.imports.end()) return std::nullopt;
  for (const ResolvedImport& import : imports->second) {
    // An import with a name list that lacks the name is skipped; an import without names (a config
    // entry) is searched for any name.
    if (!import.names.empty() &&
        std::find(import.names.begin(), import.names.end(), name) == import.names.end()) {
      continue;
    }
    const auto imported = project.documents.find(import.resolved);
    // A matching import whose file was not loaded ends the search, even if a later import would
    // declare the name.
    if (imported == project.documents.end()) return std::nullopt;
    if (const IndexDeclaration* declaration = first_named(*imported->second, name)) {
      return VisibleDeclaration{import.resolved, declaration};
    }
  }
  return std::nullopt;
}

std::optional<DefinitionLocation> find_definition_location(const Project& project,
                                                           const fs::path& file,
                                                           const IndexSymbol& symbol) {
  // A field resolves through its model's visible declaration; anything that is neither a type nor
  // a field is read as an enum value.
  if (const auto* type = std::get_if<IndexSymbol::Type>(&symbol.kind)) {
    std::optional<VisibleDeclaration> found = find_visible_declaration(project, file, type->name);
    if (!found) return std::nullopt;
    return DefinitionLocation{std::move(found->file), found->declaration->name_range};
  }
  if (const auto* field = std::get_if<IndexSymbol::Field>(&symbol.kind)) {
    std::optional<VisibleDeclaration> found = find_visible_declaration(project, file, field->model);
    if (!found) return std::nullopt;
    const IndexField* declared = find_field(*found->declaration, field->field);
    if (declared == nullptr) return std::nullopt;
    return DefinitionLocation{std::move(found->file), declared->name_range};
  }
  const auto& value = std::get<IndexSymbol::EnumValue>(symbol.kind);
  std::optional<VisibleDeclaration> found =
      find_visible_declaration(project, file, value.enum_name);
  if (!found) return std::nullopt;
  for (const IndexEntry& entry : found->declaration->enum_values) {
    // The first enum value with the same text gives the range.
    if (entry.text == value.value) return DefinitionLocation{std::move(found->file), entry.range};
  }
  return std::nullopt;
}

bool is_not_declaration_site(const std::optional<DefinitionLocation>& declaration,
                             bool include_declaration, const std::filesystem::path& searched_file,
                             const Range& candidate) {
  // True means the candidate is kept: everything is kept when declarations are included or there
  // is no declaration to drop.
  if (include_declaration || !declaration) return true;
  if (searched_file != declaration->file) return true;
  return candidate != declaration->range;
}

DeclarationCopies imported_declarations(const Project& project, const fs::path& file) {
  DeclarationCopies visible;
  const auto imports = project.imports.find(file);
  if (imports == project.imports.end()) return visible;
  for (const ResolvedImport& import : imports->second) {
    const auto imported = project.documents.find(import.resolved);
    if (imported == project.documents.end()) continue;
    const DocumentIndex& index = imported->second->index;
    const std::size_t before = visible.declarations.size();
    for (const IndexDeclaration& declaration : index.declarations) {
      // Nameless declarations and config blocks are never offered.
      if (!declaration.name || declaration.kind == DeclarationKind::Config) continue;
      if (import.names.empty() || std::find(import.names.begin(), import.names.end(),
                                            *declaration.name) != import.names.end()) {
        visible.declarations.push_back(declaration);
      }
    }
    // A file's records are added once for each import that contributed at least one declaration.
    if (visible.declarations.size() > before) visible.records.add(index.records);
  }
  return visible;
}

}  // namespace korvel
