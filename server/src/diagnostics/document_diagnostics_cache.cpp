// The cache of document diagnostics by document identity and main-schema flag.
#include "diagnostics/document_diagnostics_cache.hpp"

#include <algorithm>
#include <utility>

#include "diagnostics/document_diagnostics.hpp"

namespace korvel {

// The lookup is by the document's address, but an entry counts only when its flag matches and its
// weak pointer still locks to this very document; a dead document's entry locks to null, so a new
// document reusing the address never gets its list.
std::shared_ptr<const std::vector<Diagnostic>> DocumentDiagnosticsCache::kept(
    const SharedDocument& document, bool is_main) const {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(document.get());
  if (found != entries_.end() && found->second.is_main == is_main &&
      found->second.document.lock() == document) {
    return found->second.diagnostics;
  }
  return nullptr;
}

std::vector<Diagnostic> DocumentDiagnosticsCache::keep(const SharedDocument& document, bool is_main,
                                                       std::vector<Diagnostic> diagnostics) {
  // The list is copied into the shared immutable vector before the lock is taken, and the original
  // goes back to the caller by value.
  auto shared = std::make_shared<const std::vector<Diagnostic>>(diagnostics);
  std::lock_guard lock(mutex_);
  // One entry per address: storing with the other flag replaces the first, so alternating flags
  // recompute each time.
  entries_.insert_or_assign(document.get(), Entry{document, is_main, std::move(shared)});
  // The sweep runs with the lock still held.
  if (entries_.size() >= sweep_at_) sweep();
  return diagnostics;
}

std::vector<Diagnostic> DocumentDiagnosticsCache::diagnostics(const SharedDocument& document,
                                                              bool is_main) {
  // Lookup and store take the lock separately and the list is computed between them, so two
  // threads may both compute one document and the later store wins.
  if (const auto list = kept(document, is_main)) return *list;
  return keep(document, is_main,
              compute_document_diagnostics(document->text, document->index, is_main));
}

std::vector<Diagnostic> DocumentDiagnosticsCache::diagnostics(const SharedDocument& document,
                                                              const Result<Schema>& tree,
                                                              bool is_main) {
  if (const auto list = kept(document, is_main)) return *list;
  return keep(document, is_main,
              compute_document_diagnostics(document->text, document->index, tree, is_main));
}

std::size_t DocumentDiagnosticsCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void DocumentDiagnosticsCache::sweep() {
  std::erase_if(entries_, [](const auto& entry) { return entry.second.document.expired(); });
  // The next sweep waits for twice the surviving entries, at least 256: 300 survivors put it at
  // 600, 10 survivors at 256.
  sweep_at_ = std::max<std::size_t>(256, 2 * entries_.size());
}

}  // namespace korvel
