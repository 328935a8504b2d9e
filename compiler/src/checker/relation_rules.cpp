// The relation rules: where @relation may stand and what it may say, then the pairing of every
// relation field with its one opposite field and the rules of each kind of pair.
//
// Pairing looks candidates up in a per-model index keyed by (field type, relation name), and
// key checks go through per-model field and unique-list maps, so the whole check is linear in
// the number of models, fields and attributes however the models point at each other.
#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "field_lookup.hpp"
#include "rules.hpp"

namespace korvel::checker {
namespace {

// What a field's first @relation says, once its arguments have passed their checks.
struct RelationSpec {
  // (`onDelete` or `onUpdate`, action), onDelete first.
  std::vector<std::pair<std::string_view, std::string_view>> actions;
  std::optional<std::string_view> name;
  std::optional<std::vector<std::string_view>> fields;
  std::optional<std::vector<std::string_view>> references;
  bool has_map = false;

  // Whether it says anything that only the foreign-key side may say.
  bool has_map_or_action() const { return has_map || !actions.empty(); }
  std::span<const std::string_view> field_names() const {
    return fields ? std::span<const std::string_view>(*fields)
                  : std::span<const std::string_view>();
  }
  std::span<const std::string_view> reference_names() const {
    return references ? std::span<const std::string_view>(*references)
                      : std::span<const std::string_view>();
  }
};

// "`Model.field`"
std::string field_name(std::string_view model, std::string_view field) {
  return cat({"`", model, ".", field, "`"});
}

bool is_referential_action(std::string_view text) {
  return text == "Cascade" || text == "Restrict" || text == "NoAction" || text == "SetNull" ||
         text == "SetDefault";
}

// --- arguments of @relation ---

Result<std::string_view> check_relation_text_argument(const AttributeValue& value,
                                                      std::string_view label,
                                                      const ModelBlock& model,
                                                      const ModelField& field) {
  if (value.kind != AttributeValue::Kind::String && value.kind != AttributeValue::Kind::Bare) {
    return schema_error_from_message(
        cat({label, " on ", field_name(model.name, field.name), " must be a string or identifier"}),
        field.span);
  }
  if (is_blank(value.text)) {
    return schema_error_from_message(
        cat({label, " on ", field_name(model.name, field.name), " cannot be empty"}), field.span);
  }
  return std::string_view(value.text);
}

Result<std::vector<std::string_view>> check_relation_field_list(const AttributeValue& value,
                                                                std::string_view label,
                                                                const ModelBlock& model,
                                                                const ModelField& field) {
  auto fail = [&](std::string_view tail) {
    return schema_error_from_message(
        cat({"@relation(", label, ": ...) on ", field_name(model.name, field.name), " ", tail}),
        field.span);
  };
  if (value.kind != AttributeValue::Kind::Array) {
    return fail("must be a non-empty array of field identifiers");
  }
  if (value.array.empty()) return fail("cannot be empty");
  std::vector<std::string_view> names;
  names.reserve(value.array.size());
  std::unordered_set<std::string_view> seen;
  seen.reserve(value.array.size());
  for (const AttributeValue& element : value.array) {
    if (element.kind != AttributeValue::Kind::Bare) return fail("only accepts field identifiers");
    if (!seen.insert(element.text).second) {
      return fail(cat({"contains duplicate field `", element.text, "`"}));
    }
    names.push_back(element.text);
  }
  return names;
}

// The named arguments that @relation knows, in the order their slots are kept.
constexpr std::array<std::string_view, 6> kRelationArguments = {"name", "fields",   "references",
                                                                "map",  "onDelete", "onUpdate"};
enum RelationArgument : std::size_t { kName, kFields, kReferences, kMap, kOnDelete, kOnUpdate };

Result<RelationSpec> check_relation_arguments(const ModelBlock& model, const ModelField& field) {
  RelationSpec spec;
  const Attribute* relation = first_attribute(field, "relation");
  if (relation == nullptr) return spec;
  auto name = [&] { return field_name(model.name, field.name); };
  auto fail = [&](std::string message) {
    return schema_error_from_message(std::move(message), relation->span);
  };

  std::array<const AttributeValue*, kRelationArguments.size()> named{};
  bool has_positional = false;
  std::string_view positional_name;
  for (const AttributeArgument& argument : relation->arguments) {
    if (argument.kind == AttributeArgument::Kind::Named) {
      std::size_t slot = 0;
      while (slot < kRelationArguments.size() && kRelationArguments[slot] != argument.name) ++slot;
      if (slot == kRelationArguments.size()) {
        return fail(cat({"Unknown @relation argument `", argument.name, "` on ", name()}));
      }
      if (named[slot] != nullptr) {
        return fail(cat({"Duplicate @relation argument `", argument.name, "` on ", name()}));
      }
      named[slot] = &argument.value;
      continue;
    }
    if (has_positional)
      return fail(cat({"Relation ", name(), " accepts at most one positional name"}));
    Result<std::string_view> text =
        check_relation_text_argument(argument.value, "relation name", model, field);
    if (!text) return std::move(text).error();
    has_positional = true;
    positional_name = *text;
  }

  if (named[kName] != nullptr) {
    Result<std::string_view> text =
        check_relation_text_argument(*named[kName], "relation name", model, field);
    if (!text) return std::move(text).error();
    if (has_positional) {
      return fail(
          cat({"Relation ", name(), " declares its name both positionally and with `name:`"}));
    }
    spec.name = *text;
  } else if (has_positional) {
    spec.name = positional_name;
  }

  for (RelationArgument slot : {kFields, kReferences}) {
    if (named[slot] == nullptr) continue;
    Result<std::vector<std::string_view>> names =
        check_relation_field_list(*named[slot], kRelationArguments[slot], model, field);
    if (!names) return std::move(names).error();
    (slot == kFields ? spec.fields : spec.references) = std::move(*names);
  }
  if (spec.fields.has_value() != spec.references.has_value()) {
    return fail(cat({"Relation ", name(), " must declare `fields` and `references` together"}));
  }
  if (spec.fields && spec.fields->size() != spec.references->size()) {
    return fail(cat({"Relation ", name(), " must have the same number of fields and references"}));
  }

  if (named[kMap] != nullptr) {
    Result<std::string_view> text =
        check_relation_text_argument(*named[kMap], "constraint map", model, field);
    if (!text) return std::move(text).error();
    spec.has_map = true;
  }

  for (RelationArgument slot : {kOnDelete, kOnUpdate}) {
    if (named[slot] == nullptr) continue;
    const std::string_view label = kRelationArguments[slot];
    Result<std::string_view> text = check_relation_text_argument(*named[slot], label, model, field);
    if (!text) return std::move(text).error();
    if (!is_referential_action(*text)) {
      return fail(cat({label, " on ", name(),
                       " must be one of: Cascade, Restrict, NoAction, SetNull, SetDefault"}));
    }
    spec.actions.emplace_back(label, *text);
  }
  return spec;
}

// The relation name by which a field is matched as someone's opposite: its first @relation's
// `name:` when that is a string or bare word, else its first such positional argument.
std::optional<std::string_view> opposite_relation_name(const ModelField& field) {
  const Attribute* relation = first_attribute(field, "relation");
  if (relation == nullptr) return std::nullopt;
  auto is_text = [](const AttributeValue& value) {
    return value.kind == AttributeValue::Kind::String || value.kind == AttributeValue::Kind::Bare;
  };
  if (const AttributeValue* name = named_argument_value(*relation, "name");
      name && is_text(*name)) {
    return std::string_view(name->text);
  }
  for (const AttributeArgument& argument : relation->arguments) {
    if (argument.kind == AttributeArgument::Kind::Positional && is_text(argument.value)) {
      return std::string_view(argument.value.text);
    }
  }
  return std::nullopt;
}

// --- per-model facts for pairing and key checks ---

struct OppositeKey {
  std::string_view type;
  std::optional<std::string_view> relation_name;
  bool operator==(const OppositeKey&) const = default;
};

struct OppositeKeyHash {
  std::size_t operator()(const OppositeKey& key) const {
    std::size_t hash = std::hash<std::string_view>{}(key.type);
    std::size_t name =
        key.relation_name ? std::hash<std::string_view>{}(*key.relation_name) : 0x9e37;
    return hash ^ (name + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2));
  }
};

// Joins a list of field names into one key; bare words never hold a NUL.
std::string list_key(std::span<const std::string_view> names) {
  return join(names, std::string_view("\0", 1));
}

// The attributes of a field that the relation rules ask about, read once.
struct FieldFlags {
  bool unique = false;
  bool id = false;
  bool has_default = false;
};

class ModelFacts {
 public:
  ModelFacts(const SchemaItems& schema, const ModelBlock& model) : model_(model), fields_(model) {
    flags_.resize(model.fields.size());
    specs_.resize(model.fields.size());
    for (std::size_t position = 0; position < model.fields.size(); ++position) {
      const ModelField& field = model.fields[position];
      if (schema.model_exists(field.field_type)) {
        opposites_[OppositeKey{field.field_type, opposite_relation_name(field)}].push_back(
            position);
        specs_[position].emplace(check_relation_arguments(model, field));
      }
      FieldFlags& flags = flags_[position];
      for (const Attribute& attribute : field.attributes) {
        flags.unique |= attribute.name == "unique";
        flags.id |= attribute.name == "id";
        flags.has_default |= attribute.name == "default";
      }
      if (flags.id) {
        ++id_field_count_;
        if (id_field_ == nullptr) id_field_ = &field;
      }
    }
    for (const Attribute& attribute : model.attributes) {
      if (attribute.name != "uniques" && attribute.name != "ids") continue;
      if (std::optional<std::vector<std::string_view>> names = bare_word_list(attribute)) {
        unique_lists_.insert(list_key(*names));
      }
    }
  }

