#include "korvel/text_change.hpp"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace korvel {
namespace {

// How many bytes of `a` and `b`, up to `limit`, are the same from their starts on, or from their
// ends back. Large stretches are compared at once: a change leaves nearly all of a text as it was.
std::size_t same_bytes(std::string_view a, std::string_view b, std::size_t limit, bool from_end) {
  const auto at = [&](std::string_view text, std::size_t count, std::size_t size) {
    return from_end ? text.data() + text.size() - count - size : text.data() + count;
  };
  std::size_t count = 0;
  for (const std::size_t stretch : {std::size_t{4096}, std::size_t{64}, std::size_t{1}}) {
    while (count + stretch <= limit &&
           std::memcmp(at(a, count, stretch), at(b, count, stretch), stretch) == 0) {
      count += stretch;
    }
  }
  return count;
}

}  // namespace

TextChange find_text_change(std::string_view old_text, std::string_view new_text) {
  const std::size_t shorter = std::min(old_text.size(), new_text.size());
  const std::size_t edit = same_bytes(old_text, new_text, shorter, /*from_end=*/false);
  const std::size_t same_end = same_bytes(old_text, new_text, shorter - edit, /*from_end=*/true);
  return TextChange{edit, old_text.size() - same_end, new_text.size() - same_end};
}

}  // namespace korvel
