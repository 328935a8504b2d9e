// Import paths on disk: resolving what an import names, and listing what may be typed next.
#include <algorithm>
#include <system_error>
#include <tuple>

#include "analysis/import_rules.hpp"
#include "analysis/schema_document.hpp"
#include "lsp/jsonrpc.hpp"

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
  // The entry's type as the directory listing gave it, without a look-up of its own where the
  // file system reports types (a symbolic link is a link here, not what it points to).
  std::error_code error;
  const bool is_link = entry.is_symlink(error);
  const bool link_unknown = static_cast<bool>(error);
  if (!is_link && !link_unknown && entry.is_directory(error) && !error) {
    return ImportPathCandidate{std::string(display_prefix) + name + "/", true};
  }
  if (detail::extension_of(name) != "korvel") return std::nullopt;
  // The importing file itself is not offered; when neither path has a canonical form, the two
  // cannot be told apart and the entry is left out too. An entry that is no symbolic link keeps
  // its own name as the last component of its canonical path, so one named otherwise than the
  // importing file is not it, and the costly canonicalisation (a look-up of every component) is
  // spared for almost every entry of a large directory.
  const bool may_be_importing_file = !importing_canonical || is_link || link_unknown ||
                                     importing_canonical->filename() == entry.path().filename();
  if (may_be_importing_file && try_canonicalize(entry.path()) == importing_canonical) {
    return std::nullopt;
  }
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
