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

// The number of characters (Unicode scalar values) of a UTF-8 text. Defined here, with
// `append_padded`, because every field of every model goes through them.
inline std::size_t char_count(std::string_view text) {
  // Every byte but the continuation bytes 10xxxxxx starts a character.
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// Appends `text` and then spaces until it spans `width` characters (nothing when it already does).
inline void append_padded(std::string& out, std::string_view text, std::size_t width) {
  out += text;
  const std::size_t chars = char_count(text);
  if (chars < width) out.append(width - chars, ' ');
}

// Backslash, double quote, line feed, carriage return and tab written as escapes.
std::string escape_string(std::string_view text);
void append_escaped(std::string& out, std::string_view text);

// The text without the white space at its end: ASCII and the other Unicode white space.
std::string_view trim_white_space_end(std::string_view text);

// The lines of a text: each ends at "\n", a "\r" before it is dropped, and a final line break
// opens no empty last line.
std::vector<std::string_view> text_lines(std::string_view text);

// --- items ---------------------------------------------------------------------------------
// Each printer appends its item to the one output text.

// Blank-line flags of each model of a schema, in item order: none when its lines were not
// found, an empty list when no field follows a blank line.
struct ModelLayout {
  std::vector<std::optional<std::vector<bool>>> models;
};

// `size_hint` is the expected size of the output (the source's size does), reserved up front.
std::string render_schema_items(const std::vector<SchemaItem>& items, const ModelLayout& layout,
                                const FormatOptions& options, std::size_t size_hint = 0);

void append_import(std::string& out, const ImportStatement& statement,
                   const FormatOptions& options);
void append_enum(std::string& out, const EnumBlock& block, const FormatOptions& options);

// --- config ------------------------------------------------------------------------------

void append_config(std::string& out, const ConfigBlock& block, const FormatOptions& options);
void format_config_entries(std::string& out, const std::vector<ConfigEntry>& entries,
                           const FormatOptions& options, std::size_t depth);

// --- attributes and models ---------------------------------------------------------------

void append_attribute_value(std::string& out, const AttributeValue& value);
void append_argument(std::string& out, const AttributeArgument& argument);
void append_call_arguments(std::string& out, const TreeList<AttributeArgument>& arguments);

// `column` is the byte position at which the attribute starts on its line; `indent` goes before
// the argument lines and the closing parenthesis of a broken attribute.
void append_attribute(std::string& out, const Attribute& attribute, std::string_view prefix,
                      const FormatOptions& options, std::string_view indent, std::size_t column);

struct FieldColumn {
  std::size_t name_width = 0;
  std::size_t type_width = 0;
};

// The type as written back: the type name, then "?" when optional, then "[]" when a list.
void append_field_type(std::string& out, const ModelField& field);
std::size_t field_type_width(const ModelField& field);
// The columns of the group of fields that begins at `start`; `end` is set past its last field.
// A group ends before a field that `flags` marks as following a blank line.
FieldColumn field_group_columns(const TreeList<ModelField>& fields, const std::vector<bool>* flags,
                                std::size_t start, std::size_t& end);

void append_model(std::string& out, const ModelBlock& block, const FormatOptions& options,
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

// `formatted` is taken over: a text without comments is returned as it is, without a copy.
std::string reattach_comments(std::string_view source, std::string formatted);

}  // namespace korvel::format