  const ModelBlock& model() const { return model_; }
  const ModelField* find_field(std::string_view name) const { return fields_.find(name); }
  // The flags of one of this model's fields.
  const FieldFlags& flags(const ModelField& field) const { return flags_[position_of(field)]; }
  // What the @relation of one of this model's relation fields says; read once per check.
  const Result<RelationSpec>& spec(const ModelField& field) const {
    return *specs_[position_of(field)];
  }

  // Positions of the fields of this model typed `type` whose relation name is `relation_name`.
  std::span<const std::size_t> fields_pointing_to(
      std::string_view type, std::optional<std::string_view> relation_name) const {
    auto found = opposites_.find(OppositeKey{type, relation_name});
    if (found == opposites_.end()) return {};
    return found->second;
  }

  // A list of field names is a unique key when it is empty, when each field is @unique or @id
  // on its own, or when a @@uniques or @@ids lists exactly these names in this order.
  bool is_unique_key(std::span<const std::string_view> names) const {
    bool each_unique = true;
    for (std::string_view name : names) {
      const ModelField* field = fields_.find(name);
      if (field == nullptr || !(flags(*field).unique || flags(*field).id)) {
        each_unique = false;
        break;
      }
    }
    return each_unique || unique_lists_.contains(list_key(names));
  }

