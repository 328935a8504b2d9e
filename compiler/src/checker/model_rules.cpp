// The rules of one model at a time: its fields, its block attributes and its index attributes.
// Every lookup goes through hash maps built once per model (index names once per schema), so
// each phase is linear in the number of models, fields and attributes.
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "field_lookup.hpp"
#include "korvel/checker.hpp"
#include "rules.hpp"

namespace korvel::checker {
namespace {

constexpr std::string_view kFirstDeclaration = "first declaration is here";

// Field attributes that may be written at most once per field.
constexpr std::array<std::string_view, 6> kSingleFieldAttributes = {
    "id", "index", "unique", "default", "relation", "fulltext"};

// Block attributes whose only argument is a list of the model's fields.
bool is_field_list_attribute(std::string_view name) {
  return name == "ids" || name == "uniques" || name == "indexes" || name == "fulltexts";
}

bool is_known_block_attribute(std::string_view name) {
  return is_field_list_attribute(name) || name == "table_name";
}

// "`Model.field`"
std::string field_name(const ModelBlock& model, std::string_view field) {
  return cat({"`", model.name, ".", field, "`"});
}

SchemaError repeated(std::string message, const Span& span, const Span& first) {
  return with_note(schema_error_from_message(std::move(message), span), kFirstDeclaration, first);
}

// --- fields ---

Status check_field_type(const SchemaItems& schema, const ModelBlock& model,
                        const ModelField& field) {
  const std::string& type = field.field_type;
  if (is_builtin_scalar(type) || schema.enum_exists(type)) {
    if (!field.list) return ok_status();
    return schema_error_from_message(
        cat({"Field ", field_name(model, field.name), " is a list of `", type,
             "`, but only model relation fields may be lists"}),
        field.span);
  }
  if (schema.model_exists(type)) {
    if (!(field.list && field.optional)) return ok_status();
    return schema_error_from_message(cat({"Relation list ", field_name(model, field.name),
                                          " cannot be optional; remove `?` from the field type"}),
                                     field.span);
  }
  return schema_error_from_message(
      cat({"Field ", field_name(model, field.name), " uses unknown type `", type, "`"}),
      field.span);
}

Status check_repeated_field_attributes(const ModelBlock& model, const ModelField& field) {
  std::array<const Attribute*, kSingleFieldAttributes.size()> first{};
  for (const Attribute& attribute : field.attributes) {
    for (std::size_t i = 0; i < kSingleFieldAttributes.size(); ++i) {
      if (attribute.name != kSingleFieldAttributes[i]) continue;
      if (first[i] == nullptr) {
        first[i] = &attribute;
      } else {
        return repeated(cat({"Field ", field_name(model, field.name), " declares @", attribute.name,
                             " more than once"}),
                        attribute.span, first[i]->span);
      }
    }
  }
  return ok_status();
}

Status check_model_fields(const SchemaItems& schema, const ModelBlock& model) {
  if (model.fields.empty()) {
    return schema_error_from_message(
        cat({"Model `", model.name, "` must contain at least one field"}), model.span);
  }
  std::unordered_map<std::string_view, const Span*> first_field;
  first_field.reserve(model.fields.size());
  for (const ModelField& field : model.fields) {
    if (is_reserved_keyword(field.name)) {
      return schema_error_from_message(
          cat({"Field ", field_name(model, field.name),
               " conflicts with a reserved Rust keyword; rename it (for example, use `_",
               field.name, "`)"}),
          field.span);
    }
    auto [first, inserted] = first_field.try_emplace(field.name, &field.span);
    if (!inserted) {
      return repeated(cat({"Field ", field_name(model, field.name), " is declared more than once"}),
                      field.span, *first->second);
    }
    if (Status status = check_field_type(schema, model, field); !status) return status;
    if (Status status = check_repeated_field_attributes(model, field); !status) return status;
  }
  return ok_status();
}

// --- block attributes ---

Status check_table_name(const ModelBlock& model, const Attribute& attribute) {
  if (attribute.arguments.size() == 1) {
    const AttributeArgument& argument = attribute.arguments.front();
    if (argument.kind == AttributeArgument::Kind::Positional &&
        argument.value.kind == AttributeValue::Kind::String) {
      if (!is_blank(argument.value.text)) return ok_status();
      return schema_error_from_message(
          cat({"@@table_name on model `", model.name, "` cannot be empty"}), attribute.span);
    }
  }
  return schema_error_from_message(
      cat({"@@table_name on model `", model.name, "` requires exactly one non-empty string"}),
      attribute.span);
}

// One occurrence of @@ids, @@uniques, @@indexes or @@fulltexts. `list_keys` holds the lists
// seen so far in the model, `fulltext_fields` the fields already in a full-text index.
Status check_field_list_attribute(const SchemaItems& schema, const ModelBlock& model,
                                  const FieldLookup& fields, const Attribute& attribute,
                                  std::unordered_set<std::string>& list_keys,
                                  std::unordered_set<std::string_view>& fulltext_fields) {
  const std::string& name = attribute.name;
  auto fail = [&](std::string_view tail) {
    return schema_error_from_message(cat({"@@", name, " on model `", model.name, "` ", tail}),
                                     attribute.span);
  };
  const std::optional<std::vector<std::string_view>> listed = bare_word_list(attribute);
  if (!listed) return fail("requires exactly one array of field identifiers");
  if (listed->empty()) return fail("cannot be empty");

  std::unordered_set<std::string_view> in_this_list;
  in_this_list.reserve(listed->size());
  for (std::string_view listed_name : *listed) {
    if (!in_this_list.insert(listed_name).second) {
      return fail(cat({"contains duplicate field `", listed_name, "`"}));
    }
    const ModelField* field = fields.find(listed_name);
    if (field == nullptr) return fail(cat({"refers to missing field `", listed_name, "`"}));
    if (field->list || schema.model_exists(field->field_type)) {
      return fail(
          cat({"may only contain scalar or enum fields; `", listed_name, "` is a relation/list"}));
    }
    if (name == "fulltexts" && field->field_type != "String") {
      return schema_error_from_message(
          cat({"@@fulltexts on model `", model.name, "` may only contain String fields; `",
               listed_name, "` is `", field->field_type, "`"}),
          attribute.span);
    }
    if (name == "ids" && field->optional) {
      return schema_error_from_message(cat({"Composite primary key field ",
                                            field_name(model, listed_name), " must be required"}),
                                       attribute.span);
    }
  }

  std::string key = cat({name, ":"});
  for (std::size_t i = 0; i < listed->size(); ++i) {
    if (i > 0) key += ',';
    key.append((*listed)[i]);
  }
  if (!list_keys.insert(std::move(key)).second) {
    return schema_error_from_message(cat({"Model `", model.name, "` declares @@", name, "([",
                                          join(*listed, ", "), "]) more than once"}),
                                     attribute.span);
  }

  if (name == "fulltexts") {
    for (std::string_view listed_name : *listed) {
      if (!fulltext_fields.insert(listed_name).second) {
        return schema_error_from_message(cat({"Field ", field_name(model, listed_name),
                                              " belongs to more than one full-text index"}),
                                         attribute.span);
      }
    }
  }
  return ok_status();
}

Status check_model_block_attributes(const SchemaItems& schema, const ModelBlock& model) {
  const Attribute* first_ids = nullptr;
  const Attribute* second_ids = nullptr;
  const Attribute* first_table_name = nullptr;
  const Attribute* second_table_name = nullptr;
  for (const Attribute& attribute : model.attributes) {
    if (!is_known_block_attribute(attribute.name)) {
      return schema_error_from_message(
          cat({"Unknown model attribute `@@", attribute.name, "` on model `", model.name, "`"}),
          attribute.span);
    }
    auto note_occurrence = [&](const Attribute*& first, const Attribute*& second) {
      if (first == nullptr) {
        first = &attribute;
      } else if (second == nullptr) {
        second = &attribute;
      }
    };
    if (attribute.name == "ids") note_occurrence(first_ids, second_ids);
    if (attribute.name == "table_name") note_occurrence(first_table_name, second_table_name);
  }
  if (second_ids != nullptr) {
    return repeated(cat({"Model `", model.name,
                         "` declares @@ids more than once; exactly one primary key is allowed"}),
                    second_ids->span, first_ids->span);
  }
  if (second_table_name != nullptr) {
    return repeated(cat({"Model `", model.name, "` declares @@table_name more than once"}),
                    second_table_name->span, first_table_name->span);
  }
  if (first_table_name != nullptr) {
    if (Status status = check_table_name(model, *first_table_name); !status) return status;
  }

  const FieldLookup fields(model);
  std::unordered_set<std::string> list_keys;
  std::unordered_set<std::string_view> fulltext_fields;
  for (const ModelField& field : model.fields) {
    if (has_attribute(field, "fulltext")) fulltext_fields.insert(field.name);
  }
  for (const Attribute& attribute : model.attributes) {
    if (!is_field_list_attribute(attribute.name)) continue;
    Status status =
        check_field_list_attribute(schema, model, fields, attribute, list_keys, fulltext_fields);
    if (!status) return status;
  }
  return ok_status();
}

// --- index attributes ---

SchemaError combined_index(const ModelBlock& model, std::string_view field, const Span& span) {
  return schema_error_from_message(
      cat({"Field ", field_name(model, field),
           " cannot combine @index and @fulltext (including @@indexes/@@fulltexts) because both "
           "declare an index"}),
      span);
}

// The names listed by every block attribute of that name, in order.
std::vector<std::string_view> names_listed_by(const ModelBlock& model, std::string_view name) {
  std::vector<std::string_view> names;
  for (const Attribute& attribute : model.attributes) {
    if (attribute.name != name) continue;
    if (std::optional<std::vector<std::string_view>> listed = bare_word_list(attribute)) {
      names.insert(names.end(), listed->begin(), listed->end());
    }
  }
  return names;
}

Status check_fulltext_attribute(const ModelBlock& model, const ModelField& field,
                                const Attribute& fulltext,
                                const std::unordered_set<std::string_view>& block_indexed) {
  if (field.field_type != "String" || field.list) {
    return schema_error_from_message(
        cat({"Field ", field_name(model, field.name),
             " uses @fulltext, but full-text search is only supported on String fields"}),
        fulltext.span);
  }
  if (!fulltext.arguments.empty()) {
    return schema_error_from_message(
        cat({"@fulltext on ", field_name(model, field.name), " does not accept arguments"}),
        fulltext.span);
  }
  if (has_attribute(field, "index") || block_indexed.contains(field.name)) {
    return combined_index(model, field.name, field.span);
  }
  return ok_status();
}

// `index_names` maps each `map` name to the @index that used it first, across all models.
Status check_index_attribute(const SchemaItems& schema, const ModelBlock& model,
                             const ModelField& field, const Attribute& index,
                             std::unordered_map<std::string_view, const Span*>& index_names) {
  auto fail = [&](std::string message) {
    return schema_error_from_message(std::move(message), index.span);
  };
  const std::string name = field_name(model, field.name);
  if (field.list || schema.model_exists(field.field_type)) {
    return fail(cat(
        {"Field ", name, " uses @index, but indexes must be declared on scalar or enum fields"}));
  }
  if (index.arguments.size() > 1) {
    return fail(cat({"@index on ", name, " accepts only the optional `map` argument"}));
  }
  if (index.arguments.empty()) return ok_status();
  const AttributeArgument& argument = index.arguments.front();
  if (argument.kind == AttributeArgument::Kind::Positional) {
    return fail(cat({"@index on ", name, " accepts only `map: \"index_name\"`"}));
  }
  if (argument.name != "map") {
    return fail(cat({"@index on ", name, " does not support `", argument.name,
                     "`; use `map: \"index_name\"`"}));
  }
  const AttributeValue& value = argument.value;
  if (value.kind != AttributeValue::Kind::String && value.kind != AttributeValue::Kind::Bare) {
    return fail(cat({"@index map on ", name, " must be a string or identifier"}));
  }
  if (is_blank(value.text)) return fail(cat({"@index map on ", name, " cannot be empty"}));
  auto [first, inserted] = index_names.try_emplace(value.text, &index.span);
  if (!inserted) {
    return repeated(cat({"Index name `", value.text, "` is declared more than once"}), index.span,
                    *first->second);
  }
  return ok_status();
}

Status check_model_index_attributes(
    const SchemaItems& schema, const ModelBlock& model,
    std::unordered_map<std::string_view, const Span*>& index_names) {
  const std::vector<std::string_view> indexed_list = names_listed_by(model, "indexes");
  const std::vector<std::string_view> fulltext_list = names_listed_by(model, "fulltexts");
  const std::unordered_set<std::string_view> block_indexed(indexed_list.begin(),
                                                           indexed_list.end());
  const std::unordered_set<std::string_view> block_fulltext(fulltext_list.begin(),
                                                            fulltext_list.end());
  // The first name of the @@indexes lists that a @@fulltexts list also holds.
  for (std::string_view name : indexed_list) {
    if (block_fulltext.contains(name)) return combined_index(model, name, model.span);
  }

  for (const ModelField& field : model.fields) {
    const Attribute* index = first_attribute(field, "index");
    if (const Attribute* fulltext = first_attribute(field, "fulltext")) {
      Status status = check_fulltext_attribute(model, field, *fulltext, block_indexed);
      if (!status) return status;
    }
    if (index != nullptr && block_fulltext.contains(field.name)) {
      return combined_index(model, field.name, field.span);
    }
    if (index != nullptr) {
      Status status = check_index_attribute(schema, model, field, *index, index_names);
      if (!status) return status;
    }
  }
  return ok_status();
}

}  // namespace

Status check_models_and_fields(const SchemaItems& schema) {
  for (const ModelBlock* model : schema.models()) {
    if (Status status = check_model_fields(schema, *model); !status) return status;
  }
  return ok_status();
}

Status check_block_attributes(const SchemaItems& schema) {
  for (const ModelBlock* model : schema.models()) {
    if (Status status = check_model_block_attributes(schema, *model); !status) return status;
  }
  return ok_status();
}

Status check_index_attributes(const SchemaItems& schema) {
  std::unordered_map<std::string_view, const Span*> index_names;
  for (const ModelBlock* model : schema.models()) {
    Status status = check_model_index_attributes(schema, *model, index_names);
    if (!status) return status;
  }
  return ok_status();
}

}  // namespace korvel::checker
