// Import paths on disk: resolving what an import names, and listing what may be typed next.
#include <algorithm>
#include <system_error>
#include <tuple>

#include "analysis/import_rules.hpp"
#include "lsp/jsonrpc.hpp"
#include "analysis/schema_document.hpp"

namespace korvel {

namespace fs = std::filesystem;

std::optional<fs::path> try_canonicalize(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  if (error) return std::nullopt;
  return canonical;
}

std::optional<fs::path> resolve_import_path(const fs::path& importing_file,
                                            std::string_view import_path) {
  if (!detail::is_followed_import_path(import_path)) return std::nullopt;
  return try_canonicalize(detail::directory_of(importing_file) / fs::path(import_path));
}

std::optional<ImportPathCandidate> import_path_candidate(
    const fs::directory_entry& entry, std::string_view name_prefix, std::string_view display_prefix,
    const std::optional<fs::path>& importing_canonical) {
  const std::string name = entry.path().filename().native();
  if (!is_valid_utf8(name) || name.starts_with('.') || !name.starts_with(name_prefix)) {
    return std::nullopt;
  }
  std::error_code error;
  const fs::file_status status = entry.symlink_status(error);
  if (!error && fs::is_directory(status)) {
    return ImportPathCandidate{std::string(display_prefix) + name + "/", true};
  }
  if (detail::extension_of(name) != "korvel") return std::nullopt;
  // The importing file itself is not offered; when neither path has a canonical form, the two
  // cannot be told apart and the entry is left out too.
  if (try_canonicalize(entry.path()) == importing_canonical) return std::nullopt;
  return ImportPathCandidate{std::string(display_prefix) + name, false};
}

std::vector<ImportPathCandidate> import_path_candidates(const fs::path& importing_file,
                                                        std::string_view typed) {
  std::string text(typed);
  std::replace(text.begin(), text.end(), '\\', '/');

  const std::size_t slash = text.rfind('/');
  const std::string directory_part = slash == std::string::npos ? "" : text.substr(0, slash);
  const std::string name_prefix = slash == std::string::npos ? text : text.substr(slash + 1);
  std::string display_prefix = "./";
  fs::path directory = detail::directory_of(importing_file);
  if (!directory_part.empty()) {
    display_prefix = directory_part + "/";
    directory /= fs::path(directory_part);
  }
  const std::optional<fs::path> importing_canonical = try_canonicalize(importing_file);

  std::vector<ImportPathCandidate> candidates;
  std::error_code error;
  fs::directory_iterator entries(directory, error);
  if (error) return candidates;
  for (const fs::directory_iterator end; entries != end;) {
    if (std::optional<ImportPathCandidate> candidate =
            import_path_candidate(*entries, name_prefix, display_prefix, importing_canonical)) {
      candidates.push_back(std::move(*candidate));
    }
    entries.increment(error);
    if (error) break;
  }
  std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    return std::tuple(!a.is_directory, std::string_view(a.label)) <
           std::tuple(!b.is_directory, std::string_view(b.label));
  });
  return candidates;
}

}  // namespace korvel
