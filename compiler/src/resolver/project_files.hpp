// The file-system side of the project compile: the text form of a path (reading a schema file
// is declared in the public resolver header, since the server reads files the same way).
#pragma once

#include <filesystem>
#include <string>

#include "korvel/resolver.hpp"

namespace korvel::resolver {

// The path as UTF-8 text, each byte that starts no well-formed sequence replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace korvel::resolver
