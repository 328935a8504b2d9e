// The server's cross-file memory: schema files read from disk (each analysed once and reused
// while its modification time and size stay the same), the known projects (a main file
// `schema.korvel` and the files reached from it), and the import graph of a project, in which
// the editor's open documents take the place of their disk copies.
//
// A Workspace is one field of the server behind its own lock: the operations that take a
// Workspace run under that lock, held by the caller (the write lock where they change it). A
// Project belongs to the operation that loaded it and needs no lock. Documents are shared, never
// changed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analysis/document_index.hpp"
#include "analysis/index_queries.hpp"
#include "analysis/schema_document.hpp"
#include "protocol/lsp_types.hpp"

namespace korvel {

struct PathHash {
  std::size_t operator()(const std::filesystem::path& path) const {
    return std::filesystem::hash_value(path);
  }
};

template <class Value>
using PathMap = std::unordered_map<std::filesystem::path, Value, PathHash>;
using PathSet = std::unordered_set<std::filesystem::path, PathHash>;

// Canonical path to the open document that replaces the file's disk copy in a project.
using DocumentOverlays = PathMap<SharedDocument>;

// A file's last-modification time as the file system reports it, since the epoch.
using FileTime = std::chrono::nanoseconds;

struct CachedDocument {
  SharedDocument document;
  std::uint64_t length = 0;     // the file's size when it was read
  std::uint64_t last_used = 0;  // the generation of the last load or hit
  std::optional<FileTime> modified;
};

// An import of a file that a project load followed.
struct ResolvedImport {
  std::vector<std::string> names;  // empty for an entry of `config.imports`
  std::string path;                // as written
  std::filesystem::path resolved;  // canonical

  bool operator==(const ResolvedImport&) const = default;
};

// The import graph reached from one start file. Keys are canonical paths; `imports` has an entry
// for every file of `documents`, its imports in the file's order.
struct Project {
  PathMap<SharedDocument> documents;
  PathMap<std::vector<ResolvedImport>> imports;
};

struct Workspace {
  // Above this many cached files, a project load drops the entries that went unused for more
  // than kCacheIdleLoads loads.
  static constexpr std::size_t kCacheSweepThreshold = 1024;
  static constexpr std::uint64_t kCacheIdleLoads = 16;

  PathMap<CachedDocument> document_cache;  // keyed by the path the caller gave (canonical)
  PathMap<PathSet> project_roots;  // main file to every path reached from it at its last load
  std::uint64_t generation = 0;    // raised at the start of every project load
};

// The import graph reached from `start`, depth first with the last import of a file followed
// first; open documents from `overlays` win over disk. Files that cannot be read are visited but
// have no document. A start file named `schema.korvel` records its project in `project_roots`.
Project load_project(Workspace& workspace, const std::filesystem::path& start,
                     const DocumentOverlays& overlays);

// The file's document, from the cache while its modification time and size are unchanged, else
// read (as UTF-8) and analysed; null when its metadata or text cannot be had.
SharedDocument load_cached_document(Workspace& workspace, const std::filesystem::path& path);

// The whole file as UTF-8 text, read past the cache; none when it is no regular file or cannot be
// read as UTF-8 (a pipe or device is never waited on).
std::optional<std::string> read_schema_text(const std::filesystem::path& path);

struct LoadedImport {
  std::filesystem::path path;  // canonical
  SharedDocument document;
};

// The file that an import path written in `importing_file` names, with its document.
std::optional<LoadedImport> load_imported_document(Workspace& workspace,
                                                   const std::filesystem::path& importing_file,
                                                   std::string_view import_path,
                                                   const DocumentOverlays& overlays);

void invalidate_cached_file(Workspace& workspace, const std::filesystem::path& path);

// The main file of the known project with the most path components that holds the file.
std::optional<std::filesystem::path> project_root_for_file(const Workspace& workspace,
                                                           const std::filesystem::path& path);

// The main files of the known projects whose directory holds the path, at any depth.
std::vector<std::filesystem::path> project_roots_covering(const Workspace& workspace,
                                                          const std::filesystem::path& path);

// A declaration and the canonical path of the file that declares it. The pointer stays valid as
// long as the project that gave it.
struct VisibleDeclaration {
  std::filesystem::path file;
  const IndexDeclaration* declaration = nullptr;
};

// The file's own declaration of the name, else the first one that its imports (one hop) make
// visible. An import of the name whose file could not be had ends the search with none.
std::optional<VisibleDeclaration> find_visible_declaration(const Project& project,
                                                           const std::filesystem::path& file,
                                                           std::string_view name);

struct DefinitionLocation {
  std::filesystem::path file;
  Range range;

  bool operator==(const DefinitionLocation&) const = default;
};

std::optional<DefinitionLocation> find_definition_location(const Project& project,
                                                           const std::filesystem::path& file,
                                                           const IndexSymbol& symbol);

// Whether find-references keeps a candidate range found in `searched_file`: only the
// declaration's own range in the declaration's own file is dropped, and only when the request
// leaves the declaration out. Paths compare component by component.
bool is_not_declaration_site(const std::optional<DefinitionLocation>& declaration,
                             bool include_declaration, const std::filesystem::path& searched_file,
                             const Range& candidate);

// Copies of the named enums and models that the file's imports make visible, in import order;
// an import without a name list shows every one of its file. Duplicates are kept.
DeclarationCopies imported_declarations(const Project& project, const std::filesystem::path& file);

}  // namespace korvel
