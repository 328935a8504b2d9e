// File URLs and paths: what converts, and that every path comes back exactly.
#include "analysis/file_url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korvel {
namespace {

// A URL and the path it must convert to, or no path when the URL must be refused.
struct UrlCase {
  const char* url;
  std::optional<std::string> path;
};

// Each URL goes through file_url_to_path alone, and the result is compared by its native bytes, so
// every escape must decode to exactly the bytes the expected path holds.
TEST(FileUrl, ConvertsFileUrlsToPaths) {
  const UrlCase cases[] = {
      {"file:///w/korvel/schema.korvel", "/w/korvel/schema.korvel"},
      {"file:///w/my%20schemas/a.korvel", "/w/my schemas/a.korvel"},
      {"file:///w/%C3%A9t%C3%A9/a.korvel", "/w/\xC3\xA9t\xC3\xA9/a.korvel"},
      {"file:///w/100%25/a.korvel", "/w/100%/a.korvel"},
      {"file:///w/a%23b/c%3Fd.korvel", "/w/a#b/c?d.korvel"},
      {"file://localhost/w/a.korvel", "/w/a.korvel"},
      {"FILE://LocalHost/w/a.korvel", "/w/a.korvel"},
      {"file:/w/a.korvel", "/w/a.korvel"},
      {"file:///w/a.korvel?query#fragment", "/w/a.korvel"},
      {"file:///w/dir/", "/w/dir/"},
      {"file:///", "/"},
      // What editors sometimes send unencoded is read as if encoded.
      {"file:///w/my schemas/a.korvel", "/w/my schemas/a.korvel"},
      {"file:///w/\xC3\xA9/a.korvel", "/w/\xC3\xA9/a.korvel"},
      {"file:///w/50%/a.korvel", "/w/50%/a.korvel"},
      {"file:///w/[id]/a.korvel", "/w/[id]/a.korvel"},
      {"file:///w/%5Bid%5D/a.korvel", "/w/[id]/a.korvel"},
      {"file:///w/a.korvel#x#y", "/w/a.korvel"},
      // Not a local file.
      {"untitled:Untitled-1", std::nullopt},
      {"untitled:/w/korvel/schema.korvel", std::nullopt},
      {"https://example.com/w/a.korvel", std::nullopt},
      {"file://server/share/a.korvel", std::nullopt},
      {"file://127.0.0.1/w/a.korvel", std::nullopt},
      {"file://user@localhost/w/a.korvel", std::nullopt},
      {"file:relative/a.korvel", std::nullopt},
      {"file:///w/a%00b.korvel", std::nullopt},
      {"file:///w/a%2Fb.korvel", std::nullopt},
      {"not a url", std::nullopt},
      {"", std::nullopt},
  };
  // SCOPED_TRACE names the URL in any failure, since all cases share one test.
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.url);
    const std::optional<std::filesystem::path> path = file_url_to_path(c.url);
    if (!c.path) {
      // The streamed message is evaluated only when the expectation fails, that is, when a path
      // exists, so the dereference never touches an empty optional.
      EXPECT_FALSE(path.has_value()) << path->native();
    } else {
      // ASSERT returns from the whole test, so the dereference below is never reached without a
      // value; the later cases are then skipped.
      ASSERT_TRUE(path.has_value());
      EXPECT_EQ(path->native(), *c.path);
    }
  }
}

// Each path must convert to exactly the given URL and that URL must convert back to the same
// bytes, so encoding and decoding are checked as inverses of each other.
TEST(FileUrl, PathsRoundTripThroughUrls) {
  const struct {
    const char* path;
    const char* url;
  } cases[] = {
      {"/w/korvel/schema.korvel", "file:///w/korvel/schema.korvel"},
      {"/w/my schemas/a.korvel", "file:///w/my%20schemas/a.korvel"},
      {"/w/\xC3\xA9t\xC3\xA9/\xF0\x9F\x98\x80.korvel",
       "file:///w/%C3%A9t%C3%A9/%F0%9F%98%80.korvel"},
      {"/w/100%/a#b?c.korvel", "file:///w/100%25/a%23b%3Fc.korvel"},
      {"/w/a+b=c&d@e:f;g,h'i(j)k!l$m*n~o_p-q.korvel",
       "file:///w/a%2Bb%3Dc%26d%40e%3Af%3Bg%2Ch%27i%28j%29k%21l%24m%2An~o_p-q.korvel"},
      {"/w/latin1-\xE9.korvel", "file:///w/latin1-%E9.korvel"},  // not UTF-8: bytes survive
      {"/", "file:///"},
      {"/w/dir/", "file:///w/dir/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::optional<std::string> url = path_to_file_url(c.path);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(*url, c.url);
    const std::optional<std::filesystem::path> back = file_url_to_path(*url);
    ASSERT_TRUE(back.has_value());
    // The round trip compares native bytes, so a path that is not UTF-8 must come back unchanged
    // too.
    EXPECT_EQ(back->native(), c.path);
  }
  // Only absolute paths convert: a relative or empty path gives no URL.
  EXPECT_FALSE(path_to_file_url("relative/a.korvel").has_value());
  EXPECT_FALSE(path_to_file_url("").has_value());
}

// Segments keep their percent-escapes as written. A trailing slash adds an empty last segment, the
// authority after "//" is not a segment, and a URL without "//", or a bare name, gives no
// segments.
TEST(FileUrl, KeepsPathSegmentsAsWritten) {
  using Segments = std::vector<std::string>;
  EXPECT_EQ(url_path_segments("file:///w/my%20dir/korvel/schema.korvel"),
            (Segments{"w", "my%20dir", "korvel", "schema.korvel"}));
  EXPECT_EQ(url_path_segments("file:///w/korvel/"), (Segments{"w", "korvel", ""}));
  EXPECT_EQ(url_path_segments("vscode-vfs://github/org/korvel/schema.korvel"),
            (Segments{"org", "korvel", "schema.korvel"}));
  EXPECT_EQ(url_path_segments("untitled:korvel/schema.korvel"), std::nullopt);
  EXPECT_EQ(url_path_segments("schema.korvel"), std::nullopt);

  // is_url accepts a scheme followed by text that is not encoded, such as spaces and brackets, and
  // rejects a plain absolute path and the empty string.
  EXPECT_TRUE(is_url("untitled:Untitled-1"));
  EXPECT_TRUE(is_url("file:///w/a b.korvel"));
  EXPECT_TRUE(is_url("http://[::1]:8080/w/[id].korvel"));
  EXPECT_FALSE(is_url("/w/a.korvel"));
  EXPECT_FALSE(is_url(""));
}

}  // namespace
}  // namespace korvel
