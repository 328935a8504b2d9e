#include <string>

#include "rules.hpp"

namespace korvel::checker {

Status check_primary_keys(const SchemaItems& schema) {
  for (const ModelBlock* model : schema.models()) {
    const std::vector<const ModelField*> fields = id_fields(*model);
    const std::size_t keys = fields.size() + model_attributes_named(*model, "ids").size();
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
    if (fields.empty()) continue;  // the composite key's list is checked with the block attributes
    const ModelField& field = *fields.front();
    if (field.optional || field.list || schema.model_exists(field.field_type)) {
      return schema_error_from_message("Primary key `" + model->name + "." + field.name +
                                           "` must be a required scalar or enum field",
                                       field.span);
    }
  }
  return ok_status();
}

}  // namespace korvel::checker
