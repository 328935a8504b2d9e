// The schema formatter: the canonical layout of one schema file, with its comments put back.
// Pure functions of their inputs: no state, no I/O; safe to call from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "korvel/schema_error.hpp"

namespace korvel {

// The settings of one formatting call.
struct FormatOptions {
  std::size_t indent_size = 2;   // spaces per indent unit when `use_tabs` is clear
  std::size_t max_width = 100;   // the width limit of import statements and attributes
  bool final_newline = true;     // end the text with one line break
  bool use_tabs = false;         // one tab per indent unit
  bool remove_comments = false;  // leave the source comments out of the result
};

// The greatest indent size honoured; larger sizes are taken as this one, so that a bad setting
// cannot make the output of a deeply nested config grow without bound.
inline constexpr std::size_t kMaxIndentSize = 16;

// Formats a schema file that is not a project's main schema. A text that does not parse gives
// the parser's error.
Result<std::string> format_schema(std::string_view text, const FormatOptions& options);

// Formats a project's main schema: like `format_schema`, and a main schema without imports must
// also pass the single-file compile.
Result<std::string> format_main_schema(std::string_view text, const FormatOptions& options);

}  // namespace korvel
