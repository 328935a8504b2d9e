// The primary key rule: every model declares exactly one key, by one @id on a required scalar
// or enum field or by one @@ids list.
#include <cstdint>
#include <string>

#include "field_lookup.hpp"
#include "rules.hpp"

namespace korvel::checker {

Status check_primary_key(const SchemaItems& schema, std::size_t position) {
  // Counted from the field facts; the model itself is read only for its block attributes and
  // to word an error.
  std::size_t first_id = SIZE_MAX;
  std::size_t keys = 0;
  const std::span<const FieldInfo> infos = schema.fields(position);
  for (std::size_t at = 0; at < infos.size(); ++at) {
    if (!(infos[at].attributes & kIdAttribute)) continue;
    if (first_id == SIZE_MAX) first_id = at;
    ++keys;
  }
  const ModelBlock* model = schema.models()[position];
  if (schema.model_traits(position) & kHasBlockAttributes) {
    for (const Attribute& attribute : model->attributes) keys += attribute.name == "ids";
  }
  if (keys == 0) {
    return schema_error_from_message(
        cat({"Model `", model->name,
             "` must declare exactly one primary key using @id or @@ids([...])"}),
        model->span);
  }
  if (keys > 1) {
    return schema_error_from_message(cat({"Model `", model->name,
                                          "` declares multiple primary keys; use exactly one @id "
                                          "or one @@ids([...])"}),
                                     model->span);
  }
  // A composite key's list is checked with the block attributes.
  if (first_id == SIZE_MAX) return ok_status();
  const FieldInfo& id = infos[first_id];
  if ((id.traits & (kOptionalField | kListField)) || id.model != SchemaItems::kNone) {
    const ModelField& field = model->fields[first_id];
    return schema_error_from_message(cat({"Primary key `", model->name, ".", field.name,
                                          "` must be a required scalar or enum field"}),
                                     field.span);
  }
  return ok_status();
}

Status check_primary_keys(const SchemaItems& schema) {
  for (std::size_t position = 0; position < schema.models().size(); ++position) {
    if (Status status = check_primary_key(schema, position); !status) return status;
  }
  return ok_status();
}

}  // namespace korvel::checker
