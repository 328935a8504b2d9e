// Whole-document formatting: the editor's settings read into the formatter's options, and the
// formatter's answer as edits.
#include "features/formatting.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "analysis/file_url.hpp"

namespace korvel {
namespace {

// A setting counts only when the editor wrote it as a non-negative integer that fits 64 bits:
// a fraction, an exponent, a minus sign or a larger number reads as a floating-point or signed
// value and is taken as absent.
std::optional<std::uint64_t> accepted_integer(const Json* value) {
  if (value == nullptr || !value->is_number_unsigned()) return std::nullopt;
  return value->get<std::uint64_t>();
}

std::optional<bool> accepted_boolean(const Json* value) {
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

// The editor's answer by position; none for a position it does not hold.
const Json* setting_at(const Json& settings, std::size_t position) {
  return position < settings.size() ? &settings[position] : nullptr;
}

}  // namespace

FormatOptions format_options(const Json& settings, const FormattingOptions& editor) {
  FormatOptions options;
  options.max_width = 100;
  if (const std::optional<std::uint64_t> width = accepted_integer(setting_at(settings, 0))) {
    options.max_width = std::max<std::uint64_t>(*width, 1);
  }

  if (const std::optional<bool> use_tabs = accepted_boolean(setting_at(settings, 1))) {
    options.use_tabs = *use_tabs;
  } else if (const std::optional<bool> use_spaces = accepted_boolean(setting_at(settings, 2))) {
    options.use_tabs = !*use_spaces;
  } else {
    options.use_tabs = !editor.insert_spaces;
  }

  // The formatter bounds the indent size itself, so any value is safe to pass on.
  if (const std::optional<std::uint64_t> size = accepted_integer(setting_at(settings, 3))) {
    options.indent_size = std::max<std::uint64_t>(*size, 1);
  } else {
    options.indent_size = std::max<std::uint32_t>(editor.tab_size, 1);
  }

  options.remove_comments = accepted_boolean(setting_at(settings, 4)).value_or(false);
  options.final_newline = true;
  return options;
}

Result<std::vector<TextEdit>> format_document(const SchemaDocument& document, std::string_view uri,
                                              const FormatOptions& options) {
  Result<std::string> formatted = is_main_schema_uri(uri)
                                      ? format_main_schema(document.text, options)
                                      : format_schema(document.text, options);
  if (!formatted) return std::move(formatted).error();
  if (*formatted == document.text) return std::vector<TextEdit>{};
  return std::vector<TextEdit>{
      TextEdit{Range{Position{0, 0}, document.index.end()}, std::move(*formatted)}};
}

}  // namespace korvel
