// Checks of relations as pairs of fields: each relation field's opposite in its target model,
// then, once per pair, its kind (many-to-many, one-to-many, one-to-one), the side that owns the
// foreign key and whether the keys fit that kind.
#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "diagnostics/diagnostic_support.hpp"
#include "korvel/prefetch.hpp"

namespace korvel::diagnostics {

namespace {

// The bare words of a `fields:` or `references:` array, read in place in the tree.
class KeyNames {
 public:
  KeyNames() = default;
  explicit KeyNames(std::span<const AttributeValue> words) : words_(words) {}

  std::size_t size() const { return words_.size(); }
  std::string_view operator[](std::size_t i) const { return words_[i].text; }
  std::string_view front() const { return words_.front().text; }

  bool operator==(const KeyNames& other) const {
    return std::equal(
        words_.begin(), words_.end(), other.words_.begin(), other.words_.end(),
        [](const AttributeValue& a, const AttributeValue& b) { return a.text == b.text; });
  }

 private:
  std::span<const AttributeValue> words_;
};

// Whether the value is an array of one or more bare words.
bool is_identifier_array(const AttributeValue& value) {
  return value.kind == AttributeValue::Kind::Array && !value.array.empty() &&
         std::all_of(value.array.begin(), value.array.end(), [](const AttributeValue& element) {
           return element.kind == AttributeValue::Kind::Bare;
         });
}

struct RelationKeys {
  enum class Kind { None, Keys, Invalid };
  Kind kind = Kind::None;
  KeyNames fields;
  KeyNames references;

  bool has_keys() const { return kind == Kind::Keys; }
};

RelationKeys relation_keys(const AttributeValue* fields, const AttributeValue* references) {
  if (fields == nullptr && references == nullptr) return {};
  RelationKeys invalid{RelationKeys::Kind::Invalid, {}, {}};
  if (fields == nullptr || references == nullptr) return invalid;
  if (!is_identifier_array(*fields) || !is_identifier_array(*references) ||
      fields->array.size() != references->array.size()) {
    return invalid;
  }
  return RelationKeys{RelationKeys::Kind::Keys, KeyNames(fields->array),
                      KeyNames(references->array)};
}

// What the pair checks read from the first `relation` attribute of a field: the first named
// arguments with these names. Read again where a check needs it: a scan of a few arguments
// costs less than keeping the facts of every field of the schema.
struct RelationFacts {
  const AttributeValue* map = nullptr;
  const AttributeValue* on_delete = nullptr;
  const AttributeValue* on_update = nullptr;
  RelationKeys keys;
};

RelationFacts read_relation(const Attribute* relation) {
  RelationFacts facts;
  if (relation == nullptr) return facts;
  const AttributeValue* fields = nullptr;
  const AttributeValue* references = nullptr;
  for (const AttributeArgument& argument : relation->arguments) {
    if (argument.kind != AttributeArgument::Kind::Named) continue;
    const std::string_view name = argument.name;
    const AttributeValue** slot = is_word(name, "fields")       ? &fields
                                  : is_word(name, "references") ? &references
                                  : is_word(name, "map")        ? &facts.map
                                  : is_word(name, "onDelete")   ? &facts.on_delete
                                  : is_word(name, "onUpdate")   ? &facts.on_update
                                                                : nullptr;
    if (slot != nullptr && *slot == nullptr) *slot = &argument.value;
  }
  facts.keys = relation_keys(fields, references);
  return facts;
}

template <class Names>
std::string join(const Names& names, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) joined.append(separator);
    joined.append(names[i]);
  }
  return joined;
}

constexpr std::string_view kKeySeparator("\0", 1);

// What a field that may stand opposite a relation field is found by: the model that holds it,
// the model it points at (the first model of its type's name, as an ordinal) and its relation
// name (absent and empty told apart).
struct OppositeKey {
  std::size_t model;
  std::size_t type;
  bool named;
  std::string_view name;

