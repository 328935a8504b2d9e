// Text checks of the config block reader that are worth calling on their own.
#pragma once

#include <string_view>

namespace korvel::parser {

// A Rust derive path: identifier parts joined by "::", optionally rooted with a leading "::";
// white space around the whole path is allowed.
bool is_valid_derive_path(std::string_view text);

// A single `use ...` statement on one line: "use", one blank and something, with any number
// of trailing semicolons and white space around it.
bool is_single_use_statement(std::string_view text);

// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace korvel::parser
