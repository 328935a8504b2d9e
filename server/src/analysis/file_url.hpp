// Document URLs: reading them, their path segments, and the conversion between file URLs and
// file system paths. Percent-encoding round-trips: spaces, reserved characters and non-ASCII
// bytes of a path come back exactly. Pure functions; safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// True when the text reads as an absolute URL (a scheme and what follows it). Characters that a
// URL may not hold as they stand (spaces, non-ASCII bytes, a `%` that starts no escape) are
// read as if percent-encoded, as editors and URL parsers do.
bool is_url(std::string_view url);

// The path segments of a hierarchical URL exactly as written (percent-encoding kept); none for a
// text that is no URL or a URL without a path that begins with `/` (such as `untitled:Untitled-1`).
std::optional<std::vector<std::string>> url_path_segments(std::string_view url);

// The file path of a `file` URL without a host (or with the host `localhost`), its segments
// percent-decoded; none for any other URL, or when the path would hold a NUL byte. The query
// and fragment are ignored.
std::optional<std::filesystem::path> file_url_to_path(std::string_view url);

// The `file` URL of an absolute path: every byte of a segment but ASCII letters, digits and
// `-._~` is percent-encoded. None for a relative path.
std::optional<std::string> path_to_file_url(const std::filesystem::path& path);

// Whether the URL's last two path segments, as written, are `korvel` and `schema.korvel`: the
// test of a main schema for a document's own diagnostics and for the formatter.
bool is_main_schema_uri(std::string_view url);

}  // namespace korvel
