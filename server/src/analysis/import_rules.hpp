// The rules that pick which import paths are followed, shared by the path resolution, the
// project load and the import diagnostics.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "korvel/resolver.hpp"

namespace korvel::detail {

// The part of the last component after its last dot (the project compile's rule).
inline std::optional<std::string_view> extension_of(std::string_view path) {
  return import_path_extension(path);
}

// Not blank, not absolute, and with the extension `korvel` exactly: the project compile's rules,
// so that the graph, the import diagnostics and the compile agree on every path.
inline bool is_followed_import_path(std::string_view path) {
  return !import_path_error(path).has_value();
}

// The directory of a file, `.` when the path has none.
inline std::filesystem::path directory_of(const std::filesystem::path& file) {
  std::filesystem::path directory = file.parent_path();
  return directory.empty() ? std::filesystem::path(".") : directory;
}

}  // namespace korvel::detail
