// The file-system side of the project compile: reading a schema file as UTF-8 text and the text
// form of a path.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

namespace korvel::resolver {

// The whole file as text, or the reason it could not be read. Only regular files are read: a
// directory, a pipe or a device named like a schema file is refused rather than waited on.
struct ReadFailure {
  std::string reason;
};
std::variant<std::string, ReadFailure> read_schema_file(const std::filesystem::path& path);

// The path as UTF-8 text, each byte that starts no well-formed sequence replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace korvel::resolver
