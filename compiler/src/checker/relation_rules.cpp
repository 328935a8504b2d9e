// The relation rules: where @relation may stand and what it may say, then the pairing of every
// relation field with its one opposite field and the rules of each kind of pair.
//
// Pairing looks candidates up in one table of all relation fields sorted by (model, target
// model, relation name), and key checks go through per-model field lookups, so the whole check
// is close to linear in the number of models, fields and attributes however the models point
// at each other. What a @relation says is read once and kept as views into the tree.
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

// What a field's first @relation says, once its arguments have passed their checks. The lists
// are the tree's own arrays, so reading a @relation allocates nothing.
struct RelationSpec {
  using Action = std::pair<std::string_view, std::string_view>;
  // (`onDelete` or `onUpdate`, action), onDelete first.
  std::array<Action, 2> action_slots{};
  std::size_t action_count = 0;
  std::optional<std::string_view> name;
  const std::vector<AttributeValue>* fields = nullptr;      // bare words, when given
  const std::vector<AttributeValue>* references = nullptr;  // bare words, when given
  bool has_map = false;

  std::span<const Action> actions() const { return {action_slots.data(), action_count}; }
  // Whether it says anything that only the foreign-key side may say.
  bool has_map_or_action() const { return has_map || action_count > 0; }
  std::span<const AttributeValue> field_names() const {
    return fields ? std::span<const AttributeValue>(*fields) : std::span<const AttributeValue>();
  }
  std::span<const AttributeValue> reference_names() const {
    return references ? std::span<const AttributeValue>(*references)
                      : std::span<const AttributeValue>();
  }
};

bool same_texts(std::span<const AttributeValue> a, std::span<const AttributeValue> b) {
  return std::ranges::equal(a, b, {}, &AttributeValue::text, &AttributeValue::text);
}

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

