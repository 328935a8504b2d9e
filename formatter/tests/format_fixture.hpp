// Shared helpers of the formatter tests: options built from a short description, and a run of
// the formatter that fails the test on an error.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "korvel/formatter.hpp"

namespace korvel::testing {

// Options with small, readable defaults: two spaces, width 100, a final line break.
inline FormatOptions options(std::size_t indent_size = 2, std::size_t max_width = 100) {
  FormatOptions result;
  result.indent_size = indent_size;
  result.max_width = max_width;
  return result;
}

inline FormatOptions with_tabs(FormatOptions base) {
  base.use_tabs = true;
  return base;
}

inline FormatOptions without_final_newline(FormatOptions base) {
  base.final_newline = false;
  return base;
}

inline FormatOptions without_comments(FormatOptions base) {
  base.remove_comments = true;
  return base;
}

inline std::string formatted(std::string_view text, const FormatOptions& opts = options()) {
  Result<std::string> result = format_schema(text, opts);
  if (!result) {
    ADD_FAILURE() << "formatting failed: " << format_schema_error(result.error()) << "\n" << text;
    return {};
  }
  return *result;
}

// A row of a before/after table.
struct FormatCase {
  std::string name;
  std::string source;
  std::string expected;
  FormatOptions opts = options();
};

inline void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.name;
}

inline std::string case_name(const ::testing::TestParamInfo<FormatCase>& info) {
  return info.param.name;
}

// The before/after tables of the test files; the property tests run over all of them.
std::vector<FormatCase> item_cases();
std::vector<FormatCase> model_column_cases();
std::vector<FormatCase> model_blank_line_cases();
std::vector<FormatCase> comment_placement_cases();
std::vector<FormatCase> dropped_token_cases();

}  // namespace korvel::testing
