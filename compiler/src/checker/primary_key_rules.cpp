// The primary key rule: every model declares exactly one key, by one @id on a required scalar
// or enum field or by one @@ids list.
#include <string>

#include "rules.hpp"

namespace korvel::checker {

Status check_primary_keys(const SchemaItems& schema) {
  for (std::size_t position = 0; position < schema.models().size(); ++position) {
    const ModelBlock* model = schema.models()[position];
    // Counted in place: a list of the key fields would be one allocation per model.
    const ModelField* first_id = nullptr;
    std::size_t keys = 0;
    const std::span<const FieldInfo> infos = schema.fields(position);
    for (std::size_t at = 0; at < infos.size(); ++at) {
      if (!(infos[at].attributes & kIdAttribute)) continue;
      if (first_id == nullptr) first_id = &model->fields[at];
      ++keys;
    }
    for (const Attribute& attribute : model->attributes) keys += attribute.name == "ids";
    if (keys == 0) {
      return schema_error_from_message(
          "Model `" + model->name +
              "` must declare exactly one primary key using @id or @@ids([...])",
          model->span);
    }
    if (keys > 1) {
      return schema_error_from_message("Model `" + model->name +
                                           "` declares multiple primary keys; use exactly one @id "
                                           "or one @@ids([...])",
                                       model->span);
    }
    if (first_id == nullptr)
      continue;  // the composite key's list is checked with the block attributes
    const ModelField& field = *first_id;
    if (field.optional || field.list || schema.is_relation(position, field)) {
      return schema_error_from_message("Primary key `" + model->name + "." + field.name +
                                           "` must be a required scalar or enum field",
                                       field.span);
    }
  }
  return ok_status();
}

}  // namespace korvel::checker