Result<const std::vector<AttributeValue>*> check_relation_field_list(const AttributeValue& value,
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
  const std::vector<AttributeValue>& names = value.array;
  // An element that is no bare word fails before any later repeat of it could.
  const std::optional<Repeat> repeat = first_repeat(
      names.size(), [&](std::size_t at) -> std::string_view { return names[at].text; });
  for (std::size_t at = 0; at < names.size(); ++at) {
    if (names[at].kind != AttributeValue::Kind::Bare) return fail("only accepts field identifiers");
    if (repeat && repeat->at == at) {
      return fail(cat({"contains duplicate field `", names[at].text, "`"}));
    }
  }
  return &names;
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
    Result<const std::vector<AttributeValue>*> names =
        check_relation_field_list(*named[slot], kRelationArguments[slot], model, field);
    if (!names) return std::move(names).error();
    (slot == kFields ? spec.fields : spec.references) = *names;
  }
  if ((spec.fields != nullptr) != (spec.references != nullptr)) {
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
    spec.action_slots[spec.action_count++] = {label, *text};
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

// --- what the relation rules know of every model and field ---

// The attributes of a field that the relation rules ask about, read once.
struct FieldFlags {
  bool unique = false;
  bool id = false;
  bool has_default = false;
};

// One relation field as a candidate opposite: the model holding it, the model its type names
// and the relation name it is matched by.
struct Opposite {
  std::uint32_t model;
  std::uint32_t target;
  std::optional<std::string_view> relation_name;
  std::uint32_t field;  // position in its model

  auto key() const { return std::tie(model, target, relation_name); }
};

class ModelFacts {
 public:
  ModelFacts(const SchemaItems& schema, std::size_t position)
      : model_(*schema.models()[position]), position_(position), fields_(model_) {}

  const ModelBlock& model() const { return model_; }
  std::size_t position() const { return position_; }
  const ModelField* find_field(std::string_view name) const { return fields_.find(name); }

  // Records one field carrying @id.
  void add_id(const ModelField& field) {
    ++id_field_count_;
    if (id_field_ == nullptr) id_field_ = &field;
  }

  // Exactly one field carries @id, and it is a required scalar or enum field.
  bool has_single_scalar_id(const SchemaItems& schema) const {
    return id_field_count_ == 1 && !id_field_->list && !id_field_->optional &&
           !schema.is_relation(position_, *id_field_);
  }

 private:
  const ModelBlock& model_;
  std::size_t position_;
  FieldLookup fields_;
  std::size_t id_field_count_ = 0;
  const ModelField* id_field_ = nullptr;
};

// What the relation rules read of the whole schema, built in one pass over its fields: the
// flags of every field, what every relation field's @relation says, and the candidate
// opposites. Per-field facts sit in tables of all fields, model after model (see
// SchemaItems::field_offset), instead of a table per model.
class RelationFacts {
 public:
  explicit RelationFacts(const SchemaItems& schema) : schema_(schema) {
    models_.reserve(schema.models().size());
    flags_.resize(schema.field_count());
    spec_index_.assign(schema.field_count(), kNoSpec);
    for (std::size_t position = 0; position < schema.models().size(); ++position) {
      ModelFacts& facts = models_.emplace_back(schema, position);
      const ModelBlock& model = facts.model();
      const std::span<const std::uint32_t> targets = schema.field_models(position);
      const std::size_t offset = schema.field_offset(position);
      for (std::size_t at = 0; at < model.fields.size(); ++at) {
        const ModelField& field = model.fields[at];
        if (targets[at] != SchemaItems::kNone) {
          opposites_.push_back(Opposite{static_cast<std::uint32_t>(position), targets[at],
                                        opposite_relation_name(field),
                                        static_cast<std::uint32_t>(at)});
          spec_index_[offset + at] = static_cast<std::uint32_t>(specs_.size());
          specs_.push_back(check_relation_arguments(model, field));
        }
        FieldFlags& flags = flags_[offset + at];
        for (const Attribute& attribute : field.attributes) {
          flags.unique |= attribute.name == "unique";
          flags.id |= attribute.name == "id";
          flags.has_default |= attribute.name == "default";
        }
        if (flags.id) facts.add_id(field);
      }
    }
    // Fields stay in field order within a key, so the first candidate is the first field.
    std::ranges::sort(opposites_, [](const Opposite& a, const Opposite& b) {
      return std::tie(a.model, a.target, a.relation_name, a.field) <
             std::tie(b.model, b.target, b.relation_name, b.field);
    });
  }

  const ModelFacts& model(std::size_t position) const { return models_[position]; }

  // The flags of one of a model's fields.
  const FieldFlags& flags(const ModelFacts& model, const ModelField& field) const {
    return flags_[schema_.field_offset(model.position()) +
                  schema_.position_of(model.position(), field)];
  }
  // What the @relation of one of a model's relation fields says.
  const Result<RelationSpec>& spec(const ModelFacts& model, const ModelField& field) const {
    return specs_[spec_index_[schema_.field_offset(model.position()) +
                              schema_.position_of(model.position(), field)]];
  }

  // The relation fields of model `model` typed as model `target` whose relation name is
  // `relation_name`, in field order.
  std::span<const Opposite> fields_pointing_to(
      std::size_t model, std::size_t target, std::optional<std::string_view> relation_name) const {
    const Opposite probe{static_cast<std::uint32_t>(model), static_cast<std::uint32_t>(target),
                         relation_name, 0};
    auto [first, last] = std::ranges::equal_range(opposites_, probe.key(), std::less<>(),
                                                  [](const Opposite& o) { return o.key(); });
    return {first, last};
  }

  // A list of field names is a unique key when it is empty, when each field is @unique or @id
  // on its own, or when a @@uniques or @@ids lists exactly these names in this order.
  bool is_unique_key(const ModelFacts& model, std::span<const AttributeValue> names) const {
    bool each_unique = true;
    for (const AttributeValue& name : names) {
      const ModelField* field = model.find_field(name.text);
      if (field == nullptr || !(flags(model, *field).unique || flags(model, *field).id)) {
        each_unique = false;
        break;
      }
    }
    if (each_unique) return true;
    // A model has a few block attributes: reading them beats building a set of their lists.
    for (const Attribute& attribute : model.model().attributes) {
      if (attribute.name != "uniques" && attribute.name != "ids") continue;
      const std::vector<AttributeValue>* listed = bare_word_array(attribute);
      if (listed != nullptr && same_texts(*listed, names)) return true;
    }
    return false;
  }

 private:
  static constexpr std::uint32_t kNoSpec = UINT32_MAX;

  const SchemaItems& schema_;
  std::vector<ModelFacts> models_;           // by model position
  std::vector<FieldFlags> flags_;            // all fields
  std::vector<std::uint32_t> spec_index_;    // all fields: into specs_, or kNoSpec
  std::vector<Result<RelationSpec>> specs_;  // relation fields only
  std::vector<Opposite> opposites_;          // sorted by model, target, name, field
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
  explicit RelationPairing(const SchemaItems& schema) : schema_(schema), facts_(schema) {}

  const RelationFacts& facts() const { return facts_; }

  Status check_field(std::size_t model, std::size_t position) const;

 private:
  Status check_many_to_many(const Side& from, const Side& to) const;
  Status check_one_to_one(const Side& from, const Side& to) const;
  Status check_relation_sides(const Side& list, const Side& single) const;
  Status check_referential_actions(const Side& owner, const ModelFacts& target) const;
  Result<std::vector<const ModelField*>> check_relation_keys(const Side& owner,
                                                             const ModelFacts& target,
                                                             bool unique) const;
  Status check_implicit_many_to_many(const ModelFacts& model) const;

  const SchemaItems& schema_;
  RelationFacts facts_;
};

SchemaError does_not_own_foreign_key(const Side& side) {
  return schema_error_from_message(
      cat({"Relation ", side.name(),
           " does not own a foreign key, so map/onDelete/onUpdate must be declared on the "
           "singular side with fields/references"}),
      side.field.span);
}

Status RelationPairing::check_field(std::size_t model_position, std::size_t position) const {
  const std::uint32_t target_position = schema_.field_models(model_position)[position];
  if (target_position == SchemaItems::kNone) return ok_status();
  const ModelFacts& source = facts_.model(model_position);
  const ModelFacts& target = facts_.model(target_position);
  const ModelBlock& model = source.model();
  const ModelField& field = model.fields[position];
  const ModelBlock* target_model = &target.model();
  const std::string& target_name = target_model->name;

  const Result<RelationSpec>& spec = facts_.spec(source, field);
  if (!spec) return spec.error();
  auto name = [&] { return field_name(model.name, field.name); };

  // The candidates, less the field itself: a field is never its own opposite.
  const ModelField* first_candidate = nullptr;
  std::size_t candidates = 0;
  for (const Opposite& candidate :
       facts_.fields_pointing_to(target_position, model_position, spec->name)) {
    if (&target == &source && candidate.field == position) continue;
    if (candidates++ == 0) first_candidate = &target_model->fields[candidate.field];
  }
  if (candidates == 0) {
    const std::string suffix =
        spec->name ? cat({" using @relation(name: \"", *spec->name, "\")"}) : std::string();
    return schema_error_from_message(
        cat({"Relation field ", name(), " targets model `", target_name, "`", suffix, ", but `",
             target_name, "` has no compatible opposite relation field pointing back to `",
             model.name, "`"}),
        field.span);
  }
  if (candidates > 1) {
    return schema_error_from_message(
        cat({"Ambiguous relation field ", name(), ": model `", target_name,
             "` has multiple possible opposite fields pointing back to `", model.name,
             "`; add matching @relation(name: \"...\") attributes to both sides"}),
        field.span);
  }

  const ModelField& opposite = *first_candidate;
  const Result<RelationSpec>& opposite_spec = facts_.spec(target, opposite);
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
  if (facts_.flags(owner.facts, owner.field).unique) {
    if (owner.spec.field_names().size() <= 1) return ok_status();
    return schema_error_from_message(
        cat({"Composite one-to-one relation ", owner.name(),
             " cannot place @unique on the relation field; declare @@uniques([...]) for the "
             "complete local foreign-key tuple"}),
        owner.field.span);
  }
  if (!facts_.is_unique_key(owner.facts, owner.spec.field_names())) {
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
  if (facts_.flags(single.facts, single.field).unique ||
      facts_.is_unique_key(single.facts, single.spec.field_names())) {
    return schema_error_from_message(
        cat({"Relation ", single.name(), " is unique, so its opposite ", list.name(),
             " must be singular instead of a list"}),
        single.field.span);
  }
  if (list.spec.has_map_or_action()) return does_not_own_foreign_key(list);
  if (list.spec.fields) {
    const bool mirrored = same_texts(list.spec.field_names(), single.spec.reference_names()) &&
                          same_texts(list.spec.reference_names(), single.spec.field_names());
    if (!mirrored) {
      return schema_error_from_message(
          cat({"List relation ", list.name(), " must mirror the owning side: expected fields: [",
               join_texts(single.spec.reference_names(), ", "), "], references: [",
               join_texts(single.spec.field_names(), ", "), "]"}),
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
  for (const auto& [argument, action] : owner.spec.actions()) {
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
        if (facts_.flags(owner.facts, *key).has_default) continue;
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
  const std::span<const AttributeValue> fields = owner.spec.field_names();
  const std::span<const AttributeValue> references = owner.spec.reference_names();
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
    const ModelField* local = owner.facts.find_field(fields[i].text);
    if (local == nullptr) {
      return fail(cat({"Relation ", owner.name(), " refers to missing local field ",
                       field_name(model_name, fields[i].text)}),
                  owner.field.span);
    }
    const ModelField* referenced = target.find_field(references[i].text);
    if (referenced == nullptr) {
      return fail(cat({"Relation ", owner.name(), " refers to missing target field ",
                       field_name(target_name, references[i].text)}),
                  owner.field.span);
    }
    if (local->list || schema_.is_relation(owner.facts.position(), *local)) {
      return fail(cat({"Relation key ", field_name(model_name, local->name),
                       " must be a scalar or enum field, not a relation/list field"}),
                  local->span);
    }
    if (referenced->list || schema_.is_relation(target.position(), *referenced)) {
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
  if (unique && !facts_.is_unique_key(target, references)) {
    return fail(cat({"Relation ", owner.name(), " references `", target_name, ".[",
                     join_texts(references, ", "),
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

// The attribute rules of every field, given what each relation field's @relation says.
template <class SpecOf>
Status check_relation_attributes(const SchemaItems& schema, SpecOf spec_of) {
  for (std::size_t position = 0; position < schema.models().size(); ++position) {
    const ModelBlock* model = schema.models()[position];
    const std::span<const std::uint32_t> targets = schema.field_models(position);
    for (std::size_t at = 0; at < model->fields.size(); ++at) {
      const ModelField& field = model->fields[at];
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
      const bool is_relation = targets[at] != SchemaItems::kNone;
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
      const Result<RelationSpec>& spec = spec_of(position, field);
      if (!spec) return spec.error();
    }
  }
  return ok_status();
}

Status check_relation_pairs(const RelationPairing& pairing, const SchemaItems& schema) {
  for (std::size_t model = 0; model < schema.models().size(); ++model) {
    for (std::size_t position = 0; position < schema.models()[model]->fields.size(); ++position) {
      if (Status status = pairing.check_field(model, position); !status) return status;
    }
  }
  return ok_status();
}

}  // namespace

Status check_relation_attributes(const SchemaItems& schema) {
  return check_relation_attributes(
      schema, [&](std::size_t position, const ModelField& field) -> Result<RelationSpec> {
        return check_relation_arguments(*schema.models()[position], field);
      });
}

Status check_relation_pairs(const SchemaItems& schema) {
  const RelationPairing pairing(schema);
  return check_relation_pairs(pairing, schema);
}

Status check_relations(const SchemaItems& schema) {
  // The pairing reads every relation field's @relation once, for both phases; the attribute
  // rules still finish over every model before any pair is checked.
  const RelationPairing pairing(schema);
  const RelationFacts& facts = pairing.facts();
  Status status = check_relation_attributes(
      schema, [&](std::size_t position, const ModelField& field) -> const Result<RelationSpec>& {
        return facts.spec(facts.model(position), field);
      });
  if (!status) return status;
  return check_relation_pairs(pairing, schema);
}

}  // namespace korvel::checker