  // Exactly one field carries @id, and it is a required scalar or enum field.
  bool has_single_scalar_id(const SchemaItems& schema) const {
    return id_field_count_ == 1 && !id_field_->list && !id_field_->optional &&
           !schema.model_exists(id_field_->field_type);
  }

 private:
  const ModelBlock& model_;
  FieldLookup fields_;
  std::size_t position_of(const ModelField& field) const {
    return static_cast<std::size_t>(&field - model_.fields.data());
  }

  std::vector<FieldFlags> flags_;                           // by field position
  std::vector<std::optional<Result<RelationSpec>>> specs_;  // by position, relation fields only
  std::unordered_map<OppositeKey, std::vector<std::size_t>, OppositeKeyHash> opposites_;
  std::unordered_set<std::string> unique_lists_;
  std::size_t id_field_count_ = 0;
  const ModelField* id_field_ = nullptr;
};

// One side of a relation: a relation field, its model and what its @relation says.
struct Side {
  const ModelFacts& facts;
  const ModelField& field;
  const RelationSpec& spec;

  const std::string& model_name() const { return facts.model().name; }
  std::string name() const { return field_name(model_name(), field.name); }
};

class RelationPairing {
 public:
  explicit RelationPairing(const SchemaItems& schema) : schema_(schema) {
    facts_.reserve(schema.models().size());
    for (const ModelBlock* model : schema.models()) facts_.try_emplace(model, schema, *model);
  }

  const ModelFacts& facts_of(const ModelBlock& model) const { return facts_.at(&model); }

