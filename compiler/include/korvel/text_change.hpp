// Where a text changed: the one place where a new text differs from the old one, found by
// comparing them from both ends. Editors send the whole text on every change; the analyses that
// keep what a change leaves standing start from this.
#pragma once

#include <cstddef>
#include <string_view>

namespace korvel {

// The bytes old_text[edit, old_end) became new_text[edit, new_end); the bytes before `edit` and
// from `old_end` (`new_end` in the new text) on are the same. The place is the narrowest one: a
// change of one byte into the same byte is no change (edit == old_end == new_end).
struct TextChange {
  std::size_t edit = 0;
  std::size_t old_end = 0;
  std::size_t new_end = 0;
};

TextChange find_text_change(std::string_view old_text, std::string_view new_text);

}  // namespace korvel
