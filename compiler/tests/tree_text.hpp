// Readable text forms of attribute values and arguments, for test expectations.
#pragma once

#include <cstddef>
#include <string>

#include "korvel/syntax_tree.hpp"

namespace korvel::testing {

// Declared first because a call value describes its arguments, which describe their values in
// turn.
inline std::string describe(const AttributeArgument& argument);

inline std::string describe(const AttributeValue& value) {
  switch (value.kind) {
    // Single quotes set strings apart from bare words in expectations; the content is copied
    // without escaping.
    case AttributeValue::Kind::String: {
      std::string out = "'";
      out += value.text;
      return out + "'";
    }
    case AttributeValue::Kind::Bare:
      return std::string(value.text);
    case AttributeValue::Kind::Call: {
      std::string out(value.text);
      out += "(";
      for (std::size_t i = 0; i < value.arguments.size(); ++i) {
        out += (i > 0 ? ", " : "") + describe(value.arguments[i]);
      }
      return out + ")";
    }
    case AttributeValue::Kind::Array: {
      std::string out = "[";
      for (std::size_t i = 0; i < value.array.size(); ++i) {
        out += (i > 0 ? ", " : "") + describe(value.array[i]);
      }
      return out + "]";
    }
  }
  // Reached only for a kind outside the four cases.
  return "?";
}

inline std::string describe(const AttributeArgument& argument) {
  // A named argument always prints as "name: value", whether it was written with `:` or `=`.
  if (argument.kind == AttributeArgument::Kind::Named) {
    std::string out(argument.name);
    out += ": ";
    return out + describe(argument.value);
  }
  return describe(argument.value);
}

}  // namespace korvel::testing
