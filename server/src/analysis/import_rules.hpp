// The rules that pick which import paths are followed, shared by the path resolution and the
// project load.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "analysis/unicode_space.hpp"

namespace korvel::detail {

// The part of the last component after its last dot; none without a dot, or when the only dot
// is the component's first character. As in any path, trailing slashes and `.` components do
// not count as components: the last component of `dir.korvel/./` is `dir.korvel`.
inline std::optional<std::string_view> extension_of(std::string_view path) {
  for (;;) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    if (!path.ends_with("/.")) break;
    path.remove_suffix(2);
  }
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Not blank, not absolute, and with the extension `korvel` exactly.
inline bool is_followed_import_path(std::string_view path) {
  if (trim(path).empty()) return false;
  if (std::filesystem::path(path).is_absolute()) return false;
  return extension_of(path) == "korvel";
}

// The directory of a file, `.` when the path has none.
inline std::filesystem::path directory_of(const std::filesystem::path& file) {
  std::filesystem::path directory = file.parent_path();
  return directory.empty() ? std::filesystem::path(".") : directory;
}

}  // namespace korvel::detail