  bool operator==(const OppositeKey&) const = default;
};

struct OppositeHash {
  std::size_t operator()(const OppositeKey& key) const {
    const std::uint64_t numbers = ((key.model * 1000003 ^ key.type) << 1) | key.named;
    return NameHash()(key.name) ^ static_cast<std::size_t>(numbers * 0x9E3779B97F4A7C15ULL);
  }
};

// The positions of the first three such fields: enough for two that are not the asking field.
struct OppositeSlots {
  std::size_t count = 0;
  std::size_t positions[3] = {};
};

// The two sides of a relation pair, each a model name and a field name, the smaller side first.
struct PairKey {
  std::string_view model_a, field_a, model_b, field_b;
  bool operator==(const PairKey&) const = default;
};

struct PairHash {
  std::size_t operator()(const PairKey& key) const {
    NameHash hash;
    std::size_t h = hash(key.model_a);
    for (std::string_view part : {key.field_a, key.model_b, key.field_b}) {
      h = h * 1000003 ^ hash(part);
    }
    return h;
  }
};

// What the pair checks ask of one model, read on first use.
struct ModelFacts {
  bool block_keys_read = false;
  // The identifier lists of the `@@uniques` and `@@ids` attributes, joined by NUL.
  std::unordered_set<std::string> block_keys;
  bool ids_read = false;
  std::size_t id_fields = 0;
  const ModelField* first_id_field = nullptr;
};

struct OrdinalHash {
  // An odd multiplier keeps the low bits apart and fills the high ones.
  std::size_t operator()(std::size_t ordinal) const {
    return static_cast<std::size_t>(ordinal * 0x9E3779B97F4A7C15ULL);
  }
};

class RelationPairs {
 public:
  RelationPairs(const IndexLookup& index, const ModelTable& models,
                std::vector<Diagnostic>& diagnostics)
      : index_(index),
        models_(models),
        diagnostics_(diagnostics),
        partners_(models.total_field_count() + 1, 0) {}

  // The model at `m` is linked, and so is every model before it. Each model is checked as soon
  // as every model its fields point at is linked too, in model order; most point at a model
  // near them, which is then still in the cache.
  void model_linked(std::size_t m) {
    const std::span<const FieldLink> links = models_.links(m);
    std::uint32_t last_target = 0;
    for (const FieldLink& link : links) {
      if (link.target != nullptr) last_target = std::max(last_target, link.target_ordinal);
    }
    last_targets_.push_back(last_target);
    // The model is checked soon, mostly once the next model is linked: its fields' entries are
    // asked for now, so that they are not a trip to memory each by then.
    prefetch_bytes(&partners_[models_.first_field(m)], sizeof(std::uint32_t));
    // The opposites of a relation field are searched among its target's fields in place; only
    // the fields of long models are put in a table first.
    if (models_.models()[m]->fields.size() > kShortModel) add_opposites(m, links);
    while (next_ <= m && last_targets_[next_] <= m) check_model(next_++);
  }

  // Every model is linked: the models still waiting are checked.
  void all_linked() {
    while (next_ < last_targets_.size()) check_model(next_++);
  }

 private:
  void add_opposites(std::size_t m, std::span<const FieldLink> links) {
    const ModelBlock& model = *models_.models()[m];
    for (std::size_t i = 0; i < links.size(); ++i) {
      const FieldLink& link = links[i];
      if (link.target == nullptr) continue;
      const Attribute* relation = link.tree_relation(model.fields[i]);
      const auto name =
          relation != nullptr ? relation_name(*relation) : std::optional<std::string_view>();
      OppositeSlots& slots = *opposites_
                                  .try_emplace(OppositeKey{m, link.target_ordinal, name.has_value(),
                                                           name.value_or(std::string_view())})
                                  .first;
      if (slots.count < 3) slots.positions[slots.count++] = i;
    }
  }

