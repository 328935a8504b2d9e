// Checks of relations as pairs of fields: each relation field's opposite in its target model,
// then, once per pair, its kind (many-to-many, one-to-many, one-to-one), the side that owns the
// foreign key and whether the keys fit that kind.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "diagnostics/diagnostic_support.hpp"

namespace korvel::diagnostics {

namespace {

struct RelationKeys {
  enum class Kind { None, Keys, Invalid };
  Kind kind = Kind::None;
  std::vector<std::string> fields;
  std::vector<std::string> references;

  bool has_keys() const { return kind == Kind::Keys; }
};

RelationKeys relation_keys(const std::vector<Attribute>& attributes) {
  const Attribute* relation = find_tree_attribute(attributes, "relation");
  if (relation == nullptr) return {};
  const AttributeValue* fields = named_argument_value(*relation, "fields");
  const AttributeValue* references = named_argument_value(*relation, "references");
  if (fields == nullptr && references == nullptr) return {};
  RelationKeys invalid{RelationKeys::Kind::Invalid, {}, {}};
  if (fields == nullptr || references == nullptr) return invalid;
  auto local = identifier_list(*fields);
  auto referenced = identifier_list(*references);
  if (!local || !referenced || local->size() != referenced->size()) return invalid;
  return RelationKeys{RelationKeys::Kind::Keys, std::move(*local), std::move(*referenced)};
}

std::optional<std::string_view> field_relation_name(const ModelField& field) {
  const Attribute* relation = find_tree_attribute(field.attributes, "relation");
  if (relation == nullptr) return std::nullopt;
  return relation_name(*relation);
}

bool is_unique(const ModelField& field) {
  return find_tree_attribute(field.attributes, "unique") != nullptr;
}

std::string join(const std::vector<std::string>& names, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) joined.append(separator);
    joined.append(names[i]);
  }
  return joined;
}

// Field type and relation name of a field that may stand opposite another. The relation name
// is marked present or absent, so an absent name never equals an empty one.
std::string opposite_key(std::string_view field_type, std::optional<std::string_view> name) {
  std::string key(field_type);
  key.push_back('\0');
  if (name) {
    key.push_back('1');
    key.append(*name);
  } else {
    key.push_back('0');
  }
  return key;
}

// What the pair checks ask of one model more than once, computed once per pass.
struct ModelFacts {
  // Positions of the fields that may stand opposite a relation field, by `opposite_key`.
  std::unordered_map<std::string, std::vector<std::size_t>> opposites;
  // The identifier lists of the `@@uniques` and `@@ids` attributes, joined by NUL.
  std::unordered_set<std::string> block_keys;
  std::size_t id_fields = 0;
  const ModelField* first_id_field = nullptr;
};

class RelationPairs {
 public:
  RelationPairs(const IndexLookup& index, const ModelTable& models,
                std::vector<Diagnostic>& diagnostics)
      : index_(index), models_(models), diagnostics_(diagnostics) {
    for (const ModelBlock* model : models.models()) {
      ModelFacts& facts = facts_[model];
      for (std::size_t i = 0; i < model->fields.size(); ++i) {
        const ModelField& field = model->fields[i];
        if (models.is_model_name(field.field_type)) {
          facts.opposites[opposite_key(field.field_type, field_relation_name(field))].push_back(i);
        }
        if (find_tree_attribute(field.attributes, "id") != nullptr) {
          if (facts.id_fields++ == 0) facts.first_id_field = &field;
        }
      }
      for (const Attribute& attribute : model->attributes) {
        if (attribute.name != "uniques" && attribute.name != "ids") continue;
        if (auto names = identifier_list_argument(attribute)) {
          facts.block_keys.insert(join(*names, std::string_view("\0", 1)));
        }
      }
    }
  }

  void run() {
    for (const ModelBlock* model : models_.models()) {
      for (std::size_t position = 0; position < model->fields.size(); ++position) {
        check_field(*model, position);
      }
    }
  }

