#include "analysis/file_url.hpp"

#include <uriparser/Uri.h>

#include <cstddef>
#include <memory>
#include <utility>

namespace korvel {
namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Characters that may stand in a URL as written (RFC 3986 unreserved, reserved and `%`).
bool is_url_character(unsigned char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case ':':
    case '/':
    case '?':
    case '#':
    case '[':
    case ']':
    case '@':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

void append_escape(std::string& out, unsigned char c) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += '%';
  out += kDigits[c >> 4];
  out += kDigits[c & 0xF];
}

// Where the authority of a URL ends: after `scheme://`, at the first `/`, `?` or `#`; 0 when
// the URL has no authority.
std::size_t authority_end(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || url.substr(colon + 1, 2) != "//") return 0;
  const std::size_t end = url.find_first_of("/?#", colon + 3);
  return end == std::string_view::npos ? url.size() : end;
}

// The URL with every character that may not stand in it as written percent-encoded, so that the
// strict RFC 3986 parser reads what editors send: brackets outside the authority (where an IPv6
// host needs them), a `#` after the one that starts the fragment, and everything that is no URL
// character.
std::string escape_loose_characters(std::string_view url) {
  const std::size_t authority = authority_end(url);
  bool in_fragment = false;
  std::string out;
  out.reserve(url.size());
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    bool escape = !is_url_character(c);
    if (c == '%') {
      escape = !(i + 2 < url.size() && is_hex_digit(url[i + 1]) && is_hex_digit(url[i + 2]));
    } else if (c == '[' || c == ']') {
      escape = i >= authority;
    } else if (c == '#') {
      escape = in_fragment;
      in_fragment = true;
    }
    if (escape) {
      append_escape(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string_view range_text(const UriTextRangeA& range) {
  if (range.first == nullptr || range.afterLast == nullptr) return {};
  return std::string_view(range.first, static_cast<std::size_t>(range.afterLast - range.first));
}

bool range_present(const UriTextRangeA& range) {
  return range.first != nullptr;
}

// One parsed URL; frees the parser's members when it goes.
class ParsedUrl {
 public:
  explicit ParsedUrl(std::string_view url) : text_(escape_loose_characters(url)) {
    const char* error_position = nullptr;
    ok_ = uriParseSingleUriA(&uri_, text_.c_str(), &error_position) == URI_SUCCESS;
  }
  ~ParsedUrl() {
    if (ok_) uriFreeUriMembersA(&uri_);
  }
  ParsedUrl(const ParsedUrl&) = delete;
  ParsedUrl& operator=(const ParsedUrl&) = delete;

  // Parsed, with a scheme.
  bool ok() const { return ok_ && !range_text(uri_.scheme).empty(); }
  const UriUriA& uri() const { return uri_; }

  // A path that begins with `/`: after an authority, or written so.
  bool hierarchical() const { return range_present(uri_.hostText) || uri_.absolutePath; }

  std::vector<std::string> segments() const {
    std::vector<std::string> segments;
    for (const UriPathSegmentA* segment = uri_.pathHead; segment != nullptr;
         segment = segment->next) {
      segments.emplace_back(range_text(segment->text));
    }
    // "file:///" has one empty segment, as a path "/" would.
    if (segments.empty()) segments.emplace_back();
    return segments;
  }

 private:
  std::string text_;
  UriUriA uri_{};
  bool ok_ = false;
};

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Decodes the percent escapes of a segment; none when one stands for a NUL byte or a `/`
// (neither may be part of a path component).
std::optional<std::string> percent_decode(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] == '%' && i + 2 < segment.size() && is_hex_digit(segment[i + 1]) &&
        is_hex_digit(segment[i + 2])) {
      const char c = static_cast<char>(hex_value(segment[i + 1]) * 16 + hex_value(segment[i + 2]));
      if (c == '\0' || c == '/') return std::nullopt;
      out += c;
      i += 2;
    } else {
      out += segment[i];
    }
  }
  return out;
}

}  // namespace

bool is_url(std::string_view url) {
  return ParsedUrl(url).ok();
}

std::optional<std::vector<std::string>> url_path_segments(std::string_view url) {
  const ParsedUrl parsed(url);
  if (!parsed.ok() || !parsed.hierarchical()) return std::nullopt;
  return parsed.segments();
}

std::optional<std::filesystem::path> file_url_to_path(std::string_view url) {
  const ParsedUrl parsed(url);
  if (!parsed.ok() || !parsed.hierarchical()) return std::nullopt;
  const UriUriA& uri = parsed.uri();
  if (!equals_ignoring_ascii_case(range_text(uri.scheme), "file")) return std::nullopt;
  if (range_present(uri.userInfo) || range_present(uri.portText)) return std::nullopt;
  const std::string_view host = range_text(uri.hostText);
  if (!host.empty() && !equals_ignoring_ascii_case(host, "localhost")) return std::nullopt;
  if (uri.hostData.ip4 != nullptr || uri.hostData.ip6 != nullptr ||
      range_present(uri.hostData.ipFuture)) {
    return std::nullopt;
  }

  std::string path;
  for (const std::string& segment : parsed.segments()) {
    std::optional<std::string> decoded = percent_decode(segment);
    if (!decoded) return std::nullopt;
    path += '/';
    path += *decoded;
  }
  return std::filesystem::path(std::move(path));
}

std::optional<std::string> path_to_file_url(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (!path.is_absolute() || text.empty() || text[0] != '/') return std::nullopt;

  std::string url = "file://";
  // Three bytes for every escaped byte and the terminator uriEscapeExA writes.
  auto buffer = std::make_unique<char[]>(text.size() * 3 + 1);
  std::size_t start = 1;
  for (;;) {
    const std::size_t slash = text.find('/', start);
    const std::size_t end = slash == std::string::npos ? text.size() : slash;
    const char* const first = text.data() + start;
    const char* const written =
        uriEscapeExA(first, text.data() + end, buffer.get(), URI_FALSE, URI_FALSE);
    url += '/';
    url.append(buffer.get(), static_cast<std::size_t>(written - buffer.get()));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return url;
}

bool is_main_schema_uri(std::string_view url) {
  const std::optional<std::vector<std::string>> segments = url_path_segments(url);
  if (!segments || segments->size() < 2) return false;
  return segments->back() == "schema.korvel" && (*segments)[segments->size() - 2] == "korvel";
}

}  // namespace korvel
