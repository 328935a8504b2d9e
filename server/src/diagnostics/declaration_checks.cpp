// Checks of enums and models one by one: enum values, primary keys, fields, their types, and the
// first `@relation` attribute of each relation field with its arguments, keys and actions.
#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "diagnostics/diagnostic_support.hpp"
#include "korvel/checker.hpp"

namespace korvel::diagnostics {

namespace {

constexpr std::array<std::string_view, 6> kRelationArguments = {
    "name", "fields", "references", "onDelete", "onUpdate", "map"};

constexpr std::array<std::string_view, 5> kReferentialActions = {"Cascade", "Restrict", "NoAction",
                                                                 "SetNull", "SetDefault"};

bool contains(std::span<const std::string_view> words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Lists up to this long are searched for repeats pair by pair, without a hash table.
constexpr std::size_t kShortList = 16;

// Each word of the array that occurs more than once, once, in the order of its first
// occurrence.
std::vector<std::string_view> repeated_names(const TreeList<AttributeValue>& words) {
  if (words.size() <= kShortList) {
    bool any = false;
    for (std::size_t i = 0; i < words.size() && !any; ++i) {
      for (std::size_t j = i + 1; j < words.size() && !any; ++j) {
        any = words[i].text == words[j].text;
      }
    }
    if (!any) return {};
  }
  std::unordered_map<std::string_view, int> counts;
  for (const AttributeValue& word : words) ++counts[word.text];
  std::vector<std::string_view> repeated;
  for (const AttributeValue& word : words) {
    int& count = counts[word.text];
    if (count > 1) {
      repeated.push_back(word.text);
      count = 0;  // reported once
    }
  }
  return repeated;
}

// Whether the value is an array of one or more bare words.
bool is_identifier_array(const AttributeValue& value) {
  return value.kind == AttributeValue::Kind::Array && !value.array.empty() &&
         std::all_of(value.array.begin(), value.array.end(), [](const AttributeValue& element) {
           return element.kind == AttributeValue::Kind::Bare;
         });
}

// The ranges of one relation field, all from its index field and its first indexed `relation`.
// The attribute is looked up when a range is first asked for: most fields report nothing, and
// the index records are not read for them.
class FieldRanges {
 public:
  explicit FieldRanges(const IndexLookup& index, const IndexedField& field)
      : index_(index), field_(field) {}

  Range field() const { return field_.get().range; }
  Range relation() const {
    const IndexAttribute* attribute = indexed_relation();
    return attribute != nullptr ? attribute->range : field();
  }
  Range argument(std::string_view name) const {
    const IndexArgument* argument = find(name);
    return argument != nullptr ? argument->name_range : field();
  }
  Range value(std::string_view argument_name, std::string_view text) const {
    const IndexArgument* argument = find(argument_name);
    const IndexEntry* value = argument != nullptr ? index_.value(*argument, text) : nullptr;
    return value != nullptr ? value->range : field();
  }

 private:
  // The field's first indexed `relation` attribute, or null.
  const IndexAttribute* indexed_relation() const {
    if (!relation_read_) {
      relation_ = index_.relation(field_.get());
      relation_read_ = true;
    }
    return relation_;
  }
  const IndexArgument* find(std::string_view name) const {
    const IndexAttribute* attribute = indexed_relation();
    return attribute != nullptr ? index_.argument(*attribute, name) : nullptr;
  }

  const IndexLookup& index_;
  const IndexedField& field_;
  mutable const IndexAttribute* relation_ = nullptr;
  mutable bool relation_read_ = false;
};

// Each value of the enum but the first of its text. A short list is searched pair by pair,
// without a hash table.
void report_repeated_values(const IndexDeclaration& enumeration,
                            std::vector<Diagnostic>& diagnostics) {
  const IndexSpan<IndexEntry> values = enumeration.enum_values;
  const auto report_value = [&](const IndexEntry& value) {
    report(diagnostics, value.range, "korvel.duplicateEnumValue",
           "Enum value `{}` is declared more than once.", {value.text});
  };
  if (values.size() <= kShortList) {
    for (std::size_t i = 1; i < values.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (values[i].text == values[j].text) {
          report_value(values[i]);
          break;
        }
      }
    }
    return;
  }
  NameTable<bool> seen;
  seen.reserve(values.size());
  for (const IndexEntry& value : values) {
    if (!seen.try_emplace(value.text).second) report_value(value);
  }
}

bool is_scalar_or_model_key(const ModelField& field, const ModelTable& models) {
  return !field.list && !models.is_model_name(field.field_type);
}

// The keys, target and actions of the first `@relation` of a field whose type names a model.
void check_relation_keys(const ModelBlock& model, const ModelBlock& target,
                         const Attribute& relation, const FieldRanges& ranges,
                         const ModelTable& models, std::vector<Diagnostic>& diagnostics) {
  const AttributeValue* fields = named_argument_value(relation, "fields");
  const AttributeValue* references = named_argument_value(relation, "references");
  if ((fields == nullptr) != (references == nullptr)) {
    report(diagnostics, ranges.relation(), "korvel.incompleteRelationKeys",
           "`fields` and `references` must be declared together.");
    return;
  }
  if (fields == nullptr) return;
  if (!is_identifier_array(*fields)) {
    report(diagnostics, ranges.argument("fields"), "korvel.invalidRelationFields",
           "`fields` must be a non-empty array of field identifiers.");
    return;
  }
  if (!is_identifier_array(*references)) {
    report(diagnostics, ranges.argument("references"), "korvel.invalidRelationReferences",
           "`references` must be a non-empty array of field identifiers.");
    return;
  }
  const TreeList<AttributeValue>& local_keys = fields->array;
  const TreeList<AttributeValue>& referenced_keys = references->array;
  if (local_keys.size() != referenced_keys.size()) {
    report(diagnostics, ranges.relation(), "korvel.relationArity",
           "`fields` and `references` must contain the same number of fields.");
    return;
  }

  for (std::string_view name : repeated_names(local_keys)) {
    report(diagnostics, ranges.value("fields", name), "korvel.duplicateRelationField",
           "Field `{}` occurs more than once in `fields`.", {name});
  }
  for (std::string_view name : repeated_names(referenced_keys)) {
    report(diagnostics, ranges.value("references", name), "korvel.duplicateRelationReference",
           "Field `{}` occurs more than once in `references`.", {name});
  }

  for (std::size_t i = 0; i < local_keys.size(); ++i) {
    const std::string_view local_name = local_keys[i].text;
    const std::string_view referenced_name = referenced_keys[i].text;
    const ModelField* local = models.field(model, local_name);
    if (local == nullptr) {
      report(diagnostics, ranges.value("fields", local_name), "korvel.unknownRelationField",
             "Field `{}.{}` does not exist.", {model.name, local_name});
      continue;
    }
    const ModelField* referenced = models.field(target, referenced_name);
    if (referenced == nullptr) {
      report(diagnostics, ranges.value("references", referenced_name),
             "korvel.unknownReferenceField", "Field `{}.{}` does not exist.",
             {target.name, referenced_name});
      continue;
    }
    if (!is_scalar_or_model_key(*local, models)) {
      report(diagnostics, ranges.value("fields", local_name), "korvel.invalidRelationKey",
             "Relation key `{}.{}` must be a scalar or enum field.", {model.name, local->name});
    }
    if (!is_scalar_or_model_key(*referenced, models)) {
      report(diagnostics, ranges.value("references", referenced_name), "korvel.invalidReferenceKey",
             "Referenced key `{}.{}` must be a scalar or enum field.",
             {target.name, referenced->name});
    }
    if (local->field_type != referenced->field_type) {
      report(diagnostics, ranges.value("fields", local_name), "korvel.relationTypeMismatch",
             "Relation fields have incompatible types: `{}.{}` is `{}` but `{}.{}` is `{}`.",
             {model.name, local->name, local->field_type, target.name, referenced->name,
              referenced->field_type});
    }
  }

  for (std::string_view action_name : {"onDelete", "onUpdate"}) {
    const AttributeValue* action = named_argument_value(relation, action_name);
    if (action == nullptr) continue;
    const bool word =
        action->kind == AttributeValue::Kind::String || action->kind == AttributeValue::Kind::Bare;
    if (!word || !contains(kReferentialActions, action->text)) {
      report(diagnostics, ranges.argument(action_name), "korvel.invalidReferentialAction",
             "`{}` must be Cascade, Restrict, NoAction, SetNull, or SetDefault.", {action_name});
    }
    if (!word) {
      report(diagnostics, ranges.argument(action_name), "korvel.invalidReferentialAction",
             "`{}` must be a referential-action identifier.", {action_name});
    }
  }
}

void check_field(const ModelBlock& model, const ModelField& field, const FieldLink& link,
                 const IndexedField& indexed, const IndexLookup& index, const ModelTable& models,
                 const DeclaredNames& names, std::vector<Diagnostic>& diagnostics) {
  const std::string_view type = field.field_type;
  const bool type_is_model = link.target != nullptr;
  if (!link.builtin && !type_is_model &&
      !(link.enum_known ? link.enumeration : names.enums.find(type) != nullptr) &&
      names.imported.find(type) == nullptr && !names.config_imports) {
    report(diagnostics, indexed.get().type_range, "korvel.unknownType", "Unknown type `{}`.",
           {type});
  }
  if (type_is_model && !field.list && !field.optional) {
    report(diagnostics, indexed.get().type_range, "korvel.singularRelationMustBeOptional",
           "Singular relation `{}.{}` must be optional; use `{}?` because relation fields are "
           "unloaded by default.",
           {model.name, field.name, type});
  }

  const Attribute* relation = link.tree_relation(field);
  if (link.repeated_relation) {
    report(diagnostics, indexed.get().name_range, "korvel.duplicateRelationAttribute",
           "Relation field `{}.{}` declares @relation more than once.", {model.name, field.name});
  }
  if (relation == nullptr) return;

  const ModelBlock* target = link.target;
  if (target == nullptr) {
    if (names.imported.find(type) == nullptr && !names.config_imports) {
      report(diagnostics, indexed.get().type_range, "korvel.invalidRelationTarget",
             "Relation target `{}` is not a model.", {type});
    }
    return;
  }

  const FieldRanges ranges(index, indexed);
  std::size_t positional = 0;
  bool named_name = false;
  const TreeList<AttributeArgument>& arguments = relation->arguments;
  // A short list is searched for an earlier argument of the same name in place.
  std::unordered_set<std::string_view> seen;
  const bool short_list = arguments.size() <= kShortList;
  const auto repeats = [&](std::size_t i) {
    if (!short_list) return !seen.insert(arguments[i].name).second;
    return std::any_of(arguments.begin(), arguments.begin() + static_cast<std::ptrdiff_t>(i),
                       [&](const AttributeArgument& earlier) {
                         return earlier.kind == AttributeArgument::Kind::Named &&
                                earlier.name == arguments[i].name;
                       });
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const AttributeArgument& argument = arguments[i];
    if (argument.kind == AttributeArgument::Kind::Positional) {
      ++positional;
      continue;
    }
    if (!contains(kRelationArguments, argument.name)) {
      report(diagnostics, ranges.argument(argument.name), "korvel.unknownRelationArgument",
             "Unknown @relation argument `{}`.", {argument.name});
    }
    if (repeats(i)) {
      report(diagnostics, ranges.argument(argument.name), "korvel.duplicateRelationArgument",
             "Duplicate @relation argument `{}`.", {argument.name});
    }
    if (argument.name == "name") named_name = true;
  }

  if (positional > 1 || (positional == 1 && named_name)) {
    report(diagnostics, ranges.relation(), "korvel.invalidRelationName",
           "A relation accepts one name, either positionally or through `name:`, but not both.");
  }
  if (const auto name = relation_name(*relation); name && name->empty()) {
    report(diagnostics, ranges.argument("name"), "korvel.invalidRelationName",
           "A relation name cannot be empty.");
  }

  check_relation_keys(model, *target, *relation, ranges, models, diagnostics);
}

}  // namespace

DeclarationChecks::DeclarationChecks(const checker::SchemaItems& facts, const IndexLookup& index)
    : index_(index), enums_(facts.enums()) {
  const std::vector<const ConfigBlock*>& configs = facts.config_blocks();
  names_.config_imports = !configs.empty() && !configs.front()->imports.empty();
  if (facts.first_import() != nullptr) {
    names_.import_items = true;
    for (const SchemaItem& item : facts.items()) {
      if (const ImportStatement* import = import_of(item)) {
        for (const std::string& name : import->names) names_.imported.try_emplace(name);
      }
    }
  }
  // Every enum of one name is matched to the same indexed enum. Its repeated values are
  // reported with the first of them only: each later one would repeat the very same
  // diagnostics, and a short text of many such enums would multiply them without bound.
  // Without a type name failure each enum is the only declaration of its name: the enums wait
  // for the model table, whose pairing of the models passes the index's enums, in the order of
  // the tree. Otherwise the models' checks ask the table of enum names, which is filled first.
  enums_waiting_ = !facts.type_name_failure();
  if (enums_waiting_) return;
  names_.enums.reserve(enums_.size());
  AheadHashes hashes(names_.enums, enums_.size(),
                     [&](std::size_t e) -> std::string_view { return enums_[e]->name; });
  // The index's enums are as many as the tree's, unless the two come from different texts.
  const std::vector<const IndexDeclaration*>& indexed_enums = index.enums();
  std::size_t next = 0;
  for (std::size_t e = 0; e < enums_.size(); ++e) {
    const EnumBlock* enumeration = enums_[e];
    if (next + 8 < indexed_enums.size())
      prefetch_bytes(indexed_enums[next + 8], sizeof(IndexDeclaration));
    if (next + 4 < indexed_enums.size()) {
      const IndexSpan<IndexEntry>& ahead = indexed_enums[next + 4]->enum_values;
      prefetch_bytes(ahead.data(), ahead.size() * sizeof(IndexEntry));
    }
    const bool first_of_name = names_.enums.try_emplace(enumeration->name, hashes.at(e)).second;
    enums_in_step_ = enums_in_step_ && next < indexed_enums.size() && indexed_enums[next]->name &&
                     *indexed_enums[next]->name == enumeration->name;
    // The first enum of a name, with every earlier enum in step, has the first index enum of
    // the name as its partner.
    check_enum(e,
               enums_in_step_ && first_of_name ? indexed_enums[next]
                                               : index.enumeration(enumeration->name),
               first_of_name);
    next += enums_in_step_;
  }
  index_in_step_ = enums_in_step_ && next == indexed_enums.size();
}

void DeclarationChecks::check_enum(std::size_t e, const IndexDeclaration* indexed,
                                   bool first_of_name) {
  if (indexed == nullptr) return;
  if (first_of_name) report_repeated_values(*indexed, enum_diagnostics_);
  if (enums_[e]->values.empty()) {
    report(enum_diagnostics_, indexed->body_range, "korvel.emptyEnum",
           "Enum `{}` must contain at least one value.", {enums_[e]->name});
  }
}

void DeclarationChecks::index_enum_passed(const IndexDeclaration& declaration) {
  if (!enums_waiting_ || !enums_in_step_) return;
  // The index lists the document's enums in the order of the tree, so each enum's index record
  // is its partner while the names agree; from the first enum where they part, a hash lookup
  // finds it (see all_linked).
  enums_in_step_ = next_enum_ < enums_.size() && declaration.name &&
                   *declaration.name == enums_[next_enum_]->name;
  if (!enums_in_step_) return;
  check_enum(next_enum_, &declaration, true);
  ++next_enum_;
}

void DeclarationChecks::all_linked(const ModelTable& models) {
  if (!enums_waiting_) return;
  // In step to the end: every enum had its partner, and the table passed every index enum.
  index_in_step_ = enums_in_step_ && next_enum_ == enums_.size() && models.index_in_step();
  // Where the index's enums ran short of the tree's, or the table stopped passing them, the
  // rest are looked up by name.
  for (; next_enum_ < enums_.size(); ++next_enum_) {
    check_enum(next_enum_, index_.enumeration(enums_[next_enum_]->name), true);
  }
}

void DeclarationChecks::model_linked(const ModelTable& models, std::size_t m) {
  std::vector<Diagnostic>& diagnostics = model_diagnostics_;
  const ModelBlock* model = models.models()[m];
  const IndexDeclaration* indexed = models.indexed(m);
  if (indexed == nullptr) return;
  const std::span<const FieldLink> links = models.links(m);
  const auto keyed_fields =
      std::count_if(links.begin(), links.end(), [](const FieldLink& link) { return link.id; });
  const auto composite_keys =
      std::count_if(model->attributes.begin(), model->attributes.end(),
                    [](const Attribute& attribute) { return is_word(attribute.name, "ids"); });
  const auto keys = keyed_fields + composite_keys;
  if (keys == 0) {
    report(diagnostics, indexed->body_range, "korvel.missingPrimaryKey",
           "Model `{}` must declare exactly one primary key using @id or @@ids([...])",
           {model->name});
  } else if (keys > 1) {
    report(diagnostics, indexed->body_range, "korvel.multiplePrimaryKeys",
           "Model `{}` declares multiple primary keys; use exactly one @id or one @@ids([...])",
           {model->name});
  }

  const bool repeated_fields = models.has_repeated_fields(m);
  for (std::size_t i = 0; i < model->fields.size(); ++i) {
    const ModelField& field = model->fields[i];
    const IndexedField indexed(models, m, i);
    const std::size_t before = diagnostics.size();
    // A repeat is any field but the first of its name.
    if (repeated_fields && models.field(*model, field.name) != &field) {
      report(diagnostics, indexed.get().name_range, "korvel.duplicateField",
             "Field `{}.{}` is declared more than once.", {model->name, field.name});
    }
    check_field(*model, field, links[i], indexed, index_, models, names_, diagnostics);
    // A field that the index does not list is not checked.
    if (diagnostics.size() > before && indexed.find() == nullptr) {
      diagnostics.erase(diagnostics.begin() + static_cast<std::ptrdiff_t>(before),
                        diagnostics.end());
    }
  }
}

void DeclarationChecks::append_to(std::vector<Diagnostic>& diagnostics) {
  for (std::vector<Diagnostic>* list : {&enum_diagnostics_, &model_diagnostics_}) {
    diagnostics.insert(diagnostics.end(), std::make_move_iterator(list->begin()),
                       std::make_move_iterator(list->end()));
    list->clear();
  }
}

}  // namespace korvel::diagnostics