 private:
  void check_field(const ModelBlock& model, std::size_t position) {
    const ModelField& field = model.fields[position];
    const ModelBlock* target = models_.model(field.field_type);
    if (target == nullptr) return;
    const std::optional<std::string_view> name = field_relation_name(field);

    // The target's fields that point back with the same relation name, the field itself left
    // out; two are enough to tell an ambiguous opposite.
    std::vector<std::size_t> candidates;
    const ModelFacts& target_facts = facts_.at(target);
    const auto group = target_facts.opposites.find(opposite_key(model.name, name));
    if (group != target_facts.opposites.end()) {
      for (std::size_t opposite : group->second) {
        if (target->name == model.name && opposite == position) continue;
        candidates.push_back(opposite);
        if (candidates.size() == 2) break;
      }
    }

    if (candidates.empty()) {
      const std::string suffix =
          name ? fill(" using @relation(name: \"{}\")", {*name}) : std::string();
      report(diagnostics_, field_range(model, field), "korvel.missingOppositeRelation",
             "Relation field `{}.{}` targets model `{}`{}, but `{}` has no compatible opposite "
             "relation field pointing back to `{}`",
             {model.name, field.name, target->name, suffix, target->name, model.name});
      return;
    }
    if (candidates.size() > 1) {
      report(diagnostics_, field_range(model, field), "korvel.ambiguousRelation",
             "Ambiguous relation field `{}.{}`: model `{}` has multiple possible opposite fields "
             "pointing back to `{}`; add matching @relation(name: \"...\") attributes to both "
             "sides",
             {model.name, field.name, target->name, model.name});
      return;
    }

    const ModelField& opposite = target->fields[candidates.front()];
    std::string side = model.name + "." + field.name;
    std::string other = target->name + "." + opposite.name;
    if (other < side) std::swap(side, other);
    if (!handled_.insert(side + "|" + other).second) return;
    check_pair(model, field, *target, opposite, name.has_value());
  }

  void check_pair(const ModelBlock& model, const ModelField& field, const ModelBlock& target,
                  const ModelField& opposite, bool named) {
    if (target.name == model.name && !named) {
      report(diagnostics_, field_range(model, field), "korvel.unnamedSelfRelation",
             "Self relation `{}.{}` must declare the same non-empty @relation(name: \"...\") on "
             "both sides",
             {model.name, field.name});
      return;
    }
    const RelationKeys keys = relation_keys(field.attributes);
    const RelationKeys opposite_keys = relation_keys(opposite.attributes);
    if (keys.kind == RelationKeys::Kind::Invalid ||
        opposite_keys.kind == RelationKeys::Kind::Invalid) {
      return;
    }

    if (field.list && opposite.list) {
      if (keys.has_keys() || opposite_keys.has_keys()) {
        report(diagnostics_, field_range(model, field), "korvel.mappedManyToMany",
               "Many-to-many relation `{}.{}` <-> `{}.{}` cannot declare fields/references; "
               "implicit join relations require two unmapped list fields",
               {model.name, field.name, target.name, opposite.name});
      }
      check_inverse_relation_options(model, field);
      check_inverse_relation_options(target, opposite);
      check_many_to_many_id(model, field_range(model, field));
      if (target.name != model.name) check_many_to_many_id(target, field_range(target, opposite));
      return;
    }
    if (field.list) {
      check_one_to_many(model, field, keys, target, opposite, opposite_keys);
      return;
    }
    if (opposite.list) {
      check_one_to_many(target, opposite, opposite_keys, model, field, keys);
      return;
    }

    if (keys.has_keys() && opposite_keys.has_keys()) {
      report(diagnostics_, field_range(model, field), "korvel.multipleRelationOwners",
             "One-to-one relation `{}.{}` <-> `{}.{}` declares fields/references on both sides; "
             "only one side may own the foreign key",
             {model.name, field.name, target.name, opposite.name});
      return;
    }
    if (!keys.has_keys() && !opposite_keys.has_keys()) {
      report(diagnostics_, field_range(model, field), "korvel.missingRelationKeys",
             "One-to-one relation `{}.{}` <-> `{}.{}` requires fields/references on exactly one "
             "FK-owning side",
             {model.name, field.name, target.name, opposite.name});
      return;
    }
    const bool owns = keys.has_keys();
    const ModelBlock& owner = owns ? model : target;
    const ModelField& owner_field = owns ? field : opposite;
    const RelationKeys& owner_keys = owns ? keys : opposite_keys;
    const ModelBlock& inverse = owns ? target : model;
    const ModelField& inverse_field = owns ? opposite : field;
    check_relation_owner(owner, owner_field, inverse, owner_keys);
    check_inverse_relation_options(inverse, inverse_field);
    if (is_unique(owner_field)) {
      if (owner_keys.fields.size() > 1) {
        report(diagnostics_, field_range(owner, owner_field), "korvel.compositeRelationUnique",
               "Composite one-to-one relation `{}.{}` cannot place @unique on the relation field; "
               "declare @@uniques([...]) for the complete local foreign-key tuple",
               {owner.name, owner_field.name});
      }
    } else if (!is_unique_key_set(owner, owner_keys.fields)) {
      report(diagnostics_, field_range(owner, owner_field), "korvel.oneToOneRequiresUnique",
             "One-to-one relation `{}.{}` requires @unique on the relation field or its local "
             "foreign-key field",
             {owner.name, owner_field.name});
    }
  }

