// Reading schema files, the text forms of their paths, and the rules of import paths as written.
#include "resolver/project_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "korvel/resolver.hpp"
#include "parser/config_block.hpp"
#include "parser/utf8.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace resolver {
namespace {

std::string error_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// Empty text is valid. ASCII bytes step by one; for any other byte char_length gives 1 exactly
// when no well-formed sequence starts there, so a length of 1 ends the scan as invalid, e.g. a
// lone 0xC0 or a three-byte sequence cut off at the end.
bool is_valid_utf8(std::string_view text) {
  for (std::size_t offset = 0; offset < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[offset]);
    if (byte < 0x80) {
      ++offset;
      continue;
    }
    const std::size_t length = utf8::char_length(text, offset);
    if (length == 1) return false;
    offset += length;
  }
  return true;
}

}  // namespace

std::variant<std::string, ReadFailure> read_schema_file(const fs::path& path) {
  // Non-blocking, so that opening a pipe never waits for a writer; the descriptor's own status
  // then decides, which leaves no gap between the check and the read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ReadFailure{error_text(errno)};
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    // errno is copied before close, which may set errno itself and change the reason.
    const int error = errno;
    ::close(fd);
    return ReadFailure{error_text(error)};
  }
  // Anything but a regular file is refused before reading; a directory gets the EISDIR message,
  // any other kind a fixed text.
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    return ReadFailure{S_ISDIR(status.st_mode) ? error_text(EISDIR) : "not a regular file"};
  }
  std::string text;
  // The fstat size only reserves room: the loop reads until read returns 0, retrying on EINTR, so
  // the text holds what was read even if the size differs.
  text.reserve(static_cast<std::size_t>(status.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count > 0) {
      text.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0) {
      break;
    } else if (errno != EINTR) {
      const int error = errno;
      ::close(fd);
      return ReadFailure{error_text(error)};
    }
  }
  ::close(fd);
  if (!is_valid_utf8(text)) return ReadFailure{"the file is not valid UTF-8 text"};
  return text;
}

std::string path_text(const fs::path& path) {
  const std::string& bytes = path.native();
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t offset = 0; offset < bytes.size();) {
    const unsigned char byte = static_cast<unsigned char>(bytes[offset]);
    // A byte of 0x80 or more for which char_length gives 1 starts no well-formed sequence and
    // becomes the three bytes of U+FFFD, so the bytes a, 0xFF, b become five bytes; ASCII and
    // well-formed sequences are copied whole.
    const std::size_t length = byte < 0x80 ? 1 : utf8::char_length(bytes, offset);
    if (byte >= 0x80 && length == 1) {
      text += "\xEF\xBF\xBD";
    } else {
      text.append(bytes, offset, length);
    }
    offset += length;
  }
  return text;
}

}  // namespace resolver

// Trailing slashes and `/.` steps are peeled repeatedly, keeping at least one character:
// `a.korvel/./` loses `/`, then `/.`, leaving `a.korvel` with extension `korvel`. A last name of
// `..`, one without a dot, or one whose last dot is its first character (`.korvel`) has none.
std::optional<std::string_view> import_path_extension(std::string_view path) {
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

std::optional<std::string_view> import_path_error(std::string_view path) {
  if (parser::trim_white_space(path).empty()) return "Import path cannot be empty";
  // The platform's rule: here a path is absolute when it begins with `/`.
  if (fs::path(path).is_absolute()) return "Import paths must be relative to the declaring file";
  // An empty optional compares unequal to `korvel`, so a path without an extension fails here too.
  if (import_path_extension(path) != "korvel") {
    return "Imported schema paths must end in `.korvel`";
  }
  return std::nullopt;
}

std::string display_path(const fs::path& root, const fs::path& path) {
  // std::mismatch walks the root's components along the path's; only when all of them match and
  // the path has more is the rest shown, e.g. root /p and /p/sub/a.korvel give sub/a.korvel, while
  // a path outside the root or equal to it is shown whole.
  const auto [root_end, path_rest] =
      std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  fs::path shown = path;
  if (root_end == root.end() && path_rest != path.end()) {
    shown.clear();
    for (auto part = path_rest; part != path.end(); ++part) shown /= *part;
  }
  std::string text = resolver::path_text(shown);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace korvel
