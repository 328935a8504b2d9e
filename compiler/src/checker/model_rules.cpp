// The rules of one model at a time: its fields, its block attributes and its index attributes.
// Field types come resolved from SchemaItems; repeats are found by reading short lists in order
// (hashing long ones), and the fields that block lists name are marked by position in vectors
// reused from model to model, so each phase is linear in the number of models, fields and
// attributes and allocates little besides the rare long list.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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

Status check_field_type(const ModelBlock& model, const ModelField& field, const FieldInfo& info) {
  const std::string_view type = field.field_type;
  if (info.traits & kScalarOrEnumType) {
    if (!(info.traits & kListField)) return ok_status();
    return schema_error_from_message(
        cat({"Field ", field_name(model, field.name), " is a list of `", type,
             "`, but only model relation fields may be lists"}),
        field.span);
  }
  if (info.model != SchemaItems::kNone) {
    if ((info.traits & (kListField | kOptionalField)) != (kListField | kOptionalField)) {
      return ok_status();
    }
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

Status check_model_fields(const SchemaItems& schema, std::size_t position) {
  const ModelBlock& model = *schema.models()[position];
  if (model.fields.empty()) {
    return schema_error_from_message(
        cat({"Model `", model.name, "` must contain at least one field"}), model.span);
  }
  // The names and types were judged with the other field facts (see SchemaItems); the tree is
  // read again only for a field that breaks a rule.
  const std::span<const FieldInfo> infos = schema.fields(position);
  for (std::size_t at = 0; at < model.fields.size(); ++at) {
    const FieldInfo& info = infos[at];
    const ModelField& field = model.fields[at];
    if (info.traits & kReservedName) {
      return schema_error_from_message(
          cat({"Field ", field_name(model, field.name),
               " conflicts with a reserved Rust keyword; rename it (for example, use `_",
               field.name, "`)"}),
          field.span);
    }
    if (info.traits & kRepeatedName) {
      const ModelField* first = &model.fields.front();
      while (first->name != field.name) ++first;
      return repeated(cat({"Field ", field_name(model, field.name), " is declared more than once"}),
                      field.span, first->span);
    }
    if (Status status = check_field_type(model, field, info); !status) return status;
    if (info.repeated != 0) {
      if (Status status = check_repeated_field_attributes(model, field); !status) return status;
    }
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

// Whether two field-list attributes have the same name and list the same names in order.
bool same_field_list(const Attribute& a, const Attribute& b) {
  if (a.name != b.name) return false;
  const TreeList<AttributeValue>& first = a.arguments.front().value.array;
  const TreeList<AttributeValue>& second = b.arguments.front().value.array;
  return std::ranges::equal(first, second, {}, &AttributeValue::text, &AttributeValue::text);
}

// The name and list of a field-list attribute in one text; bare words hold no `:` or `,`.
std::string field_list_key(const Attribute& attribute) {
  std::string key = cat({attribute.name, ":"});
  const TreeList<AttributeValue>& listed = attribute.arguments.front().value.array;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (i > 0) key += ',';
    key.append(listed[i].text);
  }
  return key;
}

// What the field-list attributes of one model have declared so far.
struct FieldListsSeen {
  // The field-list attributes already checked, in order. A model has a few: a new list is
  // compared with each, and `keys` (name and list in one text) takes over for models with more.
  std::vector<const Attribute*> lists;
  std::unordered_set<std::string> keys;
  // By field position: whether the field has @fulltext or stands in a @@fulltexts list.
  std::vector<char> in_fulltext;
};

// One occurrence of @@ids, @@uniques, @@indexes or @@fulltexts.
Status check_field_list_attribute(const SchemaItems& schema, std::size_t position,
                                  const FieldLookup& fields, const Attribute& attribute,
                                  FieldListsSeen& seen) {
  const ModelBlock& model = *schema.models()[position];
  const std::string_view name = attribute.name;
  auto fail = [&](std::string_view tail) {
    return schema_error_from_message(cat({"@@", name, " on model `", model.name, "` ", tail}),
                                     attribute.span);
  };
  const TreeList<AttributeValue>* listed = bare_word_array(attribute);
  if (listed == nullptr) return fail("requires exactly one array of field identifiers");
  if (listed->empty()) return fail("cannot be empty");

  const std::optional<Repeat> repeat = first_repeat(
      listed->size(), [&](std::size_t at) -> std::string_view { return (*listed)[at].text; });
  const std::span<const FieldInfo> infos = schema.fields(position);
  for (std::size_t at = 0; at < listed->size(); ++at) {
    const std::string_view listed_name = (*listed)[at].text;
    if (repeat && repeat->at == at) {
      return fail(cat({"contains duplicate field `", listed_name, "`"}));
    }
    const std::size_t field_position = fields.position(listed_name);
    if (field_position == FieldLookup::kNoField) {
      return fail(cat({"refers to missing field `", listed_name, "`"}));
    }
    const ModelField& field = model.fields[field_position];
    if (field.list || infos[field_position].model != SchemaItems::kNone) {
      return fail(
          cat({"may only contain scalar or enum fields; `", listed_name, "` is a relation/list"}));
    }
    if (name == "fulltexts" && field.field_type != "String") {
      return schema_error_from_message(
          cat({"@@fulltexts on model `", model.name, "` may only contain String fields; `",
               listed_name, "` is `", field.field_type, "`"}),
          attribute.span);
    }
    if (name == "ids" && field.optional) {
      return schema_error_from_message(cat({"Composite primary key field ",
                                            field_name(model, listed_name), " must be required"}),
                                       attribute.span);
    }
  }

  bool declared_before = false;
  if (seen.lists.size() < kScanLimit) {
    for (const Attribute* earlier : seen.lists)
      declared_before |= same_field_list(*earlier, attribute);
  } else {
    if (seen.keys.empty()) {
      // The switch to keys: the lists so far get theirs first.
      for (const Attribute* earlier : seen.lists) seen.keys.insert(field_list_key(*earlier));
    }
    declared_before = !seen.keys.insert(field_list_key(attribute)).second;
  }
  if (declared_before) {
    return schema_error_from_message(cat({"Model `", model.name, "` declares @@", name, "([",
                                          join_texts(*listed, ", "), "]) more than once"}),
                                     attribute.span);
  }
  seen.lists.push_back(&attribute);

  if (name == "fulltexts") {
    for (const AttributeValue& value : *listed) {
      char& in_fulltext = seen.in_fulltext[fields.position(value.text)];
      if (in_fulltext) {
        return schema_error_from_message(cat({"Field ", field_name(model, value.text),
                                              " belongs to more than one full-text index"}),
                                         attribute.span);
      }
      in_fulltext = 1;
    }
  }
  return ok_status();
}

Status check_model_block_attributes(const SchemaItems& schema, std::size_t position,
                                    FieldListsSeen& seen) {
  const ModelBlock& model = *schema.models()[position];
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

  bool has_field_lists = false;
  for (const Attribute& attribute : model.attributes) {
    has_field_lists |= is_field_list_attribute(attribute.name);
  }
  if (!has_field_lists) return ok_status();

  const FieldLookup fields(model);
  seen.lists.clear();
  seen.keys.clear();
  seen.in_fulltext.assign(model.fields.size(), 0);
  const std::span<const FieldInfo> infos = schema.fields(position);
  for (std::size_t at = 0; at < model.fields.size(); ++at) {
    // By the first field of the name, as the lists name fields.
    if (infos[at].attributes & kFulltextAttribute) {
      seen.in_fulltext[fields.position(model.fields[at].name)] = 1;
    }
  }
  for (const Attribute& attribute : model.attributes) {
    if (!is_field_list_attribute(attribute.name)) continue;
    Status status = check_field_list_attribute(schema, position, fields, attribute, seen);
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

Status check_fulltext_attribute(const ModelBlock& model, const ModelField& field,
                                const Attribute& fulltext, bool block_indexed) {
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
  if (has_attribute(field, "index") || block_indexed) {
    return combined_index(model, field.name, field.span);
  }
  return ok_status();
}

// Each `map` name with the @index that used it first, across all models: an open-addressing
// table sized once from the count of @index attributes, instead of a node per name.
struct IndexNames {
  explicit IndexNames(std::size_t count) {
    names.reserve(count);
    spans.reserve(count);
  }
  NameTable names;                 // to a position in `spans`
  std::vector<const Span*> spans;  // of the first @index of each name
};

// `index_names` maps each `map` name to the @index that used it first, across all models.
Status check_index_attribute(const ModelBlock& model, const ModelField& field, bool is_relation,
                             const Attribute& index, IndexNames& index_names) {
  auto fail = [&](std::string message) {
    return schema_error_from_message(std::move(message), index.span);
  };
  // Worded only for an error.
  const auto name = [&] { return field_name(model, field.name); };
  if (field.list || is_relation) {
    return fail(cat(
        {"Field ", name(), " uses @index, but indexes must be declared on scalar or enum fields"}));
  }
  if (index.arguments.size() > 1) {
    return fail(cat({"@index on ", name(), " accepts only the optional `map` argument"}));
  }
  if (index.arguments.empty()) return ok_status();
  const AttributeArgument& argument = index.arguments.front();
  if (argument.kind == AttributeArgument::Kind::Positional) {
    return fail(cat({"@index on ", name(), " accepts only `map: \"index_name\"`"}));
  }
  if (argument.name != "map") {
    return fail(cat({"@index on ", name(), " does not support `", argument.name,
                     "`; use `map: \"index_name\"`"}));
  }
  const AttributeValue& value = argument.value;
  if (value.kind != AttributeValue::Kind::String && value.kind != AttributeValue::Kind::Bare) {
    return fail(cat({"@index map on ", name(), " must be a string or identifier"}));
  }
  if (is_blank(value.text)) return fail(cat({"@index map on ", name(), " cannot be empty"}));
  const auto next = static_cast<std::uint32_t>(index_names.spans.size());
  const std::uint32_t first = index_names.names.insert(value.text, next);
  if (first != next) {
    return repeated(cat({"Index name `", value.text, "` is declared more than once"}), index.span,
                    *index_names.spans[first]);
  }
  index_names.spans.push_back(&index.span);
  return ok_status();
}

// The fields that the model's @@indexes and @@fulltexts lists name, by field position.
enum BlockIndex : char { kInIndexes = 1, kInFulltexts = 2 };

Status check_model_index_attributes(const SchemaItems& schema, std::size_t position,
                                    IndexNames& index_names, std::vector<char>& block_index) {
  const ModelBlock& model = *schema.models()[position];
  // The block attributes have passed their rules: every list is an array of distinct names of
  // the model's fields, so the fields it names can be marked by position.
  block_index.assign(model.fields.size(), 0);
  bool has_fulltexts = false;
  std::optional<FieldLookup> fields;
  for (const Attribute& attribute : model.attributes) {
    const char mark = attribute.name == "indexes"     ? kInIndexes
                      : attribute.name == "fulltexts" ? kInFulltexts
                                                      : 0;
    if (mark == 0) continue;
    const TreeList<AttributeValue>* listed = bare_word_array(attribute);
    if (listed == nullptr) continue;
    if (!fields) fields.emplace(model);
    has_fulltexts |= mark == kInFulltexts;
    for (const AttributeValue& value : *listed) {
      const std::size_t at = fields->position(value.text);
      if (at != FieldLookup::kNoField) block_index[at] |= mark;
    }
  }
  // The first name of the @@indexes lists that a @@fulltexts list also holds.
  if (has_fulltexts) {
    for (const Attribute& attribute : model.attributes) {
      if (attribute.name != "indexes") continue;
      const TreeList<AttributeValue>* listed = bare_word_array(attribute);
      if (listed == nullptr) continue;
      for (const AttributeValue& value : *listed) {
        const std::size_t at = fields->position(value.text);
        if (at != FieldLookup::kNoField && (block_index[at] & kInFulltexts)) {
          return combined_index(model, value.text, model.span);
        }
      }
    }
  }

  const std::span<const FieldInfo> infos = schema.fields(position);
  for (std::size_t at = 0; at < model.fields.size(); ++at) {
    if (!(infos[at].attributes & (kIndexAttribute | kFulltextAttribute))) continue;
    const ModelField& field = model.fields[at];
    const Attribute* index = nullptr;
    const Attribute* fulltext = nullptr;
    for (const Attribute& attribute : field.attributes) {
      if (index == nullptr && attribute.name == "index") index = &attribute;
      if (fulltext == nullptr && attribute.name == "fulltext") fulltext = &attribute;
    }
    if (fulltext != nullptr) {
      Status status =
          check_fulltext_attribute(model, field, *fulltext, block_index[at] & kInIndexes);
      if (!status) return status;
    }
    if (index != nullptr && (block_index[at] & kInFulltexts)) {
      return combined_index(model, field.name, field.span);
    }
    if (index != nullptr) {
      const bool is_relation = infos[at].model != SchemaItems::kNone;
      Status status = check_index_attribute(model, field, is_relation, *index, index_names);
      if (!status) return status;
    }
  }
  return ok_status();
}

}  // namespace

Status check_fields_of_model(const SchemaItems& schema, std::size_t position) {
  // Only a model that breaks a rule needs reading (see SchemaItems).
  if (!(schema.model_traits(position) & kBreaksFieldRules)) return ok_status();
  return check_model_fields(schema, position);
}

Status check_models_and_fields(const SchemaItems& schema) {
  for (std::size_t position = 0; position < schema.models().size(); ++position) {
    if (Status status = check_fields_of_model(schema, position); !status) return status;
  }
  return ok_status();
}

struct AttributeRules::State {
  explicit State(std::size_t index_count) : index_names(index_count) {}
  FieldListsSeen seen;  // reused from model to model
  IndexNames index_names;
  std::vector<char> block_index;  // reused from model to model
  Status block_status = ok_status();
  Status index_status = ok_status();
};

AttributeRules::AttributeRules(std::size_t index_count)
    : state_(std::make_unique<State>(index_count)) {}
AttributeRules::~AttributeRules() = default;

void AttributeRules::check_model(const SchemaItems& schema, std::size_t position) {
  // The index rules of a model need only that model to have passed the block attribute rules
  // (and the index names of the models before it), so both run on a model while it is in the
  // caches. The first block attribute error still wins over any index error.
  State& state = *state_;
  if (!state.block_status) return;
  const std::uint8_t traits = schema.model_traits(position);
  if (traits & kHasBlockAttributes) {
    keep_error(state.block_status, check_model_block_attributes(schema, position, state.seen));
    if (!state.block_status) return;
  }
  if (state.index_status && (traits & (kHasBlockAttributes | kHasFieldIndexes))) {
    keep_error(state.index_status, check_model_index_attributes(schema, position, state.index_names,
                                                                state.block_index));
  }
}

bool AttributeRules::done() const {
  return !state_->block_status;
}

const Status& AttributeRules::status() const {
  return state_->block_status ? state_->index_status : state_->block_status;
}

Status check_block_and_index_attributes(const SchemaItems& schema) {
  AttributeRules rules(schema.index_attribute_count());
  for (std::size_t position = 0; position < schema.models().size() && !rules.done(); ++position) {
    rules.check_model(schema, position);
  }
  return rules.status();
}

}  // namespace korvel::checker