  void check_one_to_many(const ModelBlock& list_model, const ModelField& list_field,
                         const RelationKeys& list_keys, const ModelBlock& single_model,
                         const ModelField& single_field, const RelationKeys& single_keys) {
    if (!single_keys.has_keys()) {
      report(diagnostics_, field_range(single_model, single_field), "korvel.missingRelationKeys",
             "One-to-many relation `{}.{}` <-> `{}.{}` requires fields/references on the singular "
             "FK-owning side `{}.{}`",
             {list_model.name, list_field.name, single_model.name, single_field.name,
              single_model.name, single_field.name});
      return;
    }
    check_relation_owner(single_model, single_field, list_model, single_keys);
    if (is_unique(single_field) || is_unique_key_set(single_model, single_keys.fields)) {
      report(diagnostics_, field_range(single_model, single_field),
             "korvel.relationCardinalityMismatch",
             "Relation `{}.{}` is unique, so its opposite `{}.{}` must be singular instead of a "
             "list",
             {single_model.name, single_field.name, list_model.name, list_field.name});
    }
    check_inverse_relation_options(list_model, list_field);
    if (list_keys.has_keys() && (list_keys.fields != single_keys.references ||
                                 list_keys.references != single_keys.fields)) {
      report(diagnostics_, field_range(list_model, list_field), "korvel.invalidInverseRelationKeys",
             "List relation `{}.{}` must mirror the owning side: expected fields: [{}], "
             "references: [{}]",
             {list_model.name, list_field.name, join(single_keys.references, ", "),
              join(single_keys.fields, ", ")});
    }
  }

  void check_relation_owner(const ModelBlock& owner, const ModelField& field,
                            const ModelBlock& other, const RelationKeys& keys) {
    const IndexField* indexed = index_field(owner, field);
    if (indexed == nullptr) return;
    const std::vector<const ModelField*> local = referenced_fields(owner, keys.fields);
    const std::vector<const ModelField*> referenced = referenced_fields(other, keys.references);
    if (local.size() < keys.fields.size() || referenced.size() < keys.references.size()) return;

    const IndexAttribute* relation = index_.relation(*indexed);
    if (!is_unique_key_set(other, keys.references)) {
      const IndexArgument* argument =
          relation != nullptr ? index_.argument(*relation, "references") : nullptr;
      const IndexEntry* first =
          argument != nullptr ? index_.value(*argument, keys.references.front()) : nullptr;
      report(diagnostics_, first != nullptr ? first->range : indexed->range,
             "korvel.referenceMustBeUnique",
             "Relation `{}.{}` references `{}.[{}]`, which must declare @id or @unique, or match "
             "@@ids([...]) or @@uniques([...]).",
             {owner.name, field.name, other.name, join(keys.references, ", ")});
    }

    const Attribute* tree_relation = find_tree_attribute(field.attributes, "relation");
    for (std::string_view action_name : {"onDelete", "onUpdate"}) {
      const AttributeValue* action =
          tree_relation != nullptr ? named_argument_value(*tree_relation, action_name) : nullptr;
      if (action == nullptr || (action->kind != AttributeValue::Kind::String &&
                                action->kind != AttributeValue::Kind::Bare)) {
        continue;
      }
      const Range range = argument_range(relation, action_name, *indexed);
      if (action->text == "SetNull" &&
          std::any_of(local.begin(), local.end(),
                      [](const ModelField* key) { return !key->optional; })) {
        report(diagnostics_, range, "korvel.setNullRequiresOptionalField",
               "`{}: SetNull` requires every local foreign-key field to be optional.",
               {action_name});
      } else if (action->text == "SetDefault" && !local.empty() &&
                 std::any_of(local.begin(), local.end(), [](const ModelField* key) {
                   return find_tree_attribute(key->attributes, "default") == nullptr;
                 })) {
        report(diagnostics_, range, "korvel.setDefaultRequiresDefault",
               "`{}: SetDefault` requires every local foreign-key field to define `@default(...)`.",
               {action_name});
      }
    }
  }

