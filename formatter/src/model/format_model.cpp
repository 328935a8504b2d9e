// Models: one field per line in aligned columns, block attributes after the fields, and
// attributes with only named arguments broken over several lines when they are too wide.
//
// Everything is appended to the one output text: building each attribute, argument and type as
// a string of its own and joining them cost more than the rest of the formatting together.
#include <algorithm>

#include "../render.hpp"

namespace korvel::format {

void append_attribute_value(std::string& out, const AttributeValue& value) {
  switch (value.kind) {
    case AttributeValue::Kind::String:
      out += '"';
      append_escaped(out, value.text);
      out += '"';
      return;
    case AttributeValue::Kind::Bare:
      out += value.text;
      return;
    case AttributeValue::Kind::Call:
      out += value.text;
      out += '(';
      append_call_arguments(out, value.arguments);
      out += ')';
      return;
    case AttributeValue::Kind::Array:
      out += '[';
      for (std::size_t i = 0; i < value.array.size(); ++i) {
        if (i > 0) out += ", ";
        append_attribute_value(out, value.array[i]);
      }
      out += ']';
      return;
  }
  out += value.text;
}

void append_argument(std::string& out, const AttributeArgument& argument) {
  if (argument.kind == AttributeArgument::Kind::Named) {
    out += argument.name;
    out += ": ";
  }
  append_attribute_value(out, argument.value);
}

void append_call_arguments(std::string& out, const TreeList<AttributeArgument>& arguments) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) out += ", ";
    append_argument(out, arguments[i]);
  }
}

void append_attribute(std::string& out, const Attribute& attribute, std::string_view prefix,
                      const FormatOptions& options, std::string_view indent, std::size_t column) {
  const std::size_t start = out.size();
  out += prefix;
  out += attribute.name;
  if (attribute.arguments.empty()) return;

  out += '(';
  append_call_arguments(out, attribute.arguments);
  out += ')';

  const bool all_named = std::all_of(
      attribute.arguments.begin(), attribute.arguments.end(),
      [](const AttributeArgument& a) { return a.kind == AttributeArgument::Kind::Named; });
  // Widths are counted in bytes, like every width of the formatter.
  if (!all_named || column + (out.size() - start) <= options.max_width) return;

  // Too wide: the one-line form is taken back and the arguments written again, one per line.
  out.resize(start + prefix.size() + attribute.name.size());
  out += "(\n";
  const std::string unit = indent_unit(options);
  for (const AttributeArgument& argument : attribute.arguments) {
    out += indent;
    out += unit;
    append_argument(out, argument);
    out += ",\n";
  }
  out += indent;
  out += ')';
}

void append_field_type(std::string& out, const ModelField& field) {
  // "?" goes before "[]": the grammar reads `Tag?[]` as an optional list and refuses `Tag[]?`.
  out += field.field_type;
  if (field.optional) out += '?';
  if (field.list) out += "[]";
}

std::size_t field_type_width(const ModelField& field) {
  return field.field_type.size() + (field.optional ? 1 : 0) + (field.list ? 2 : 0);
}

namespace {

bool opens_group(const std::vector<bool>* flags, std::size_t i) {
  return flags && i < flags->size() && (*flags)[i];
}

}  // namespace

FieldColumn field_group_columns(const TreeList<ModelField>& fields, const std::vector<bool>* flags,
                                std::size_t start, std::size_t& end) {
  end = start + 1;
  while (end < fields.size() && !opens_group(flags, end)) ++end;
  FieldColumn group;
  for (std::size_t i = start; i < end; ++i) {
    group.name_width = std::max(group.name_width, fields[i].name.size());
    group.type_width = std::max(group.type_width, field_type_width(fields[i]));
  }
  if (group.name_width > kMaxPadWidth) group.name_width = 0;
  if (group.type_width > kMaxPadWidth) group.type_width = 0;
  return group;
}

void append_model(std::string& out, const ModelBlock& block, const FormatOptions& options,
                  const std::vector<bool>* flags) {
  const std::string unit = indent_unit(options);
  out += "model ";
  out += block.name;
  out += " {\n";
  // The columns of a group of fields are measured when the group begins.
  FieldColumn column_widths;
  std::size_t group_end = 0;
  for (std::size_t i = 0; i < block.fields.size(); ++i) {
    const ModelField& field = block.fields[i];
    if (i == group_end) column_widths = field_group_columns(block.fields, flags, i, group_end);
    if (i > 0 && opens_group(flags, i)) out += '\n';
    out += unit;
    append_padded(out, field.name, column_widths.name_width);
    out += "  ";
    const std::size_t type_start = out.size();
    append_field_type(out, field);
    if (!field.attributes.empty()) {
      const std::size_t chars = char_count(std::string_view(out).substr(type_start));
      if (chars < column_widths.type_width) out.append(column_widths.type_width - chars, ' ');
      const std::size_t type_chars = std::max(chars, column_widths.type_width);
      out += "  ";
      const std::size_t column =
          unit.size() + std::max(column_widths.name_width, field.name.size()) + type_chars + 4;
      for (std::size_t a = 0; a < field.attributes.size(); ++a) {
        if (a > 0) out += ' ';
        append_attribute(out, field.attributes[a], "@", options, unit, column);
      }
    }
    out += '\n';
  }
  if (!block.attributes.empty()) {
    if (!block.fields.empty()) out += '\n';
    for (const Attribute& attribute : block.attributes) {
      out += unit;
      append_attribute(out, attribute, "@@", options, unit, char_count(unit));
      out += '\n';
    }
  }
  out += '}';
}

}  // namespace korvel::format
