// The rules of @default generator calls: each fits its field's type, and a snowflake() needs
// every configuration to say where the generator's node id comes from.
#include <string>

#include "rules.hpp"

namespace korvel::checker {

namespace {

const Attribute* first_attribute_named(const ModelField& field, std::string_view name) {
  for (const Attribute& attribute : field.attributes) {
    if (attribute.name == name) return &attribute;
  }
  return nullptr;
}

// Only asks that some entry has the key with an Env value. A blank env name is not judged here.
bool declares_snowflake_node_id(const SettingsSource& source) {
  for (const ConfigEntry& entry : source.entries) {
    if (entry.key == "snowflake_node_id" && entry.value.kind == ConfigValue::Kind::Env) return true;
  }
  return false;
}

}  // namespace

// Returns the call only when the first argument is positional and is a Call. Otherwise it returns
// null, and that includes a @default with no arguments.
const AttributeValue* default_call(const Attribute& attribute) {
  if (attribute.arguments.empty()) return nullptr;
  const AttributeArgument& first = attribute.arguments.front();
  if (first.kind != AttributeArgument::Kind::Positional ||
      first.value.kind != AttributeValue::Kind::Call) {
    return nullptr;
  }
  return &first.value;
}

// Returns the message when the call does not fit the field type, and nothing when it does. An
// unknown call name fails whatever the type. Example: uuid() on an Integer field gives "uuid()
// defaults are only supported for String fields".
std::optional<std::string_view> default_call_failure(std::string_view call, std::string_view type) {
  if (call == "autoincrement") {
    if (type != "Integer") return "autoincrement() defaults are only supported for Integer fields";
  } else if (call == "snowflake") {
    if (type != "Integer") return "snowflake() defaults are only supported for Integer fields";
  } else if (call == "uuid") {
    if (type != "String") return "uuid() defaults are only supported for String fields";
  } else if (call == "now") {
    if (type != "DateTime" && type != "Date") {
      return "now() defaults are only supported for DateTime or Date fields";
    }
  } else {
    return "unsupported @default() function. Supported: autoincrement(), uuid(), snowflake(), "
           "now()";
  }
  return std::nullopt;
}

// Assumes schema.fields(position) lines up index by index with model->fields. It stops at the
// first failing default, and the stored status then makes every later model return at once.
// kFailingDefault is taken to mean the field has a @default whose call fails, so the attribute,
// the call and the message are used without checks.
void DefaultRules::check_model(const SchemaItems& schema, std::size_t position) {
  // The calls were judged with the other field facts (see SchemaItems); the tree is read again
  // only for the field an error stands at.
  if (!status_) return;
  const ModelBlock* model = schema.models()[position];
  const std::span<const FieldInfo> infos = schema.fields(position);
  for (std::size_t at = 0; at < infos.size(); ++at) {
    if (!(infos[at].traits & (kFailingDefault | kSnowflakeDefault))) continue;
    const ModelField& field = model->fields[at];
    if (infos[at].traits & kSnowflakeDefault) {
      // A field flagged both ways counts as a snowflake field and is not reported as failing. The
      // last one seen is where finish reports.
      last_snowflake_field_ = &field;
      continue;
    }
    const Attribute* attribute = first_attribute_named(field, "default");
    status_ = new_schema_error(
        *default_call_failure(default_call(*attribute)->text, field.field_type), attribute->span);
    return;
  }
}

// A failure recorded by check_model is returned first. Every settings source of every config block
// must declare snowflake_node_id. The first source lacking it is named in the error, which is
// placed at the last snowflake() field.
Status DefaultRules::finish(const SchemaItems& schema) const {
  if (!status_) return status_;
  if (last_snowflake_field_ == nullptr) return ok_status();
  const Attribute* last_snowflake = first_attribute_named(*last_snowflake_field_, "default");

  // Every configuration that can run the schema must say where the generator's node id is.
  bool any_source = false;
  for (const ConfigBlock* config : schema.config_blocks()) {
    for (const SettingsSource& source : settings_sources_of_config(*config)) {
      any_source = true;
      if (!declares_snowflake_node_id(source)) {
        return schema_error_from_message(
            "snowflake() requires " + source.prefix + ".snowflake_node_id = env(\"...\")",
            last_snowflake->span);
      }
    }
  }
  // A config block always yields at least one source, so this is reached only when the schema has
  // no config block at all.
  if (!any_source) {
    return new_schema_error("snowflake() requires config.snowflake_node_id = env(\"...\")",
                            last_snowflake->span);
  }
  return ok_status();
}

// Models are visited in order, and finish runs once after all of them, so its error follows any
// default failure found.
Status check_default_functions(const SchemaItems& schema) {
  DefaultRules rules;
  for (std::size_t position = 0; position < schema.models().size(); ++position) {
    rules.check_model(schema, position);
  }
  return rules.finish(schema);
}

}  // namespace korvel::checker