  // The side that owns no foreign key carries no storage options.
  void check_inverse_relation_options(const ModelBlock& model, const ModelField& field) {
    const Attribute* relation = find_tree_attribute(field.attributes, "relation");
    if (relation == nullptr) return;
    const IndexField* indexed = index_field(model, field);
    if (indexed == nullptr) return;
    const IndexAttribute* indexed_relation = index_.relation(*indexed);
    for (std::string_view option : {"map", "onDelete", "onUpdate"}) {
      if (named_argument_value(*relation, option) == nullptr) continue;
      report(diagnostics_, argument_range(indexed_relation, option, *indexed),
             "korvel.referentialOptionOnInverse",
             "Relation `{}.{}` does not own a foreign key, so `{}` must be declared on the "
             "singular side with fields/references.",
             {model.name, field.name, option});
    }
  }

  void check_many_to_many_id(const ModelBlock& model, const Range& fallback) {
    const ModelFacts& facts = facts_.at(&model);
    const ModelField* id = facts.first_id_field;
    if (facts.id_fields == 1 && !id->list && !id->optional &&
        !models_.is_model_name(id->field_type)) {
      return;
    }
    const IndexDeclaration* indexed = index_.model(model.name);
    report(diagnostics_, indexed != nullptr ? indexed->body_range : fallback,
           "korvel.manyToManyRequiresId",
           "Implicit many-to-many relations require model `{}` to have exactly one scalar @id "
           "field.",
           {model.name});
  }

  bool is_unique_key_set(const ModelBlock& model, const std::vector<std::string>& names) const {
    const bool every_field_unique =
        std::all_of(names.begin(), names.end(), [&](const std::string& name) {
          const ModelField* field = models_.field(model, name);
          return field != nullptr && (find_tree_attribute(field->attributes, "unique") != nullptr ||
                                      find_tree_attribute(field->attributes, "id") != nullptr);
        });
    if (every_field_unique) return true;
    return facts_.at(&model).block_keys.contains(join(names, std::string_view("\0", 1)));
  }

  std::vector<const ModelField*> referenced_fields(const ModelBlock& model,
                                                   const std::vector<std::string>& names) const {
    std::vector<const ModelField*> fields;
    for (const std::string& name : names) {
      if (const ModelField* field = models_.field(model, name)) fields.push_back(field);
    }
    return fields;
  }

  const IndexField* index_field(const ModelBlock& model, const ModelField& field) const {
    const IndexDeclaration* declaration = index_.model(model.name);
    return declaration != nullptr ? index_.field(*declaration, field.name) : nullptr;
  }

  Range field_range(const ModelBlock& model, const ModelField& field) const {
    const IndexField* indexed = index_field(model, field);
    return indexed != nullptr ? indexed->range : Range{};
  }

  Range argument_range(const IndexAttribute* relation, std::string_view name,
                       const IndexField& indexed) const {
    const IndexArgument* argument =
        relation != nullptr ? index_.argument(*relation, name) : nullptr;
    return argument != nullptr ? argument->name_range : indexed.range;
  }

  const IndexLookup& index_;
  const ModelTable& models_;
  std::vector<Diagnostic>& diagnostics_;
  std::unordered_map<const ModelBlock*, ModelFacts> facts_;
  std::unordered_set<std::string> handled_;
};

}  // namespace

void check_relation_pairs(const Schema& /*schema*/, const IndexLookup& index,
                          const ModelTable& models, std::vector<Diagnostic>& diagnostics) {
  RelationPairs(index, models, diagnostics).run();
}

}  // namespace korvel::diagnostics
