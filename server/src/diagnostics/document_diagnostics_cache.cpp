// The cache of document diagnostics by document identity and main-schema flag.
#include "diagnostics/document_diagnostics_cache.hpp"

#include <algorithm>
#include <utility>

#include "diagnostics/document_diagnostics.hpp"

namespace korvel {

std::optional<std::vector<Diagnostic>> DocumentDiagnosticsCache::find(
    const SharedDocument& document, bool is_main) const {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(document.get());
  if (found != entries_.end() && found->second.is_main == is_main &&
      found->second.document.lock() == document) {
    return found->second.diagnostics;
  }
  return std::nullopt;
}

std::vector<Diagnostic> DocumentDiagnosticsCache::keep(const SharedDocument& document, bool is_main,
                                                       std::vector<Diagnostic> computed) {
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(document.get(), Entry{document, is_main, computed});
  if (entries_.size() >= sweep_at_) sweep();
  return computed;
}

std::vector<Diagnostic> DocumentDiagnosticsCache::diagnostics(const SharedDocument& document,
                                                              bool is_main) {
  if (std::optional<std::vector<Diagnostic>> kept = find(document, is_main)) return *kept;
  return keep(document, is_main,
              compute_document_diagnostics(document->text, document->index, is_main));
}

std::vector<Diagnostic> DocumentDiagnosticsCache::diagnostics(const SharedDocument& document,
                                                              const Result<Schema>& tree,
                                                              bool is_main) {
  if (std::optional<std::vector<Diagnostic>> kept = find(document, is_main)) return *kept;
  return keep(document, is_main,
              compute_document_diagnostics(document->text, document->index, tree, is_main));
}

std::size_t DocumentDiagnosticsCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void DocumentDiagnosticsCache::sweep() {
  std::erase_if(entries_, [](const auto& entry) { return entry.second.document.expired(); });
  sweep_at_ = std::max<std::size_t>(256, 2 * entries_.size());
}

}  // namespace korvel
