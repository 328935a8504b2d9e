// The relation rules: where @relation may stand and what it may say, then the pairing of every
// relation field with its one opposite field and the rules of each kind of pair.
//
// Pairing looks candidates up in one table of all relation fields sorted by (model, target
// model, relation name), and key checks go through per-model field lookups, so the whole check
// is close to linear in the number of models, fields and attributes however the models point
// at each other. What a @relation says is read once and kept as views into the tree.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "field_lookup.hpp"
#include "rules.hpp"

namespace korvel::checker {
namespace {

// What a field's first @relation says, once its arguments have passed their checks. The lists
// are the tree's own arrays, so reading a @relation allocates nothing.
struct RelationSpec {
  // The actions of `onDelete` and `onUpdate`, in that order, when given.
  std::array<const TreeText*, 2> actions{};
  const TreeText* name = nullptr;                        // the relation name, when given
  const TreeList<AttributeValue>* fields = nullptr;      // bare words, when given
  const TreeList<AttributeValue>* references = nullptr;  // bare words, when given
  bool has_map = false;
  // Where the relation facts keep the error of a @relation that fails.
  static constexpr std::uint32_t kNoError = UINT32_MAX;
  std::uint32_t error = kNoError;

  // Whether it says anything that only the foreign-key side may say.
  bool has_map_or_action() const { return has_map || actions[0] || actions[1]; }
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

Result<const TreeText*> check_relation_text_argument(const AttributeValue& value,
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
  return &value.text;
}

Result<const TreeList<AttributeValue>*> check_relation_field_list(const AttributeValue& value,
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
  const TreeList<AttributeValue>& names = value.array;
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
  const TreeText* positional_name = nullptr;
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
    if (positional_name != nullptr)
      return fail(cat({"Relation ", name(), " accepts at most one positional name"}));
    Result<const TreeText*> text =
        check_relation_text_argument(argument.value, "relation name", model, field);
    if (!text) return std::move(text).error();
    positional_name = *text;
  }

  if (named[kName] != nullptr) {
    Result<const TreeText*> text =
        check_relation_text_argument(*named[kName], "relation name", model, field);
    if (!text) return std::move(text).error();
    if (positional_name != nullptr) {
      return fail(
          cat({"Relation ", name(), " declares its name both positionally and with `name:`"}));
    }
    spec.name = *text;
  } else {
    spec.name = positional_name;
  }

  for (RelationArgument slot : {kFields, kReferences}) {
    if (named[slot] == nullptr) continue;
    Result<const TreeList<AttributeValue>*> names =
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
    Result<const TreeText*> text =
        check_relation_text_argument(*named[kMap], "constraint map", model, field);
    if (!text) return std::move(text).error();
    spec.has_map = true;
  }

  for (RelationArgument slot : {kOnDelete, kOnUpdate}) {
    if (named[slot] == nullptr) continue;
    const std::string_view label = kRelationArguments[slot];
    Result<const TreeText*> text = check_relation_text_argument(*named[slot], label, model, field);
    if (!text) return std::move(text).error();
    if (!is_referential_action(**text)) {
      return fail(cat({label, " on ", name(),
                       " must be one of: Cascade, Restrict, NoAction, SetNull, SetDefault"}));
    }
    spec.actions[slot - kOnDelete] = *text;
  }
  return spec;
}

// The relation name by which a field is matched as someone's opposite: its first @relation's
// `name:` when that is a string or bare word, else its first such positional argument.
const TreeText* opposite_relation_name(const ModelField& field) {
  const Attribute* relation = first_attribute(field, "relation");
  if (relation == nullptr) return nullptr;
  auto is_text = [](const AttributeValue& value) {
    return value.kind == AttributeValue::Kind::String || value.kind == AttributeValue::Kind::Bare;
  };
  if (const AttributeValue* name = named_argument_value(*relation, "name");
      name && is_text(*name)) {
    return &name->text;
  }
  for (const AttributeArgument& argument : relation->arguments) {
    if (argument.kind == AttributeArgument::Kind::Positional && is_text(argument.value)) {
      return &argument.value.text;
    }
  }
  return nullptr;
}

// --- what the relation rules know of every model and field ---

// One relation field: its position in its model, the model its type names and the relation
// name it is matched by as someone's opposite.
struct RelationField {
  std::uint32_t field;
  std::uint32_t target;
  const TreeText* relation_name;  // null when it has none
};

// Orders candidate opposites by target, then relation name (none first), then field.
int compare_names(const TreeText* a, const TreeText* b) {
  if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
  return a->view().compare(b->view());
}
bool comes_before(const RelationField& a, const RelationField& b) {
  if (a.target != b.target) return a.target < b.target;
  if (int order = compare_names(a.relation_name, b.relation_name); order != 0) return order < 0;
  return a.field < b.field;
}

class ModelFacts {
 public:
  static constexpr std::uint32_t kNoLookup = UINT32_MAX;

