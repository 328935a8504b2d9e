/*
 * Answers small questions about a parsed schema: whether a field's type names a model, the first
 * config block and its imports, and an attribute's argument values.
 */
#include <algorithm>

#include "korvel/parser.hpp"
#include "korvel/syntax_tree.hpp"

namespace korvel {

// Matches the field's type text against model names only, so an enum of that name gives false, as
// does a schema with no models.
bool field_type_is_model(const ModelField& field, const Schema& schema) {
  return std::any_of(schema.items.begin(), schema.items.end(), [&](const SchemaItem& item) {
    const auto* model = std::get_if<ModelBlock>(&item);
    return model != nullptr && model->name == field.field_type;
  });
}

const ConfigBlock* first_config_block(const Schema& schema) {
  for (const SchemaItem& item : schema.items) {
    if (const ConfigBlock* config = config_of(item)) return config;
  }
  return nullptr;
}

std::span<const ConfigImport> config_imports(const Schema& schema) {
  const ConfigBlock* config = first_config_block(schema);
  if (config == nullptr) return {};
  return config->imports;
}

// Succeeds only for exactly one positional array argument; any element that is not bare discards
// the whole list, returning nullopt rather than a partial one.
std::optional<std::vector<std::string>> identifier_list_argument(const Attribute& attribute) {
  if (attribute.arguments.size() != 1) return std::nullopt;
  const AttributeArgument& argument = attribute.arguments.front();
  if (argument.kind != AttributeArgument::Kind::Positional ||
      argument.value.kind != AttributeValue::Kind::Array) {
    return std::nullopt;
  }
  std::vector<std::string> names;
  names.reserve(argument.value.array.size());
  for (const AttributeValue& element : argument.value.array) {
    if (element.kind != AttributeValue::Kind::Bare) return std::nullopt;
    names.emplace_back(element.text);
  }
  return names;
}

// Positional arguments never match, and among named arguments with the same name only the first is
// returned.
const AttributeValue* named_argument_value(const Attribute& attribute, std::string_view name) {
  for (const AttributeArgument& argument : attribute.arguments) {
    if (argument.kind == AttributeArgument::Kind::Named && argument.name == name) {
      return &argument.value;
    }
  }
  return nullptr;
}

Result<Schema> parse_schema_text(std::string_view text) {
  return parse_schema(text, kDocumentFile);
}

}  // namespace korvel
