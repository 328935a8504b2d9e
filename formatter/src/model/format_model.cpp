// Models: one field per line in aligned columns, block attributes after the fields, and
// attributes with only named arguments broken over several lines when they are too wide.
#include <algorithm>

#include "../render.hpp"

namespace korvel::format {

std::string format_attribute_value(const AttributeValue& value) {
  switch (value.kind) {
    case AttributeValue::Kind::String:
      return "\"" + escape_string(value.text) + "\"";
    case AttributeValue::Kind::Bare:
      return value.text;
    case AttributeValue::Kind::Call:
      return value.text + "(" + format_call_arguments(value.arguments) + ")";
    case AttributeValue::Kind::Array: {
      std::string out = "[";
      for (std::size_t i = 0; i < value.array.size(); ++i) {
        if (i > 0) out += ", ";
        out += format_attribute_value(value.array[i]);
      }
      return out + "]";
    }
  }
  return value.text;
}

std::string format_argument(const AttributeArgument& argument) {
  if (argument.kind == AttributeArgument::Kind::Named) {
    return argument.name + ": " + format_attribute_value(argument.value);
  }
  return format_attribute_value(argument.value);
}

std::string format_call_arguments(const std::vector<AttributeArgument>& arguments) {
  std::string out;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) out += ", ";
    out += format_argument(arguments[i]);
  }
  return out;
}

std::vector<std::string> format_attribute_arguments(
    const std::vector<AttributeArgument>& arguments) {
  std::vector<std::string> texts;
  texts.reserve(arguments.size());
  for (const AttributeArgument& argument : arguments) texts.push_back(format_argument(argument));
  return texts;
}

std::string format_attribute(const Attribute& attribute, std::string_view prefix,
                             const FormatOptions& options, std::string_view indent,
                             std::size_t column) {
  std::string head = std::string(prefix) + attribute.name;
  if (attribute.arguments.empty()) return head;

  const std::vector<std::string> texts = format_attribute_arguments(attribute.arguments);
  std::string one_line = head + "(";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) one_line += ", ";
    one_line += texts[i];
  }
  one_line += ")";

  const bool all_named = std::all_of(
      attribute.arguments.begin(), attribute.arguments.end(),
      [](const AttributeArgument& a) { return a.kind == AttributeArgument::Kind::Named; });
  // Widths are counted in bytes, like every width of the formatter.
  if (!all_named || column + one_line.size() <= options.max_width) return one_line;

  const std::string unit = indent_unit(options);
  std::string out = head + "(\n";
  for (const std::string& text : texts) {
    out += indent;
    out += unit + text + ",\n";
  }
  out += indent;
  return out + ")";
}

std::vector<std::string> format_field_attributes(const std::vector<Attribute>& attributes,
                                                 const FormatOptions& options,
                                                 std::string_view indent_unit, std::size_t column) {
  std::vector<std::string> texts;
  texts.reserve(attributes.size());
  for (const Attribute& attribute : attributes) {
    texts.push_back(format_attribute(attribute, "@", options, indent_unit, column));
  }
  return texts;
}

std::string field_type_text(const ModelField& field) {
  // "?" goes before "[]": the grammar reads `Tag?[]` as an optional list and refuses `Tag[]?`.
  std::string text = field.field_type;
  if (field.optional) text += "?";
  if (field.list) text += "[]";
  return text;
}

std::size_t field_type_width(const ModelField& field) {
  return field.field_type.size() + (field.optional ? 1 : 0) + (field.list ? 2 : 0);
}

std::vector<FieldColumn> compute_field_columns(const std::vector<ModelField>& fields,
                                               const std::vector<bool>* flags) {
  std::vector<FieldColumn> columns(fields.size());
  std::size_t start = 0;
  while (start < fields.size()) {
    std::size_t end = start + 1;
    while (end < fields.size() && !(flags && end < flags->size() && (*flags)[end])) ++end;
    FieldColumn group;
    for (std::size_t i = start; i < end; ++i) {
      group.name_width = std::max(group.name_width, fields[i].name.size());
      group.type_width = std::max(group.type_width, field_type_width(fields[i]));
    }
    if (group.name_width > kMaxPadWidth) group.name_width = 0;
    if (group.type_width > kMaxPadWidth) group.type_width = 0;
    std::fill(columns.begin() + static_cast<std::ptrdiff_t>(start),
              columns.begin() + static_cast<std::ptrdiff_t>(end), group);
    start = end;
  }
  return columns;
}

std::string format_model(const ModelBlock& block, const FormatOptions& options,
                         const std::vector<bool>* flags) {
  const std::string unit = indent_unit(options);
  const std::vector<FieldColumn> columns = compute_field_columns(block.fields, flags);
  std::string out = "model " + block.name + " {\n";
  for (std::size_t i = 0; i < block.fields.size(); ++i) {
    const ModelField& field = block.fields[i];
    if (i > 0 && flags && i < flags->size() && (*flags)[i]) out += '\n';
    out += unit;
    append_padded(out, field.name, columns[i].name_width);
    out += "  ";
    const std::string type = field_type_text(field);
    if (field.attributes.empty()) {
      out += type;
    } else {
      const std::size_t type_start = out.size();
      append_padded(out, type, columns[i].type_width);
      const std::size_t type_chars = char_count(std::string_view(out).substr(type_start));
      out += "  ";
      const std::size_t column =
          unit.size() + std::max(columns[i].name_width, field.name.size()) + type_chars + 4;
      const std::vector<std::string> texts =
          format_field_attributes(field.attributes, options, unit, column);
      for (std::size_t a = 0; a < texts.size(); ++a) {
        if (a > 0) out += ' ';
        out += texts[a];
      }
    }
    out += '\n';
  }
  if (!block.attributes.empty()) {
    if (!block.fields.empty()) out += '\n';
    for (const Attribute& attribute : block.attributes) {
      out += unit + format_attribute(attribute, "@@", options, unit, char_count(unit)) + '\n';
    }
  }
  return out + "}";
}

}  // namespace korvel::format