  ModelFacts(const ModelBlock& model, std::size_t position, std::uint32_t lookup)
      : model_(&model), position_(static_cast<std::uint32_t>(position)), lookup_(lookup) {}

  const ModelBlock& model() const { return *model_; }
  std::size_t position() const { return position_; }
  // Its field lookup among those of the models with many fields, or kNoLookup.
  std::uint32_t lookup() const { return lookup_; }

 private:
  const ModelBlock* model_;
  std::uint32_t position_;
  std::uint32_t lookup_;
};

// What the relation rules read of the whole schema besides SchemaItems, in one pass over the
// relation fields: where each one points, what its @relation says, and the candidate opposites
// sorted within each model by (target, relation name, field). The relation fields of all models
// sit in one table, model after model and in field order within a model; other tables are kept
// by the same index, which the sorted candidates hold.
class RelationFacts {
 public:
  // Room for `relation_count` relation fields; the models are read by add_model.
  RelationFacts(const SchemaItems& schema, std::size_t relation_count) : schema_(schema) {
    const std::size_t models = schema.models().size();
    models_.reserve(models);
    begin_.reserve(models + 1);
    begin_.push_back(0);
    fields_.reserve(relation_count);
    specs_.reserve(relation_count);
    by_key_.reserve(relation_count);
  }

  // Reads the model at `position`, which follows those read so far; the rules may then ask
  // about it.
  void add_model(std::size_t position) {
    const ModelBlock& model = *schema_.models()[position];
    std::uint32_t lookup = ModelFacts::kNoLookup;
    const std::span<const FieldInfo> infos = schema_.fields(position);
    fields_seen_ += infos.size();
    make_room(fields_.size() + infos.size());
    if (infos.size() > kScanLimit) {
      // Short models are read in order instead (see kScanLimit).
      lookup = static_cast<std::uint32_t>(lookups_.size());
      lookups_.emplace_back(model);
    }
    models_.emplace_back(model, position, lookup);
    for (std::size_t at = 0; at < infos.size(); ++at) {
      if (infos[at].model == SchemaItems::kNone) continue;
      const ModelField& field = model.fields[at];
      by_key_.push_back(static_cast<std::uint32_t>(fields_.size()));
      // A field without @relation has no name and says nothing: its attributes stay unread.
      if (!(infos[at].attributes & kRelationAttribute)) {
        fields_.push_back(RelationField{static_cast<std::uint32_t>(at), infos[at].model, nullptr});
        specs_.emplace_back();
        continue;
      }
      fields_.push_back(RelationField{static_cast<std::uint32_t>(at), infos[at].model,
                                      opposite_relation_name(field)});
      Result<RelationSpec> spec = check_relation_arguments(model, field);
      if (spec) {
        specs_.push_back(*spec);
      } else {
        specs_.emplace_back().error = static_cast<std::uint32_t>(errors_.size());
        errors_.push_back(std::move(spec).error());
      }
    }
    std::sort(
        by_key_.begin() + begin_.back(), by_key_.end(),
        [&](std::uint32_t a, std::uint32_t b) { return comes_before(fields_[a], fields_[b]); });
    begin_.push_back(static_cast<std::uint32_t>(fields_.size()));
  }

  // Room for `needed` relation fields, and for as many more as the fields read so far suggest
  // the whole schema has, so that the tables of a schema read model by model are not copied
  // at every doubling.
  void make_room(std::size_t needed) {
    if (needed <= fields_.capacity()) return;
    const std::size_t estimate = needed * schema_.field_count() / fields_seen_;
    const std::size_t room = std::max(
        needed,
        std::min(std::max(estimate + estimate / 8, 2 * fields_.capacity()), schema_.field_count()));
    fields_.reserve(room);
    specs_.reserve(room);
    by_key_.reserve(room);
  }
  // How many relation fields there is room for.
  std::size_t capacity() const { return fields_.capacity(); }