  Status check_field(const ModelFacts& source, std::size_t position);

 private:
  std::vector<const ModelField*> find_opposite_relation_fields(
      const ModelFacts& source, std::size_t position, std::optional<std::string_view> relation_name,
      const ModelFacts& target) const;
  Status check_many_to_many(const Side& from, const Side& to) const;
  Status check_one_to_one(const Side& from, const Side& to) const;
  Status check_relation_sides(const Side& list, const Side& single) const;
  Status check_referential_actions(const Side& owner, const ModelFacts& target) const;
  Result<std::vector<const ModelField*>> check_relation_keys(const Side& owner,
                                                             const ModelFacts& target,
                                                             bool unique) const;
  Status check_implicit_many_to_many(const ModelFacts& model) const;

  const SchemaItems& schema_;
  std::unordered_map<const ModelBlock*, ModelFacts> facts_;
};

SchemaError does_not_own_foreign_key(const Side& side) {
  return schema_error_from_message(
      cat({"Relation ", side.name(),
           " does not own a foreign key, so map/onDelete/onUpdate must be declared on the "
           "singular side with fields/references"}),
      side.field.span);
}

std::vector<const ModelField*> RelationPairing::find_opposite_relation_fields(
    const ModelFacts& source, std::size_t position, std::optional<std::string_view> relation_name,
    const ModelFacts& target) const {
  std::vector<const ModelField*> candidates;
  for (std::size_t candidate : target.fields_pointing_to(source.model().name, relation_name)) {
    // A field is never its own opposite.
    if (&target == &source && candidate == position) continue;
    candidates.push_back(&target.model().fields[candidate]);
  }
  return candidates;
}

Status RelationPairing::check_field(const ModelFacts& source, std::size_t position) {
  const ModelBlock& model = source.model();
  const ModelField& field = model.fields[position];
  const ModelBlock* target_model = schema_.find_model(field.field_type);
  if (target_model == nullptr) return ok_status();
  const ModelFacts& target = facts_of(*target_model);
  const std::string& target_name = target_model->name;

  const Result<RelationSpec>& spec = source.spec(field);
  if (!spec) return spec.error();
  auto name = [&] { return field_name(model.name, field.name); };

  const std::vector<const ModelField*> candidates =
      find_opposite_relation_fields(source, position, spec->name, target);
  if (candidates.empty()) {
    const std::string suffix =
        spec->name ? cat({" using @relation(name: \"", *spec->name, "\")"}) : std::string();
    return schema_error_from_message(
        cat({"Relation field ", name(), " targets model `", target_name, "`", suffix, ", but `",
             target_name, "` has no compatible opposite relation field pointing back to `",
             model.name, "`"}),
        field.span);
  }
  if (candidates.size() > 1) {
    return schema_error_from_message(
        cat({"Ambiguous relation field ", name(), ": model `", target_name,
             "` has multiple possible opposite fields pointing back to `", model.name,
             "`; add matching @relation(name: \"...\") attributes to both sides"}),
        field.span);
  }

  const ModelField& opposite = *candidates.front();
  const Result<RelationSpec>& opposite_spec = target.spec(opposite);
  if (!opposite_spec) return opposite_spec.error();

  if (target_model == &model && !spec->name) {
    return schema_error_from_message(
        cat({"Self relation ", name(),
             " must declare the same non-empty @relation(name: \"...\") on both sides"}),
        field.span);
  }
  const Side from{source, field, *spec};
  const Side to{target, opposite, *opposite_spec};
  if (field.list && opposite.list) return check_many_to_many(from, to);
  if (field.list) return check_relation_sides(from, to);
  if (opposite.list) return check_relation_sides(to, from);
  return check_one_to_one(from, to);
}

Status RelationPairing::check_many_to_many(const Side& from, const Side& to) const {
  if (from.spec.fields || to.spec.fields) {
    return schema_error_from_message(
        cat({"Many-to-many relation ", from.name(), " <-> ", to.name(),
             " cannot declare fields/references; implicit join relations require two unmapped "
             "list fields"}),
        from.field.span);
  }
  if (from.spec.has_map_or_action()) return does_not_own_foreign_key(from);
  if (to.spec.has_map_or_action()) return does_not_own_foreign_key(to);
  if (Status status = check_implicit_many_to_many(from.facts); !status) return status;
  if (&to.facts != &from.facts) return check_implicit_many_to_many(to.facts);
  return ok_status();
}

Status RelationPairing::check_one_to_one(const Side& from, const Side& to) const {
  if (!from.spec.fields && !to.spec.fields) {
    return schema_error_from_message(
        cat({"One-to-one relation ", from.name(), " <-> ", to.name(),
             " requires fields/references on exactly one FK-owning side"}),
        from.field.span);
  }
  if (from.spec.fields && to.spec.fields) {
    return schema_error_from_message(
        cat({"One-to-one relation ", from.name(), " <-> ", to.name(),
             " declares fields/references on both sides; only one side may own the foreign key"}),
        from.field.span);
  }
  const Side& owner = from.spec.fields ? from : to;
  const Side& inverse = from.spec.fields ? to : from;
  if (Status status = check_referential_actions(owner, inverse.facts); !status) return status;
  if (inverse.spec.has_map_or_action()) return does_not_own_foreign_key(inverse);
  if (owner.facts.flags(owner.field).unique) {
    if (owner.spec.field_names().size() <= 1) return ok_status();
    return schema_error_from_message(
        cat({"Composite one-to-one relation ", owner.name(),
             " cannot place @unique on the relation field; declare @@uniques([...]) for the "
             "complete local foreign-key tuple"}),
        owner.field.span);
  }
  if (!owner.facts.is_unique_key(owner.spec.field_names())) {
    return schema_error_from_message(
        cat({"One-to-one relation ", owner.name(),
             " requires @unique on the relation field or its local foreign-key field"}),
        owner.field.span);
  }
  return ok_status();
}

Status RelationPairing::check_relation_sides(const Side& list, const Side& single) const {
  if (!single.spec.fields) {
    return schema_error_from_message(
        cat({"One-to-many relation ", list.name(), " <-> ", single.name(),
             " requires fields/references on the singular FK-owning side ", single.name()}),
        single.field.span);
  }
  if (Status status = check_referential_actions(single, list.facts); !status) return status;
  if (single.facts.flags(single.field).unique ||
      single.facts.is_unique_key(single.spec.field_names())) {
    return schema_error_from_message(
        cat({"Relation ", single.name(), " is unique, so its opposite ", list.name(),
             " must be singular instead of a list"}),
        single.field.span);
  }
  if (list.spec.has_map_or_action()) return does_not_own_foreign_key(list);
  if (list.spec.fields) {
    const bool mirrored =
        std::ranges::equal(list.spec.field_names(), single.spec.reference_names()) &&
        std::ranges::equal(list.spec.reference_names(), single.spec.field_names());
    if (!mirrored) {
      return schema_error_from_message(
          cat({"List relation ", list.name(), " must mirror the owning side: expected fields: [",
               join(single.spec.reference_names(), ", "), "], references: [",
               join(single.spec.field_names(), ", "), "]"}),
          list.field.span);
    }
    Result<std::vector<const ModelField*>> keys = check_relation_keys(list, single.facts, false);
    if (!keys) return std::move(keys).error();
  }
  return ok_status();
}

Status RelationPairing::check_referential_actions(const Side& owner,
                                                  const ModelFacts& target) const {
  Result<std::vector<const ModelField*>> keys = check_relation_keys(owner, target, true);
  if (!keys) return std::move(keys).error();
  for (const auto& [argument, action] : owner.spec.actions) {
    if (action == "SetNull") {
      for (const ModelField* key : *keys) {
        if (key->optional) continue;
        return schema_error_from_message(
            cat({argument, ": SetNull on relation ", owner.name(),
                 " requires every local foreign-key field to be optional"}),
            owner.field.span);
      }
    } else if (action == "SetDefault") {
      for (const ModelField* key : *keys) {
        if (owner.facts.flags(*key).has_default) continue;
        return schema_error_from_message(
            cat({argument, ": SetDefault on ", owner.name(),
                 " requires every local foreign-key field to define @default(...)"}),
            owner.field.span);
      }
    }
  }
  return ok_status();
}

Result<std::vector<const ModelField*>> RelationPairing::check_relation_keys(
    const Side& owner, const ModelFacts& target, bool unique) const {
  const std::span<const std::string_view> fields = owner.spec.field_names();
  const std::span<const std::string_view> references = owner.spec.reference_names();
  const std::string& model_name = owner.model_name();
  const std::string& target_name = target.model().name;
  auto fail = [&](std::string message, const Span& span) {
    return schema_error_from_message(std::move(message), span);
  };
  if (fields.size() != references.size()) {
    return fail(cat({"Relation ", owner.name(), " must have the same number of fields (",
                     std::to_string(fields.size()), ") and references (",
                     std::to_string(references.size()), ")"}),
                owner.field.span);
  }
  std::vector<const ModelField*> keys;
  keys.reserve(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const ModelField* local = owner.facts.find_field(fields[i]);
    if (local == nullptr) {
      return fail(cat({"Relation ", owner.name(), " refers to missing local field ",
                       field_name(model_name, fields[i])}),
                  owner.field.span);
    }
    const ModelField* referenced = target.find_field(references[i]);
    if (referenced == nullptr) {
      return fail(cat({"Relation ", owner.name(), " refers to missing target field ",
                       field_name(target_name, references[i])}),
                  owner.field.span);
    }
    if (local->list || schema_.model_exists(local->field_type)) {
      return fail(cat({"Relation key ", field_name(model_name, local->name),
                       " must be a scalar or enum field, not a relation/list field"}),
                  local->span);
    }
    if (referenced->list || schema_.model_exists(referenced->field_type)) {
      return fail(cat({"Referenced key ", field_name(target_name, referenced->name),
                       " must be a scalar or enum field, not a relation/list field"}),
                  referenced->span);
    }
    if (local->field_type != referenced->field_type) {
      return fail(
          cat({"Relation ", owner.name(), " has incompatible key types: ",
               field_name(model_name, local->name), " is `", local->field_type, "`, but ",
               field_name(target_name, referenced->name), " is `", referenced->field_type, "`"}),
          owner.field.span);
    }
    keys.push_back(local);
  }
  if (unique && !target.is_unique_key(references)) {
    return fail(
        cat({"Relation ", owner.name(), " references `", target_name, ".[", join(references, ", "),
             "]`, which must declare @id or @unique, or match @@ids([...]) or "
             "@@uniques([...])"}),
        owner.field.span);
  }
  return keys;
}

Status RelationPairing::check_implicit_many_to_many(const ModelFacts& model) const {
  if (model.has_single_scalar_id(schema_)) return ok_status();
  return schema_error_from_message(
      cat({"Implicit many-to-many relations require model `", model.model().name,
           "` to have exactly one scalar @id field"}),
      model.model().span);
}

}  // namespace

