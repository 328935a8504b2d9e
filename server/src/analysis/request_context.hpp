// What a request at a position sees: the requesting document's index with the declarations its
// imports make visible (one hop), and the import graph loaded from the document itself. Each
// request builds its own context and drops it at its end.
#pragma once

#include <filesystem>
#include <optional>

#include "analysis/document_index.hpp"
#include "analysis/index_queries.hpp"
#include "analysis/workspace.hpp"

namespace korvel {

struct RequestContext {
  // The document's index, shared with the document, and the declarations its imports make
  // visible beside it.
  ContextIndex index;
  // The document's canonical path; absent when its URL is no file path or cannot be
  // canonicalised, and then `project` is empty.
  std::optional<std::filesystem::path> path;
  // The import graph loaded from `path` itself (not from its main schema).
  Project project;
};

}  // namespace korvel
