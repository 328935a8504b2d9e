// A strict JSON reader written for message bodies. The body of a change message is nearly all one
// string (the document's text, with an escape every line or so), so the string loop is what
// counts: it looks at 16 bytes at a time for the bytes that need a closer look (a quote, a
// backslash, a control character, a byte outside ASCII), copies the plain runs between them down
// over the escapes it has shortened, and checks UTF-8 only where a byte outside ASCII appears.
// Everything else (structure, literals, numbers) is read a byte at a time; messages hold little of
// it. Numbers other than short integers are converted by the JSON library itself, so their
// rounding and their range errors are the library's own.
#include "lsp/json_reader.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lsp/jsonrpc.hpp"

namespace korvel {
namespace {

bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// Whether a byte stands in a string as itself: printable ASCII other than a quote or backslash.
bool is_plain(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// The value of four hexadecimal digits, or -1.
int hex4(const unsigned char* p) {
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    const unsigned char c = p[i];
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return -1;
    }
    value = value * 16 + digit;
  }
  return value;
}

unsigned char* put_utf8(unsigned char* w, std::uint32_t code) {
  if (code < 0x80) {
    *w++ = static_cast<unsigned char>(code);
  } else if (code < 0x800) {
    *w++ = static_cast<unsigned char>(0xC0 | (code >> 6));
    *w++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *w++ = static_cast<unsigned char>(0xE0 | (code >> 12));
    *w++ = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
    *w++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
  } else {
    *w++ = static_cast<unsigned char>(0xF0 | (code >> 18));
    *w++ = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
    *w++ = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
    *w++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
  }
  return w;
}

// Whether brackets outside strings nest no deeper than `max_depth`, in a text that need not be
// JSON; an unterminated string ends the count.
bool nesting_within(std::string_view text, int max_depth) {
  int depth = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i++];
    if (c == '"') {
      for (;;) {
        while (i < text.size() && text[i] != '"' && text[i] != '\\') ++i;
        if (i >= text.size()) return true;
        if (text[i++] == '"') break;
        ++i;  // the escaped character
      }
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

class Reader {
 public:
  Reader(std::string& text, int max_depth)
      : p_(reinterpret_cast<unsigned char*>(text.data())),
        end_(p_ + text.size()),
        max_depth_(max_depth) {}

  bool document(Json& out) {
    // A byte order mark is skipped at the very start only, and must be whole.
    if (p_ < end_ && *p_ == 0xEF) {
      if (end_ - p_ < 3 || p_[1] != 0xBB || p_[2] != 0xBF) return false;
      p_ += 3;
    }
    if (!value(out)) return false;
    skip_whitespace();
    if (p_ == end_) return true;
    // The library takes a NUL byte outside strings for the end of the input (it reads C strings
    // as well), so what follows one after a whole value is ignored; but not by the checks
    // messages passed before this reader was written, on the whole body: that it is UTF-8 and
    // nests no deeper than the limit. Kept, so that no body changes its verdict.
    if (*p_ != 0) return false;
    const std::string_view rest(reinterpret_cast<const char*>(p_ + 1),
                                static_cast<std::size_t>(end_ - p_ - 1));
    return is_valid_utf8(rest) && nesting_within(rest, max_depth_);
  }

 private:
  void skip_whitespace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool value(Json& out) {
    skip_whitespace();
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return object(out);
      case '[':
        return array(out);
      case '"': {
        std::string_view text;
        if (!string(text)) return false;
        out = Json::string_t(text);
        return true;
      }
      case 't':
        out = true;
        return literal("true");
      case 'f':
        out = false;
        return literal("false");
      case 'n':
        out = nullptr;
        return literal("null");
      default:
        return number(out);
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  bool object(Json& out) {
    if (++depth_ > max_depth_) return false;
    ++p_;
    out = Json::object();
    Json::object_t& members = *out.get_ptr<Json::object_t*>();
    skip_whitespace();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      --depth_;
      return true;
    }
    for (;;) {
      skip_whitespace();
      if (p_ == end_ || *p_ != '"') return false;
      std::string_view key;
      if (!string(key)) return false;
      skip_whitespace();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      // A repeated key's value replaces the earlier one, as with the library's parser.
      if (!value(members[std::string(key)])) return false;
      skip_whitespace();
      if (p_ == end_) return false;
      if (*p_ == '}') {
        ++p_;
        --depth_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
    }
  }

  bool array(Json& out) {
    if (++depth_ > max_depth_) return false;
    ++p_;
    out = Json::array();
    Json::array_t& elements = *out.get_ptr<Json::array_t*>();
    skip_whitespace();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      --depth_;
      return true;
    }
    for (;;) {
      elements.emplace_back();
      if (!value(elements.back())) return false;
      skip_whitespace();
      if (p_ == end_) return false;
      if (*p_ == ']') {
        ++p_;
        --depth_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
    }
  }

  // Numbers as the library's grammar has them. An integer of up to 18 digits is exact in 64 bits
  // and converted here: unsigned without a sign, signed with one (so -0 is a signed 0, as with the
  // library); every other number is handed to the library.
  bool number(Json& out) {
    const unsigned char* const start = p_;
    const unsigned char* p = p_;
    const bool negative = *p == '-';
    if (negative) ++p;
    if (p == end_ || !is_digit(*p)) return false;
    if (*p == '0') {
      ++p;
    } else {
      while (p < end_ && is_digit(*p)) ++p;
    }
    const unsigned char* const digits_end = p;
    bool integer = true;
    if (p < end_ && *p == '.') {
      integer = false;
      ++p;
      if (p == end_ || !is_digit(*p)) return false;
      while (p < end_ && is_digit(*p)) ++p;
    }
    if (p < end_ && (*p == 'e' || *p == 'E')) {
      integer = false;
      ++p;
      if (p < end_ && (*p == '+' || *p == '-')) ++p;
      if (p == end_ || !is_digit(*p)) return false;
      while (p < end_ && is_digit(*p)) ++p;
    }
    p_ = const_cast<unsigned char*>(p);
    const unsigned char* const digits = start + (negative ? 1 : 0);
    if (integer && digits_end - digits <= 18) {
      std::uint64_t magnitude = 0;
      for (const unsigned char* d = digits; d < digits_end; ++d)
        magnitude = magnitude * 10 + (*d - '0');
      if (negative) {
        out = -static_cast<std::int64_t>(magnitude);
      } else {
        out = magnitude;
      }
      return true;
    }
    out = Json::parse(reinterpret_cast<const char*>(start), reinterpret_cast<const char*>(p),
                      nullptr, /*allow_exceptions=*/false);
    return !out.is_discarded();
  }

  // The string whose opening quote is at p_, unescaped where it stands: the text written so far
  // ends at `w`, never after the next byte to read, `p`.
  bool string(std::string_view& out) {
    unsigned char* p = p_ + 1;
    unsigned char* w = p;
    unsigned char* const start = p;
    for (;;) {
      skip_plain(p, w);
      while (p < end_ && is_plain(*p)) *w++ = *p++;
      if (p == end_) return false;
      const unsigned char c = *p;
      if (c == '"') {
        out = std::string_view(reinterpret_cast<const char*>(start),
                               static_cast<std::size_t>(w - start));
        p_ = p + 1;
        return true;
      }
      if (c == '\\') {
        if (!escape(p, w)) return false;
        continue;
      }
      if (c < 0x20) return false;
      const int length = utf8_sequence_length(p, end_);
      if (length == 0) return false;
      if (w != p) std::memmove(w, p, static_cast<std::size_t>(length));
      p += length;
      w += length;
    }
  }

  // Moves p and w over plain bytes several at a time, stopping at or shortly before the first
  // byte that is not plain (the byte loop after it finishes the run).
  void skip_plain(unsigned char*& p, unsigned char*& w) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    // Signed, bytes of 0x80 and above are below 0x20 too.
    const __m128i space = _mm_set1_epi8(0x20);
    while (end_ - p >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i special =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                       _mm_cmplt_epi8(bytes, space));
      const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
      if (mask == 0) {
        if (w != p) _mm_storeu_si128(reinterpret_cast<__m128i*>(w), bytes);
        p += 16;
        w += 16;
        continue;
      }
      const int run = std::countr_zero(mask);
      // Once the text is 16 bytes behind, all 16 bytes may be stored: the bytes past the run
      // land on text already read and are overwritten by what follows.
      if (p - w >= 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), bytes);
      } else if (w != p) {
        std::memmove(w, p, static_cast<std::size_t>(run));
      }
      p += run;
      w += run;
      return;
    }
#else
    // Eight bytes at a time in a word. The lowest flagged byte is exact (a false flag can only
    // follow a true one, through a borrow), so the word's order must be the memory's.
    if constexpr (std::endian::native == std::endian::little) {
      constexpr std::uint64_t kOnes = 0x0101010101010101;
      constexpr std::uint64_t kHighs = 0x8080808080808080;
      const auto below = [](std::uint64_t x, std::uint64_t n) {
        return (x - kOnes * n) & ~x & kHighs;
      };
      while (end_ - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        const std::uint64_t special = below(word ^ (kOnes * '"'), 1) |
                                      below(word ^ (kOnes * '\\'), 1) | below(word, 0x20) |
                                      (word & kHighs);
        if (special == 0) {
          if (w != p) std::memcpy(w, &word, sizeof word);
          p += 8;
          w += 8;
          continue;
        }
        const int run = std::countr_zero(special) / 8;
        if (w != p) std::memmove(w, p, static_cast<std::size_t>(run));
        p += run;
        w += run;
        return;
      }
    }
#endif
  }

  // The escape whose backslash is at p; its character is written at w.
  bool escape(unsigned char*& p, unsigned char*& w) {
    if (end_ - p < 2) return false;
    char plain = 0;
    switch (p[1]) {
      case '"':
      case '\\':
      case '/':
        plain = static_cast<char>(p[1]);
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u':
        return unicode_escape(p, w);
      default:
        return false;
    }
    *w++ = static_cast<unsigned char>(plain);
    p += 2;
    return true;
  }

  // `\uXXXX`: a high surrogate must be followed by an escaped low one, and a low one alone is an
  // error, as with the library. The UTF-8 written is never longer than the escape read.
  bool unicode_escape(unsigned char*& p, unsigned char*& w) {
    if (end_ - p < 6) return false;
    std::int32_t code = hex4(p + 2);
    if (code < 0) return false;
    p += 6;
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (end_ - p < 6 || p[0] != '\\' || p[1] != 'u') return false;
      const std::int32_t low = hex4(p + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      p += 6;
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
      return false;
    }
    w = put_utf8(w, static_cast<std::uint32_t>(code));
    return true;
  }

  unsigned char* p_;
  unsigned char* const end_;
  const int max_depth_;
  int depth_ = 0;
};

}  // namespace

bool read_json_in_place(std::string& text, Json& out, int max_depth) {
  Reader reader(text, max_depth);
  return reader.document(out);
}

}  // namespace korvel
