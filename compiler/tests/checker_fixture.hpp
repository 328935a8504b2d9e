// What the checker tests compare: the display form of the first error of a single-file compile,
// or "ok" when the text compiles.
#pragma once

#include <string>
#include <string_view>

#include "korvel/checker.hpp"
#include "korvel/schema_error.hpp"

namespace korvel::testing {

inline std::string compile_outcome(std::string_view text) {
  Result<Schema> compiled = compile_schema_text(text);
  return compiled ? std::string("ok") : format_schema_error(compiled.error());
}

// A schema text paired with the outcome it must produce.
struct CompileCase {
  const char* name;
  std::string text;
  std::string expected;
};

}  // namespace korvel::testing