  void check_model(std::size_t m) {
    const std::span<const FieldLink> links = models_.links(m);
    for (std::size_t position = 0; position < links.size(); ++position) {
      if (links[position].target != nullptr) check_field(m, position, links[position]);
    }
  }

  // The field at `position` of the model with ordinal `m`, whose type names a model.
  void check_field(std::size_t m, std::size_t position, const FieldLink& link) {
    const ModelBlock& model = *models_.models()[m];
    const ModelField& field = model.fields[position];
    const ModelBlock* target = link.target;
    const Attribute* relation = link.tree_relation(field);
    const std::optional<std::string_view> name =
        relation != nullptr ? relation_name(*relation) : std::nullopt;

    // The target's fields that point back with the same relation name, the field itself left
    // out; two are enough to tell an ambiguous opposite.
    std::size_t candidates[2];
    std::size_t count = 0;
    const std::size_t back = models_.first_of_name(m);
    if (target->fields.size() <= kShortModel) {
      const std::span<const FieldLink> links = models_.links(link.target_ordinal);
      for (std::size_t k = 0; k < links.size() && count < 2; ++k) {
        const FieldLink& other = links[k];
        if (other.target == nullptr || other.target_ordinal != back) continue;
        const Attribute* other_relation = other.tree_relation(target->fields[k]);
        if ((other_relation != nullptr ? relation_name(*other_relation) : std::nullopt) != name) {
          continue;
        }
        if (target->name == model.name && k == position) continue;
        candidates[count++] = k;
      }
    } else if (const OppositeSlots* slots =
                   opposites_.find(OppositeKey{link.target_ordinal, back, name.has_value(),
                                               name.value_or(std::string_view())})) {
      for (std::size_t k = 0; k < slots->count && count < 2; ++k) {
        const std::size_t opposite = slots->positions[k];
        if (target->name == model.name && opposite == position) continue;
        candidates[count++] = opposite;
      }
    }

    if (count == 0) {
      const std::string suffix =
          name ? fill(" using @relation(name: \"{}\")", {*name}) : std::string();
      report(diagnostics_, field_range(model, field), "korvel.missingOppositeRelation",
             "Relation field `{}.{}` targets model `{}`{}, but `{}` has no compatible opposite "
             "relation field pointing back to `{}`",
             {model.name, field.name, target->name, suffix, target->name, model.name});
      return;
    }
    if (count > 1) {
      report(diagnostics_, field_range(model, field), "korvel.ambiguousRelation",
             "Ambiguous relation field `{}.{}`: model `{}` has multiple possible opposite fields "
             "pointing back to `{}`; add matching @relation(name: \"...\") attributes to both "
             "sides",
             {model.name, field.name, target->name, model.name});
      return;
    }

    const ModelField& opposite = target->fields[candidates[0]];
    if (!first_meeting(m, position, link.target_ordinal, candidates[0])) return;
    check_pair(model, field, *target, opposite, name.has_value());
  }

  // Whether the pair of the field at `position` of the model at `m` and the field at `opposite`
  // of the model at `t` is met for the first time. A pair is told by the names of its two
  // models and fields, so fields of models of one name and fields of one name in a model fall
  // together.
  bool first_meeting(std::size_t m, std::size_t position, std::size_t t, std::size_t opposite) {
    if (!is_plain(m) || !is_plain(t)) {
      const ModelBlock& model = *models_.models()[m];
      const ModelBlock& target = *models_.models()[t];
      PairKey pair{model.name, model.fields[position].name, target.name,
                   target.fields[opposite].name};
      if (std::tie(pair.model_b, pair.field_b) < std::tie(pair.model_a, pair.field_a)) {
        pair = PairKey{pair.model_b, pair.field_b, pair.model_a, pair.field_a};
      }
      return handled_.try_emplace(pair).second;
    }
    // Between models whose names and field names are all their own, the names of a side tell
    // one field, and each field is checked once: the pair was met before only if the opposite,
    // checked earlier, chose this field. A field ordinal per side stands for the names, which
    // a table keyed by them would read through pointers all over the tree, at a cache miss
    // each in a large schema.
    const std::size_t side = models_.first_field(m) + position;
    const std::size_t other = models_.first_field(t) + opposite;
    if (partners_[other] == side + 1) return false;
    partners_[side] = static_cast<std::uint32_t>(other + 1);
    return true;
  }