Status check_relation_attributes(const SchemaItems& schema) {
  for (const ModelBlock* model : schema.models()) {
    for (const ModelField& field : model->fields) {
      const Attribute* relation = nullptr;
      bool repeated = false;
      for (const Attribute& attribute : field.attributes) {
        if (attribute.name != "relation") continue;
        repeated = relation != nullptr;
        if (repeated) break;
        relation = &attribute;
      }
      auto name = [&] { return field_name(model->name, field.name); };
      if (repeated) {
        return schema_error_from_message(
            cat({"Relation field ", name(), " declares @relation more than once"}), field.span);
      }
      const bool is_relation = schema.model_exists(field.field_type);
      if (is_relation && !field.list && !field.optional) {
        return schema_error_from_message(
            cat({"Singular relation ", name(), " must be optional; use `", field.field_type,
                 "?` because relation fields are unloaded by default"}),
            field.span);
      }
      if (relation == nullptr) continue;
      if (!is_relation) {
        return schema_error_from_message(
            cat({"Field ", name(), " uses @relation, but `", field.field_type, "` is not a model"}),
            field.span);
      }
      Result<RelationSpec> spec = check_relation_arguments(*model, field);
      if (!spec) return std::move(spec).error();
    }
  }
  return ok_status();
}

Status check_relation_pairs(const SchemaItems& schema) {
  RelationPairing pairing(schema);
  for (const ModelBlock* model : schema.models()) {
    const ModelFacts& facts = pairing.facts_of(*model);
    for (std::size_t position = 0; position < model->fields.size(); ++position) {
      if (Status status = pairing.check_field(facts, position); !status) return status;
    }
  }
  return ok_status();
}

}  // namespace korvel::checker
