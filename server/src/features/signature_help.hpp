// Signature help: the signature of the attribute or `env(` call whose argument list is open on
// the cursor's line before the cursor, with the parameter being written. Reads only the text.
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "protocol/completion.hpp"

namespace korvel {

// None when no call is open before the cursor.
std::optional<SignatureHelp> signature_help_at(std::string_view text, Position position);

// The parameter that the last argument of the argument text writes: named, by its name (0 for
// an unknown one), else by the count of commas written so far, at most the last parameter.
std::uint32_t active_parameter_index(std::string_view arguments,
                                     std::span<const std::string_view> names);

ParameterInformation parameter_information(std::string_view name, std::string_view documentation);

}  // namespace korvel
