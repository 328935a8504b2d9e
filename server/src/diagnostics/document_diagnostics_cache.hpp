// The document diagnostics of shared documents, kept while the documents live: a project
// publication lists every file of its project after each keystroke, and all but the changed file
// are the same documents with the same main-schema flag as last time.
//
// Safe from any thread: one mutex, held only for a lookup or a store, never while computing.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "analysis/schema_document.hpp"
#include "korvel/schema_error.hpp"
#include "korvel/syntax_tree.hpp"
#include "protocol/lsp_types.hpp"

namespace korvel {

class DocumentDiagnosticsCache {
 public:
  // `compute_document_diagnostics` of the document's text and index with the flag: the list
  // kept for this very document and flag, else a fresh one, which is then kept.
  std::vector<Diagnostic> diagnostics(const SharedDocument& document, bool is_main);
  // The same with the syntax tree of the document's text already parsed (what parse_schema_text
  // gives for it), used when the list has to be computed.
  std::vector<Diagnostic> diagnostics(const SharedDocument& document, const Result<Schema>& tree,
                                      bool is_main);

  // The list kept for this very document and flag, or null.
  std::shared_ptr<const std::vector<Diagnostic>> kept(const SharedDocument& document,
                                                      bool is_main) const;
  // Keeps `diagnostics` as the list of the document with the flag, and returns it.
  std::vector<Diagnostic> keep(const SharedDocument& document, bool is_main,
                               std::vector<Diagnostic> diagnostics);

  std::size_t size() const;

 private:
  struct Entry {
    // Identifies the document: an address may be reused once the document is gone.
    std::weak_ptr<const SchemaDocument> document;
    bool is_main = false;
    std::shared_ptr<const std::vector<Diagnostic>> diagnostics;
  };

  // Entries of documents that are gone are dropped once the table doubled since the last sweep.
  void sweep();

  mutable std::mutex mutex_;
  std::unordered_map<const SchemaDocument*, Entry> entries_;
  std::size_t sweep_at_ = 256;
};

}  // namespace korvel