  // Whether no other model has the model's name and no two of its fields share a name.
  bool is_plain(std::size_t m) const {
    return !models_.has_shared_name(m) && !models_.has_repeated_fields(m);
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
    const RelationFacts facts = relation_facts(model, field);
    const RelationFacts opposite_facts = relation_facts(target, opposite);
    const RelationKeys& keys = facts.keys;
    const RelationKeys& opposite_keys = opposite_facts.keys;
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
      check_inverse_relation_options(model, field, facts);
      check_inverse_relation_options(target, opposite, opposite_facts);
      check_many_to_many_id(model, field_range(model, field));
      if (target.name != model.name) check_many_to_many_id(target, field_range(target, opposite));
      return;
    }
    if (field.list) {
      check_one_to_many(model, field, facts, target, opposite, opposite_facts);
      return;
    }
    if (opposite.list) {
      check_one_to_many(target, opposite, opposite_facts, model, field, facts);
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
    const RelationFacts& owner_facts = owns ? facts : opposite_facts;
    const RelationKeys& owner_keys = owner_facts.keys;
    const ModelBlock& inverse = owns ? target : model;
    const ModelField& inverse_field = owns ? opposite : field;
    check_relation_owner(owner, owner_field, inverse, owner_facts);
    check_inverse_relation_options(inverse, inverse_field, owns ? opposite_facts : facts);
    if (facts_of(owner, owner_field).unique) {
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
                         const RelationFacts& list_facts, const ModelBlock& single_model,
                         const ModelField& single_field, const RelationFacts& single_facts) {
    const RelationKeys& list_keys = list_facts.keys;
    const RelationKeys& single_keys = single_facts.keys;
    if (!single_keys.has_keys()) {
      report(diagnostics_, field_range(single_model, single_field), "korvel.missingRelationKeys",
             "One-to-many relation `{}.{}` <-> `{}.{}` requires fields/references on the singular "
             "FK-owning side `{}.{}`",
             {list_model.name, list_field.name, single_model.name, single_field.name,
              single_model.name, single_field.name});
      return;
    }
    check_relation_owner(single_model, single_field, list_model, single_facts);
    if (facts_of(single_model, single_field).unique ||
        is_unique_key_set(single_model, single_keys.fields)) {
      report(diagnostics_, field_range(single_model, single_field),
             "korvel.relationCardinalityMismatch",
             "Relation `{}.{}` is unique, so its opposite `{}.{}` must be singular instead of a "
             "list",
             {single_model.name, single_field.name, list_model.name, list_field.name});
    }
    check_inverse_relation_options(list_model, list_field, list_facts);
    if (list_keys.has_keys() && (list_keys.fields != single_keys.references ||
                                 list_keys.references != single_keys.fields)) {
      report(diagnostics_, field_range(list_model, list_field), "korvel.invalidInverseRelationKeys",
             "List relation `{}.{}` must mirror the owning side: expected fields: [{}], "
             "references: [{}]",
             {list_model.name, list_field.name, join(single_keys.references, ", "),
              join(single_keys.fields, ", ")});
    }
  }

  // `facts` are those of the owner's field.
  void check_relation_owner(const ModelBlock& owner, const ModelField& field,
                            const ModelBlock& other, const RelationFacts& facts) {
    const RelationKeys& keys = facts.keys;
    // The index field gives the ranges of a report only, and a field without one reports
    // nothing; it is looked up when a report is made.
    const IndexedField indexed(models_, owner, field);
    // Every key must name a field of its model; what the actions ask of the local ones.
    bool local_required = false;
    bool local_without_default = false;
    for (std::size_t i = 0; i < keys.fields.size(); ++i) {
      const ModelField* key = models_.field(owner, keys.fields[i]);
      if (key == nullptr) return;
      local_required = local_required || !key->optional;
      local_without_default = local_without_default || !facts_of(owner, *key).has_default;
    }
    for (std::size_t i = 0; i < keys.references.size(); ++i) {
      if (models_.field(other, keys.references[i]) == nullptr) return;
    }

    // The index attribute gives the ranges of a report only.
    const IndexAttribute* relation = nullptr;
    const auto indexed_relation = [&] {
      if (relation == nullptr) relation = index_.relation(indexed.get());
      return relation;
    };
    if (!is_unique_key_set(other, keys.references) && indexed.find() != nullptr) {
      const IndexAttribute* attribute = indexed_relation();
      const IndexArgument* argument =
          attribute != nullptr ? index_.argument(*attribute, "references") : nullptr;
      const IndexEntry* first =
          argument != nullptr ? index_.value(*argument, keys.references.front()) : nullptr;
      report(diagnostics_, first != nullptr ? first->range : indexed.get().range,
             "korvel.referenceMustBeUnique",
             "Relation `{}.{}` references `{}.[{}]`, which must declare @id or @unique, or match "
             "@@ids([...]) or @@uniques([...]).",
             {owner.name, field.name, other.name, join(keys.references, ", ")});
    }

    for (std::string_view action_name : {"onDelete", "onUpdate"}) {
      const AttributeValue* action = action_name == "onDelete" ? facts.on_delete : facts.on_update;
      if (action == nullptr || (action->kind != AttributeValue::Kind::String &&
                                action->kind != AttributeValue::Kind::Bare)) {
        continue;
      }
      if ((action->text == "SetNull" || action->text == "SetDefault") &&
          indexed.find() == nullptr) {
        continue;
      }
      if (action->text == "SetNull" && local_required) {
        report(diagnostics_, argument_range(indexed_relation(), action_name, indexed.get()),
               "korvel.setNullRequiresOptionalField",
               "`{}: SetNull` requires every local foreign-key field to be optional.",
               {action_name});
      } else if (action->text == "SetDefault" && local_without_default) {
        report(diagnostics_, argument_range(indexed_relation(), action_name, indexed.get()),
               "korvel.setDefaultRequiresDefault",
               "`{}: SetDefault` requires every local foreign-key field to define `@default(...)`.",
               {action_name});
      }
    }
  }

  // The side that owns no foreign key carries no storage options; `facts` are those of the
  // field.
  void check_inverse_relation_options(const ModelBlock& model, const ModelField& field,
                                      const RelationFacts& facts) {
    if (facts.map == nullptr && facts.on_delete == nullptr && facts.on_update == nullptr) return;
    const IndexField* indexed = models_.indexed_field(model, field);
    if (indexed == nullptr) return;
    const IndexAttribute* indexed_relation = index_.relation(*indexed);
    const std::pair<std::string_view, const AttributeValue*> options[] = {
        {"map", facts.map}, {"onDelete", facts.on_delete}, {"onUpdate", facts.on_update}};
    for (const auto& [option, value] : options) {
      if (value == nullptr) continue;
      report(diagnostics_, argument_range(indexed_relation, option, *indexed),
             "korvel.referentialOptionOnInverse",
             "Relation `{}.{}` does not own a foreign key, so `{}` must be declared on the "
             "singular side with fields/references.",
             {model.name, field.name, option});
    }
  }

  void check_many_to_many_id(const ModelBlock& model, const Range& fallback) {
    ModelFacts& facts = model_facts(model);
    if (!facts.ids_read) {
      facts.ids_read = true;
      for (const ModelField& field : model.fields) {
        if (!facts_of(model, field).id) continue;
        if (facts.id_fields++ == 0) facts.first_id_field = &field;
      }
    }
    const ModelField* id = facts.first_id_field;
    if (facts.id_fields == 1 && !id->list && !id->optional &&
        !models_.is_model_name(id->field_type)) {
      return;
    }
    const IndexDeclaration* indexed = models_.indexed(model);
    report(diagnostics_, indexed != nullptr ? indexed->body_range : fallback,
           "korvel.manyToManyRequiresId",
           "Implicit many-to-many relations require model `{}` to have exactly one scalar @id "
           "field.",
           {model.name});
  }

  bool is_unique_key_set(const ModelBlock& model, const KeyNames& names) {
    bool every_field_unique = true;
    for (std::size_t i = 0; i < names.size() && every_field_unique; ++i) {
      const ModelField* field = models_.field(model, names[i]);
      every_field_unique =
          field != nullptr && (facts_of(model, *field).unique || facts_of(model, *field).id);
    }
    if (every_field_unique) return true;
    if (model.attributes.empty()) return false;  // no block keys, nothing to remember
    ModelFacts& facts = model_facts(model);
    if (!facts.block_keys_read) {
      facts.block_keys_read = true;
      for (const Attribute& attribute : model.attributes) {
        if (attribute.name != "uniques" && attribute.name != "ids") continue;
        if (auto listed = identifier_list_argument(attribute)) {
          facts.block_keys.insert(join(*listed, kKeySeparator));
        }
      }
    }
    return facts.block_keys.contains(join(names, kKeySeparator));
  }

  // The facts of the model, made on its first use: few models are asked.
  ModelFacts& model_facts(const ModelBlock& model) {
    return *facts_.try_emplace(models_.ordinal(model)).first;
  }

  // What the model table read from the field's attributes.
  const FieldLink& facts_of(const ModelBlock& model, const ModelField& field) const {
    return models_.link(model, field);
  }

  RelationFacts relation_facts(const ModelBlock& model, const ModelField& field) const {
    return read_relation(models_.link(model, field).tree_relation(field));
  }

  Range field_range(const ModelBlock& model, const ModelField& field) const {
    const IndexField* indexed = models_.indexed_field(model, field);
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
  FlatMap<std::size_t, ModelFacts, OrdinalHash> facts_;  // by the model's ordinal
  FlatMap<OppositeKey, OppositeSlots, OppositeHash> opposites_;
  // The pairs checked so far with a side in a model that is not plain (see is_plain).
  FlatMap<PairKey, bool, PairHash> handled_;
  // By field ordinal, the ordinal plus one of the opposite that the field's pair was first
  // checked with, 0 for none; for pairs between plain models. Made whole at once (and one
  // longer, so that the entry after the last field may be prefetched): grown as the models
  // are linked, it moved to new memory each time.
  std::vector<std::uint32_t> partners_;
  // By model, the greatest ordinal of a model that its fields point at (0 without one).
  std::vector<std::uint32_t> last_targets_;
  std::size_t next_ = 0;  // the first model not yet checked
};

}  // namespace

class RelationPairChecks::Pairs : public RelationPairs {
 public:
  using RelationPairs::RelationPairs;
};

RelationPairChecks::RelationPairChecks(const IndexLookup& index) : index_(index) {}

RelationPairChecks::~RelationPairChecks() = default;

void RelationPairChecks::model_linked(const ModelTable& models, std::size_t ordinal) {
  if (!pairs_) pairs_ = std::make_unique<Pairs>(index_, models, diagnostics_);
  pairs_->model_linked(ordinal);
}

void RelationPairChecks::all_linked(const ModelTable& /*models*/) {
  if (pairs_) pairs_->all_linked();
}

void RelationPairChecks::append_to(std::vector<Diagnostic>& diagnostics) {
  diagnostics.insert(diagnostics.end(), std::make_move_iterator(diagnostics_.begin()),
                     std::make_move_iterator(diagnostics_.end()));
  diagnostics_.clear();
}

}  // namespace korvel::diagnostics
