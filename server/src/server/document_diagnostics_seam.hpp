// SEAM: stands in for the document diagnostics until their pass is in the tree; the change road
// calls the real compute_document_diagnostics through this one function.
#pragma once

#include <string_view>
#include <vector>

#include "korvel/document_index.hpp"
#include "korvel/lsp_types.hpp"

namespace korvel::detail {

inline std::vector<Diagnostic> single_file_diagnostics(std::string_view /*text*/,
                                                       const DocumentIndex& /*index*/,
                                                       bool /*is_main*/) {
  return {};
}

}  // namespace korvel::detail
