// Placing a file in its project: which main schema it belongs to, the project of an open
// document for the project-wide requests (find-references, rename), and the context every
// request at a position starts from. (The filter that leaves a declaration out of its own
// references, is_not_declaration_site, is a pure function beside find_definition_location.)
//
// Each function takes the server's locks for its own short sections only, one at a time, and
// holds none when it returns. Failures (a URL that is no file path, a path that cannot be
// canonicalised, no main schema) answer nothing, and callers do without a project.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "analysis/request_context.hpp"
#include "analysis/schema_document.hpp"
#include "analysis/workspace.hpp"
#include "protocol/lsp_types.hpp"
#include "server/schema_server.hpp"

namespace korvel {

// The canonical path of the main schema the file belongs to: the file itself when it is named
// `schema.korvel`; else the known project with the deepest root that holds it; else the nearest
// `schema.korvel` in the file's directory or above.
std::optional<std::filesystem::path> find_main_schema(SchemaServer& server,
                                                      const std::filesystem::path& file);

// The canonical path of the first regular file `schema.korvel` in the file's directory or above;
// takes no lock.
std::optional<std::filesystem::path> nearest_main_schema(const std::filesystem::path& file);

struct DocumentProject {
  std::filesystem::path path;  // the document's canonical path
  Project project;             // holds `path`
};

// The project of the document: its main schema's import graph when that reaches the document,
// else the graph rooted at the document itself.
std::optional<DocumentProject> load_document_project(SchemaServer& server, std::string_view url);

// The context of a request on the open document at `url`. Never fails: a document that cannot be
// placed in a project gets its own declarations only, no path and an empty project. The context
// shares the document's index.
RequestContext build_request_context(SchemaServer& server, std::string_view url,
                                     const SharedDocument& document);

// How the answer to a request from the open document at `url`, whose canonical path is `file`,
// names files: by the URLs the editor has them open under, the document's own by `url`.
FileNaming request_file_naming(const SchemaServer& server, std::string_view url,
                               const std::optional<std::filesystem::path>& file);

// The symbol under the position on the request's context (the document's own declarations and
// those its imports show). The context is dropped before it returns, so that a project-wide
// request can go on to load the whole project.
std::optional<IndexSymbol> request_symbol_at(SchemaServer& server, std::string_view url,
                                             const SharedDocument& document, Position position);

}  // namespace korvel
