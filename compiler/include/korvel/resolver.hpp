// The project compile: a main schema `schema.korvel` and every schema file that it imports,
// directly or through other files, read from disk, checked file by file (imports, scopes) and then
// as one schema. Also the rules that an import path as written must meet, which the language
// server applies to the same texts so that its import diagnostics and the compile agree.
//
// The functions read the file system (canonical paths, whole regular files) and keep no state
// between calls; safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "korvel/schema_error.hpp"
#include "korvel/syntax_tree.hpp"

namespace korvel {

// The items of every file of a project joined in load order: imported files before the files
// that import them, the main file last, each file's items in source order.
using ResolvedSchema = Schema;

// Compiles the project of the main file `main_file`, which must be named `schema.korvel`.
// Every file is parsed under its display path. Returns the first violated rule: the main file's
// name and path, then the depth-first load of the files (reading, parsing, import rules, each
// file's scope), then the uniqueness of model and enum names across the project, then the
// whole-schema rules on the joined items.
Result<ResolvedSchema> resolve_schema(const std::filesystem::path& main_file);

// The message of the first rule that an import path as written breaks, or none:
// a blank path, an absolute one (on this platform: a path that begins with `/`; a text such as
// `C:/x.korvel` is a relative name here), or one whose extension is not exactly `korvel`.
std::optional<std::string_view> import_path_error(std::string_view path);

// The part of the path's last component after its last dot; none without a dot, or when the
// only dot is the component's first character. Trailing slashes and `.` components are not
// components: the last component of `dir.korvel/./` is `dir.korvel`.
std::optional<std::string_view> import_path_extension(std::string_view path);

// The name under which a file of a project is parsed: its path relative to `root` when it lies
// below it (else the whole path), as UTF-8 text (invalid bytes replaced), with forward slashes.
std::string display_path(const std::filesystem::path& root, const std::filesystem::path& path);

namespace resolver {

// The whole file as UTF-8 text, or the reason it could not be read. Only regular files are
// read: a directory, a pipe or a device named like a schema file is refused rather than waited
// on.
struct ReadFailure {
  std::string reason;
};
std::variant<std::string, ReadFailure> read_schema_file(const std::filesystem::path& path);

}  // namespace resolver

}  // namespace korvel