  // The relation fields of the model at `model`: indexes [first, second).
  std::pair<std::size_t, std::size_t> relation_fields(std::size_t model) const {
    return {begin_[model], begin_[model + 1]};
  }
  const RelationField& relation_field(std::size_t index) const { return fields_[index]; }
  // The error of the @relation of a relation field, or null.
  const SchemaError* spec_error(std::size_t index) const {
    const std::uint32_t error = specs_[index].error;
    return error == RelationSpec::kNoError ? nullptr : &errors_[error];
  }
  // What the @relation of a relation field says; empty when it fails.
  const RelationSpec& spec(std::size_t index) const { return specs_[index]; }

  const ModelFacts& model(std::size_t position) const { return models_[position]; }

  // The attributes of one of a model's fields, as FieldAttribute bits.
  std::uint8_t attributes(const ModelFacts& model, const ModelField& field) const {
    return schema_.fields(model.position())[schema_.position_of(model.position(), field)]
        .attributes;
  }

  // The relation fields of model `model` typed as model `target` whose relation name is
  // `relation_name`, as indexes in field order.
  std::span<const std::uint32_t> fields_pointing_to(std::size_t model, std::size_t target,
                                                    const TreeText* relation_name) const {
    const auto begin = by_key_.begin() + begin_[model];
    const auto end = by_key_.begin() + begin_[model + 1];
    const auto key = [&](std::uint32_t index) {
      const RelationField& candidate = fields_[index];
      if (candidate.target != target) return candidate.target < target ? -1 : 1;
      return compare_names(candidate.relation_name, relation_name);
    };
    const auto first =
        std::partition_point(begin, end, [&](std::uint32_t c) { return key(c) < 0; });
    const auto last =
        std::partition_point(first, end, [&](std::uint32_t c) { return key(c) == 0; });
    return {first, last};
  }

  // A model's field of that name (the first), or null.
  const ModelField* find_field(const ModelFacts& model, std::string_view name) const {
    if (model.lookup() != ModelFacts::kNoLookup) return lookups_[model.lookup()].find(name);
    for (const ModelField& field : model.model().fields) {
      if (field.name == name) return &field;
    }
    return nullptr;
  }

  // A list of field names is a unique key when it is empty, when each field is @unique or @id
  // on its own, or when a @@uniques or @@ids lists exactly these names in this order.
  bool is_unique_key(const ModelFacts& model, std::span<const AttributeValue> names) const {
    bool each_unique = true;
    for (const AttributeValue& name : names) {
      const ModelField* field = find_field(model, name.text);
      if (field == nullptr || !(attributes(model, *field) & (kUniqueAttribute | kIdAttribute))) {
        each_unique = false;
        break;
      }
    }
    if (each_unique) return true;
    // A model has a few block attributes: reading them beats building a set of their lists.
    for (const Attribute& attribute : model.model().attributes) {
      if (attribute.name != "uniques" && attribute.name != "ids") continue;
      const TreeList<AttributeValue>* listed = bare_word_array(attribute);
      if (listed != nullptr && same_texts(*listed, names)) return true;
    }
    return false;
  }

  // Exactly one field carries @id, and it is a required scalar or enum field.
  bool has_single_scalar_id(const ModelFacts& model) const {
    const std::span<const FieldInfo> infos = schema_.fields(model.position());
    const ModelField* id_field = nullptr;
    for (std::size_t at = 0; at < infos.size(); ++at) {
      if (!(infos[at].attributes & kIdAttribute)) continue;
      if (id_field != nullptr) return false;
      id_field = &model.model().fields[at];
    }
    return id_field != nullptr && !id_field->list && !id_field->optional &&
           !schema_.is_relation(model.position(), *id_field);
  }

 private:
  const SchemaItems& schema_;
  std::vector<ModelFacts> models_;     // by model position
  std::vector<FieldLookup> lookups_;   // of the models with many fields
  std::vector<std::uint32_t> begin_;   // by model position, and one past the last
  std::vector<RelationField> fields_;  // relation fields
  std::vector<RelationSpec> specs_;    // by relation field
  std::vector<SchemaError> errors_;    // of the relation fields whose @relation fails
  std::vector<std::uint32_t> by_key_;  // relation fields, sorted within each model
  std::size_t fields_seen_ = 0;        // of the models read so far
};

// One side of a relation: a relation field, its model and what its @relation says.
struct Side {
  const ModelFacts& facts;
  const ModelField& field;
  const RelationSpec& spec;

