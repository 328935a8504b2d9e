// The printers of the formatter and the pieces they share. Internal to the formatter library.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvel/formatter.hpp"
#include "korvel/syntax_tree.hpp"

namespace korvel::format {

// --- text helpers (utils) ----------------------------------------------------------------

// Widths above this are not padded to: a longer name or key is printed as it is, and the
// neighbours of its group keep their own lengths.
inline constexpr std::size_t kMaxPadWidth = 65535;

// One indent unit: a tab, or `indent_size` spaces (at least one, at most kMaxIndentSize).
std::string indent_unit(const FormatOptions& options);
std::string indent(const FormatOptions& options, std::size_t depth);

// Appends `text` and then spaces until it spans `width` characters (nothing when it already does).
void append_padded(std::string& out, std::string_view text, std::size_t width);

// The number of characters (Unicode scalar values) of a UTF-8 text.
std::size_t char_count(std::string_view text);

// Backslash, double quote, line feed, carriage return and tab written as escapes.
std::string escape_string(std::string_view text);

// The text without the white space at its end: ASCII and the other Unicode white space.
std::string_view trim_white_space_end(std::string_view text);

// The lines of a text: each ends at "\n", a "\r" before it is dropped, and a final line break
// opens no empty last line.
std::vector<std::string_view> text_lines(std::string_view text);

// --- items -------------------------------------------------------------------------------

struct RenderedItem {
  bool is_import = false;
  std::string text;
};

// Blank-line flags of each model of a schema, in item order (none when its lines were not found).
struct ModelLayout {
  std::vector<std::optional<std::vector<bool>>> models;
};

std::string render_schema_items(const std::vector<SchemaItem>& items, const ModelLayout& layout,
                                const FormatOptions& options);
std::string join_rendered_items(const std::vector<RenderedItem>& items);

std::string format_import(const ImportStatement& statement, const FormatOptions& options);
std::string format_enum(const EnumBlock& block, const FormatOptions& options);

// --- config ------------------------------------------------------------------------------

std::string format_config(const ConfigBlock& block, const FormatOptions& options);
void format_config_entries(std::string& out, const std::vector<ConfigEntry>& entries,
                           const FormatOptions& options, std::size_t depth);
std::string format_config_value(const ConfigValue& value, const FormatOptions& options,
                                std::size_t depth);

// --- attributes and models ---------------------------------------------------------------

std::string format_attribute_value(const AttributeValue& value);
std::string format_argument(const AttributeArgument& argument);
std::string format_call_arguments(const std::vector<AttributeArgument>& arguments);
std::vector<std::string> format_attribute_arguments(
    const std::vector<AttributeArgument>& arguments);

// `column` is the byte position at which the attribute starts on its line; `indent` goes before
// the argument lines and the closing parenthesis of a broken attribute.
std::string format_attribute(const Attribute& attribute, std::string_view prefix,
                             const FormatOptions& options, std::string_view indent,
                             std::size_t column);
std::vector<std::string> format_field_attributes(const std::vector<Attribute>& attributes,
                                                 const FormatOptions& options,
                                                 std::string_view indent_unit, std::size_t column);

struct FieldColumn {
  std::size_t name_width = 0;
  std::size_t type_width = 0;
};

// The type as written back: the type name, then "?" when optional, then "[]" when a list.
std::string field_type_text(const ModelField& field);
std::size_t field_type_width(const ModelField& field);
std::vector<FieldColumn> compute_field_columns(const std::vector<ModelField>& fields,
                                               const std::vector<bool>* flags);

std::string format_model(const ModelBlock& block, const FormatOptions& options,
                         const std::vector<bool>* flags);

// --- source layout and comments ----------------------------------------------------------

ModelLayout build_model_layout(std::string_view source, const Schema& schema);

struct CommentLineScan {
  std::size_t token_count = 0;
  std::optional<std::string_view> comment;  // a view into the scanned line
  bool code_before = false;
};

// Scans one line. `in_string` says whether the line begins inside a string that an earlier
// line opened, and is left telling whether the next line does.
CommentLineScan scan_comment_line(std::string_view line, bool& in_string);

std::string reattach_comments(std::string_view source, std::string_view formatted);

}  // namespace korvel::format