  std::string_view model_name() const { return facts.model().name; }
  std::string name() const { return field_name(model_name(), field.name); }
};

class RelationPairing {
 public:
  RelationPairing(const SchemaItems& schema, std::size_t relation_count)
      : schema_(schema), facts_(schema, relation_count) {}

  const RelationFacts& facts() const { return facts_; }
  void add_model(std::size_t position) { facts_.add_model(position); }

  // The rules of the relation field at `index` (see RelationFacts) of the model at `model`.
  // `paired` holds, by relation field, the opposite (plus one) whose pair has passed.
  Status check_field(std::size_t model, std::size_t index,
                     std::vector<std::uint32_t>& paired) const;

 private:
  Status check_many_to_many(const Side& from, const Side& to) const;
  Status check_one_to_one(const Side& from, const Side& to) const;
  Status check_relation_sides(const Side& list, const Side& single) const;
  Status check_referential_actions(const Side& owner, const ModelFacts& target) const;
  Status check_relation_keys(const Side& owner, const ModelFacts& target, bool unique) const;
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

Status RelationPairing::check_field(std::size_t model_position, std::size_t index,
                                    std::vector<std::uint32_t>& paired) const {
  const RelationField& relation = facts_.relation_field(index);
  const std::size_t target_position = relation.target;
  const ModelFacts& source = facts_.model(model_position);
  const ModelFacts& target = facts_.model(target_position);
  const ModelBlock& model = source.model();
  const ModelField& field = model.fields[relation.field];
  const ModelBlock* target_model = &target.model();
  const std::string_view target_name = target_model->name;

  if (const SchemaError* error = facts_.spec_error(index)) return *error;
  const RelationSpec* spec = &facts_.spec(index);
  auto name = [&] { return field_name(model.name, field.name); };

  // The candidates, less the field itself: a field is never its own opposite.
  std::size_t opposite_index = 0;
  std::size_t candidates = 0;
  for (std::uint32_t candidate :
       facts_.fields_pointing_to(target_position, model_position, spec->name)) {
    if (candidate == index) continue;
    if (candidates++ == 0) opposite_index = candidate;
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

  const ModelField& opposite = target_model->fields[facts_.relation_field(opposite_index).field];
  if (const SchemaError* error = facts_.spec_error(opposite_index)) return *error;
  const RelationSpec* opposite_spec = &facts_.spec(opposite_index);

  if (target_model == &model && !spec->name) {
    return schema_error_from_message(
        cat({"Self relation ", name(),
             " must declare the same non-empty @relation(name: \"...\") on both sides"}),
        field.span);
  }
  // The rules of a pair ask the same of both sides, so a pair that passed from its other side
  // passes again.
  if (paired[opposite_index] == index + 1) return ok_status();
  const Side from{source, field, *spec};
  const Side to{target, opposite, *opposite_spec};
  Status status = field.list && opposite.list ? check_many_to_many(from, to)
                  : field.list                ? check_relation_sides(from, to)
                  : opposite.list             ? check_relation_sides(to, from)
                                              : check_one_to_one(from, to);
  if (status) paired[index] = static_cast<std::uint32_t>(opposite_index + 1);
  return status;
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
  if (facts_.attributes(owner.facts, owner.field) & kUniqueAttribute) {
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
  if ((facts_.attributes(single.facts, single.field) & kUniqueAttribute) ||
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
    if (Status status = check_relation_keys(list, single.facts, false); !status) return status;
  }
  return ok_status();
}

Status RelationPairing::check_referential_actions(const Side& owner,
                                                  const ModelFacts& target) const {
  if (Status status = check_relation_keys(owner, target, true); !status) return status;
  // The local key fields, which the key rules have found, looked up where they are read.
  const std::span<const AttributeValue> key_names = owner.spec.field_names();
  for (std::size_t slot = 0; slot < owner.spec.actions.size(); ++slot) {
    if (owner.spec.actions[slot] == nullptr) continue;
    const std::string_view argument = kRelationArguments[kOnDelete + slot];
    const std::string_view action = *owner.spec.actions[slot];
    if (action == "SetNull") {
      for (const AttributeValue& name : key_names) {
        const ModelField* key = facts_.find_field(owner.facts, name.text);
        if (key->optional) continue;
        return schema_error_from_message(
            cat({argument, ": SetNull on relation ", owner.name(),
                 " requires every local foreign-key field to be optional"}),
            owner.field.span);
      }
    } else if (action == "SetDefault") {
      for (const AttributeValue& name : key_names) {
        const ModelField* key = facts_.find_field(owner.facts, name.text);
        if (facts_.attributes(owner.facts, *key) & kDefaultAttribute) continue;
        return schema_error_from_message(
            cat({argument, ": SetDefault on ", owner.name(),
                 " requires every local foreign-key field to define @default(...)"}),
            owner.field.span);
      }
    }
  }
  return ok_status();
}

Status RelationPairing::check_relation_keys(const Side& owner, const ModelFacts& target,
                                            bool unique) const {
  const std::span<const AttributeValue> fields = owner.spec.field_names();
  const std::span<const AttributeValue> references = owner.spec.reference_names();
  const std::string_view model_name = owner.model_name();
  const std::string_view target_name = target.model().name;
  auto fail = [&](std::string message, const Span& span) {
    return schema_error_from_message(std::move(message), span);
  };
  if (fields.size() != references.size()) {
    return fail(cat({"Relation ", owner.name(), " must have the same number of fields (",
                     std::to_string(fields.size()), ") and references (",
                     std::to_string(references.size()), ")"}),
                owner.field.span);
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const ModelField* local = facts_.find_field(owner.facts, fields[i].text);
    if (local == nullptr) {
      return fail(cat({"Relation ", owner.name(), " refers to missing local field ",
                       field_name(model_name, fields[i].text)}),
                  owner.field.span);
    }
    const ModelField* referenced = facts_.find_field(target, references[i].text);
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
  }
  if (unique && !facts_.is_unique_key(target, references)) {
    return fail(cat({"Relation ", owner.name(), " references `", target_name, ".[",
                     join_texts(references, ", "),
                     "]`, which must declare @id or @unique, or match @@ids([...]) or "
                     "@@uniques([...])"}),
                owner.field.span);
  }
  return ok_status();
}

Status RelationPairing::check_implicit_many_to_many(const ModelFacts& model) const {
  if (facts_.has_single_scalar_id(model)) return ok_status();
  return schema_error_from_message(
      cat({"Implicit many-to-many relations require model `", model.model().name,
           "` to have exactly one scalar @id field"}),
      model.model().span);
}

// The attribute rules of the fields of the model at `position`, given what each relation
// field's @relation says. `spec_of(model position, field, relation index)` gives the status of
// a relation field's @relation; the relation index counts the relation fields of all models in
// order, and `relation_index` is that of the model's first relation field.
template <class SpecOf>
Status check_model_relation_attributes(const SchemaItems& schema, std::size_t position,
                                       std::size_t relation_index, SpecOf spec_of) {
  const ModelBlock* model = schema.models()[position];
  const std::span<const FieldInfo> infos = schema.fields(position);
  for (std::size_t at = 0; at < infos.size(); ++at) {
    const FieldInfo& info = infos[at];
    const bool is_relation = info.model != SchemaItems::kNone;
    // The tree is read only for the fields that break a rule or carry @relation.
    if (!is_relation && !(info.attributes & kRelationAttribute)) continue;
    const std::size_t index = is_relation ? relation_index++ : 0;
    const ModelField& field = model->fields[at];
    auto name = [&] { return field_name(model->name, field.name); };
    if (info.repeated & kRelationAttribute) {
      return schema_error_from_message(
          cat({"Relation field ", name(), " declares @relation more than once"}), field.span);
    }
    if (is_relation && !(info.traits & (kListField | kOptionalField))) {
      return schema_error_from_message(
          cat({"Singular relation ", name(), " must be optional; use `", field.field_type,
               "?` because relation fields are unloaded by default"}),
          field.span);
    }
    if (!(info.attributes & kRelationAttribute)) continue;
    if (!is_relation) {
      return schema_error_from_message(
          cat({"Field ", name(), " uses @relation, but `", field.field_type, "` is not a model"}),
          field.span);
    }
    if (Status status = spec_of(position, field, index); !status) return status;
  }
  return ok_status();
}

}  // namespace

Status check_relation_attributes(const SchemaItems& schema) {
  std::size_t relation_index = 0;
  for (std::size_t position = 0; position < schema.models().size(); ++position) {
    Status status = check_model_relation_attributes(
        schema, position, relation_index,
        [&](std::size_t model, const ModelField& field, std::size_t) {
          Result<RelationSpec> spec = check_relation_arguments(*schema.models()[model], field);
          return spec ? ok_status() : Status(std::move(spec).error());
        });
    if (!status) return status;
    const std::span<const FieldInfo> infos = schema.fields(position);
    relation_index += static_cast<std::size_t>(
        std::count_if(infos.begin(), infos.end(),
                      [](const FieldInfo& info) { return info.model != SchemaItems::kNone; }));
  }
  return ok_status();
}

struct RelationRules::State {
  State(const SchemaItems& schema, std::size_t relation_count)
      : pairing(schema, relation_count), waiting(schema.models().size(), kNoField) {
    paired.reserve(relation_count);
  }
  static constexpr std::uint32_t kNoField = UINT32_MAX;

  // Checks the pair of the relation field at `index`, of the model at `model`, unless a field
  // before it has failed already.
  void check_pair(std::size_t model, std::size_t index) {
    if (index >= failed_pair) return;
    Status status = pairing.check_field(model, index, paired);
    if (!status) {
      failed_pair = index;
      pair_status = std::move(status);
    }
  }

  RelationPairing pairing;
  // By relation field: the opposite, plus one, with which its pair passed.
  std::vector<std::uint32_t> paired;
  // The relation fields whose target model has not been read yet, a list for each target:
  // the first by model position, the next one by entry.
  struct Waiting {
    std::uint32_t field;  // the relation field
    std::uint32_t model;  // its model
    std::uint32_t next;   // the entry of the next one, or kNoField
  };
  std::vector<std::uint32_t> waiting;
  std::vector<Waiting> entries;
  Status attribute_status = ok_status();
  std::size_t failed_pair = SIZE_MAX;
  Status pair_status = ok_status();
};

RelationRules::RelationRules(const SchemaItems& schema, std::size_t relation_count)
    : state_(std::make_unique<State>(schema, relation_count)) {}
RelationRules::~RelationRules() = default;

void RelationRules::check_model(const SchemaItems& schema, std::size_t position) {
  State& state = *state_;
  if (!state.attribute_status) return;
  // The pairing reads every relation field's @relation once, for both phases.
  state.pairing.add_model(position);
  const RelationFacts& facts = state.pairing.facts();
  const auto [first, last] = facts.relation_fields(position);
  keep_error(state.attribute_status,
             check_model_relation_attributes(
                 schema, position, first, [&](std::size_t, const ModelField&, std::size_t index) {
                   const SchemaError* error = facts.spec_error(index);
                   return error == nullptr ? ok_status() : Status(*error);
                 }));
  if (!state.attribute_status) return;
  if (state.paired.capacity() < last) state.paired.reserve(facts.capacity());
  state.paired.resize(last, 0);
  // A pair is checked once every model before the later of its two has passed the attribute
  // rules, as when the pairs are checked after all of them: the fields waiting for this model
  // first, then this model's fields whose target has been read. The first failing field wins
  // whatever the order of the checks.
  for (std::uint32_t entry = state.waiting[position]; entry != State::kNoField;) {
    const State::Waiting& waiting = state.entries[entry];
    state.check_pair(waiting.model, waiting.field);
    entry = waiting.next;
  }
  for (std::size_t index = first; index < last; ++index) {
    const std::size_t target = facts.relation_field(index).target;
    if (target <= position) {
      state.check_pair(position, index);
    } else {
      state.entries.push_back(State::Waiting{static_cast<std::uint32_t>(index),
                                             static_cast<std::uint32_t>(position),
                                             state.waiting[target]});
      state.waiting[target] = static_cast<std::uint32_t>(state.entries.size() - 1);
    }
  }
}

const Status& RelationRules::status() const {
  return state_->attribute_status ? state_->pair_status : state_->attribute_status;
}

Status check_relation_pairs(const SchemaItems& schema) {
  RelationPairing pairing(schema, schema.relation_field_count());
  std::vector<std::uint32_t> paired(schema.relation_field_count(), 0);
  for (std::size_t model = 0; model < schema.models().size(); ++model) {
    pairing.add_model(model);
  }
  for (std::size_t model = 0; model < schema.models().size(); ++model) {
    // Only relation fields have rules here; they are in field order.
    const auto [first, last] = pairing.facts().relation_fields(model);
    for (std::size_t index = first; index < last; ++index) {
      if (Status status = pairing.check_field(model, index, paired); !status) return status;
    }
  }
  return ok_status();
}

}  // namespace korvel::checker
