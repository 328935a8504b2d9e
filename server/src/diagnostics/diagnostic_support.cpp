#include "diagnostics/diagnostic_support.hpp"

#include <cstdint>

#include "korvel/checker.hpp"

namespace korvel::diagnostics {

// Each `{}` is replaced by the next argument, in order. Once the arguments run out, the rest of
// the template is copied as it is, and extra arguments are dropped. For example, "`{}` ({})" with
// {"a"} gives "`a` ({})". The reserve counts the placeholders' own bytes too, so it never falls
// short.
std::string fill(std::string_view message_template, std::initializer_list<std::string_view> args) {
  std::size_t size = message_template.size();
  for (std::string_view arg : args) size += arg.size();
  std::string message;
  message.reserve(size);
  const std::string_view* next = args.begin();
  std::size_t i = 0;
  while (i < message_template.size()) {
    // With no arguments left the search is skipped; `slot = i` leads straight to copying the rest.
    const std::size_t slot = next != args.end() ? message_template.find("{}", i) : i;
    if (next == args.end() || slot == std::string_view::npos) {
      message.append(message_template.substr(i));
      break;
    }
    message.append(message_template.substr(i, slot - i)).append(*next++);
    // Skips the two placeholder characters.
    i = slot + 2;
  }
  return message;
}

// Always emits an error. Warnings, such as the unknown config key, are built with
// `coded_diagnostic` directly.
void report(std::vector<Diagnostic>& diagnostics, const Range& range, std::string_view code,
            std::string_view message_template, std::initializer_list<std::string_view> args) {
  diagnostics.push_back(
      coded_diagnostic(range, DiagnosticSeverity::Error, code, fill(message_template, args)));
}

IndexLookup::IndexLookup(const DocumentIndex& index) : index_(index) {}

// Called lazily and guarded by a mutable flag, so `const` lookups fill the lists once. The lists
// hold pointers into `index_.declarations`, which must not change afterwards.
void IndexLookup::read_kinds() const {
  if (kinds_read_) return;
  kinds_read_ = true;
  for (const IndexDeclaration& declaration : index_.declarations) {
    if (declaration.kind == DeclarationKind::Config) configs_.push_back(&declaration);
    if (declaration.kind == DeclarationKind::Enum) enums_.push_back(&declaration);
  }
}

// Local declarations are entered before imported ones, so a local model or enum of a name wins its
// slot. Models and enums of one name fill separate slots of the same entry. Every local
// declaration whose name is already in the table lands in `repeated_names_`, whatever its kind.
void IndexLookup::read_names() const {
  if (names_read_) return;
  names_read_ = true;
  const DocumentIndex& index = index_;
  names_.reserve(index.declarations.size() + index.imported_declarations.size());
  const std::vector<IndexDeclaration>& local = index.declarations;
  AheadHashes hashes(names_, local.size(), [&](std::size_t i) -> std::string_view {
    return local[i].name ? std::string_view(*local[i].name) : std::string_view();
  });
  for (std::size_t i = 0; i < local.size(); ++i) {
    const IndexDeclaration& declaration = local[i];
    const std::size_t hash = hashes.at(i);
    // The hash of position `i` is taken before the skip, even for config and nameless
    // declarations.
    if (declaration.kind == DeclarationKind::Config || !declaration.name) continue;
    auto [named, added] = names_.try_emplace(*declaration.name, hash);
    if (!added) repeated_names_.push_back(&declaration);
    const IndexDeclaration*& first =
        declaration.kind == DeclarationKind::Model ? named->model : named->enumeration;
    // Only the first declaration of each name and kind is kept.
    if (first == nullptr) first = &declaration;
  }
  for (const IndexDeclaration& declaration : index.imported_declarations) {
    if (declaration.kind == DeclarationKind::Config || !declaration.name) continue;
    Named* named = names_.try_emplace(*declaration.name).first;
    const IndexDeclaration*& first =
        declaration.kind == DeclarationKind::Model ? named->model : named->enumeration;
    if (first == nullptr) first = &declaration;
  }
}

const IndexDeclaration* IndexLookup::model(std::string_view name) const {
  read_names();
  const Named* named = names_.find(name);
  return named != nullptr ? named->model : nullptr;
}

const IndexDeclaration* IndexLookup::enumeration(std::string_view name) const {
  read_names();
  const Named* named = names_.find(name);
  return named != nullptr ? named->enumeration : nullptr;
}

// The declaration's fields are registered with `fields_` under its address, then `name` is looked
// up there. `argument` and `value` below follow the same pattern.
const IndexField* IndexLookup::field(const IndexDeclaration& declaration,
                                     std::string_view name) const {
  fields_.add(&declaration, declaration.fields,
              [](const IndexField& field) -> std::string_view { return field.name; });
  return fields_.find(&declaration, name);
}

// Returns the first `relation` attribute only; later repeats are reported through
// `FieldLink::repeated_relation`.
const IndexAttribute* IndexLookup::relation(const IndexField& field) const {
  for (const IndexAttribute& attribute : field.attributes) {
    if (is_word(attribute.name, "relation")) return &attribute;
  }
  return nullptr;
}

const IndexAttribute* IndexLookup::default_attribute(const IndexField& field) const {
  for (const IndexAttribute& attribute : field.attributes) {
    if (is_word(attribute.name, "default")) return &attribute;
  }
  return nullptr;
}

const IndexArgument* IndexLookup::argument(const IndexAttribute& attribute,
                                           std::string_view name) const {
  arguments_.add(&attribute, attribute.arguments,
                 [](const IndexArgument& argument) -> std::string_view { return argument.name; });
  return arguments_.find(&attribute, name);
}

const IndexEntry* IndexLookup::value(const IndexArgument& argument, std::string_view text) const {
  values_.add(&argument, argument.values,
              [](const IndexEntry& value) -> std::string_view { return value.text; });
  return values_.find(&argument, text);
}

// With no config declaration, every key and the scope map to an empty `Range`.
ConfigKeyRanges::ConfigKeyRanges(const IndexDeclaration* config) : config_(config) {
  if (config == nullptr) return;
  for (const IndexEntry& entry : config->config_entries) keys_.emplace(entry.text, entry.range);
}

Range ConfigKeyRanges::key(std::string_view key) const {
  auto found = keys_.find(key);
  return found == keys_.end() ? Range{} : found->second;
}

Range ConfigKeyRanges::scope() const {
  return config_ == nullptr ? Range{} : config_->body_range;
}

ModelTable::ModelTable(checker::SchemaItems& facts, const IndexLookup& index,
                       std::initializer_list<ModelChecks*> checks, bool compile)
    : index_(index),
      checks_(checks),
      facts_(facts),
      names_from_facts_(!facts.type_name_failure()),
      models_(facts.models()) {
  const std::span<const SchemaItem> items = facts.items();
  const std::size_t count = models_.size();
  entries_.reserve(count);
  // Each model pointer must point into an element of `items`, at the same offset within every
  // element. Then `(address - first_item_model_) / sizeof(SchemaItem)` is that element's item
  // index. For example, if the first model is item 3 and `SchemaItem` is 64 bytes, the base is its
  // address minus 192. The loop below needs at least one `ModelBlock` among the items whenever
  // `count > 0`.
  item_ordinals_.resize(items.size());
  if (count > 0) {
    std::size_t first_item = 0;
    while (!std::holds_alternative<ModelBlock>(items[first_item])) ++first_item;
    first_item_model_ =
        reinterpret_cast<std::uintptr_t>(models_.front()) - first_item * sizeof(SchemaItem);
  }
  // Where the facts' names do not tell the first model of each name, the table keeps them.
  if (!names_from_facts_) by_name_.reserve(count);
  AheadHashes hashes(by_name_, names_from_facts_ ? 0 : count,
                     [&](std::size_t m) -> std::string_view { return models_[m]->name; });
  // The index lists the document's models in the order of the tree, so each model's index
  // record is found by walking both lists in step, without hashing; a hash lookup takes over
  // from the first model where the lists part.
  const std::vector<IndexDeclaration>& declarations = index.index().declarations;
  // `next` walks the index declarations. Non-model declarations met between models go to
  // `pass_declaration` in index order.
  std::size_t next = 0;
  bool in_step = true;
  std::size_t fields = 0;
  for (std::size_t m = 0; m < count; ++m) {
    const ModelBlock* model = models_[m];
    item_ordinals_[(reinterpret_cast<std::uintptr_t>(model) - first_item_model_) /
                   sizeof(SchemaItem)] = static_cast<std::uint32_t>(m);
    ModelEntry& entry = entries_.emplace_back();
    entry.first_field = fields;
    entry.first_of_name = m;
    if (!names_from_facts_) {
      auto [first, added] = by_name_.try_emplace(model->name, hashes.at(m));
      if (added) *first = m;
      scalar_named_model_ = scalar_named_model_ || is_builtin_scalar(model->name);
      entry.first_of_name = *first;
      if (!added) {
        entry.shared_name = true;
        entries_[*first].shared_name = true;
      }
    }
    fields += model->fields.size();

    if (in_step) {
      while (next < declarations.size() && declarations[next].kind != DeclarationKind::Model) {
        pass_declaration(declarations[next]);
        ++next;
      }
      // Once the names differ, `in_step` stays false for every later model.
      in_step = next < declarations.size() && declarations[next].name &&
                *declarations[next].name == model->name;
    }
    if (in_step) {
      // Every earlier model had its partner, so the first model of the name has the first
      // index model of the name.
      entry.indexed =
          entry.first_of_name == m ? &declarations[next] : entries_[entry.first_of_name].indexed;
      ++next;
    } else {
      // A hash lookup returns the first index model of the name, or null.
      entry.indexed = index.model(model->name);
    }

    const TreeList<ModelField>& list = model->fields;
    // Long models get a name table; a field counts as repeated when the lookup by its name returns
    // another field. Short models take `repeated_fields` from the facts in `link_fields`.
    if (list.size() > kShortModel) {
      long_models_.add(model, list,
                       [](const ModelField& field) -> std::string_view { return field.name; });
      entry.repeated_fields = std::any_of(list.begin(), list.end(), [&](const ModelField& field) {
        return long_models_.find(model, field.name) != &field;
      });
    }
  }
  // `index_in_step_` is set only when every model matched in order and the walk reached the end of
  // the declarations.
  if (in_step) {
    while (next < declarations.size() && declarations[next].kind != DeclarationKind::Model) {
      pass_declaration(declarations[next]);
      ++next;
    }
    index_in_step_ = next == declarations.size();
  }
  // Each model's links are appended as it is linked, in model order, rather than cleared all
  // first and then filled.
  total_fields_ = fields;
  // The table is passed to `read_fields` as its `ModelObserver`; `all_linked` runs only after that
  // returns.
  links_.reserve(fields);
  facts_.read_fields(static_cast<checker::ModelObserver*>(this), compile);
  for (ModelChecks* check : checks_) check->all_linked(*this);
}

// The facts' positions are the table's model ordinals.
void ModelTable::model_read(const checker::SchemaItems& items, std::size_t position) {
  link_fields(position, items.fields(position));
}

void ModelTable::batch_read(const checker::SchemaItems& /*items*/, std::size_t begin,
                            std::size_t end) {
  // The rules then run over the models that the checks have just read.
  for (ModelChecks* check : checks_) {
    // For each batch, one check handles every model before the next check starts.
    for (std::size_t ordinal = begin; ordinal < end; ++ordinal) check->model_linked(*this, ordinal);
  }
}

// Links are appended, so `links_` lines up with each entry's `first_field` only if the models are
// linked once each, in ordinal order. `facts` must hold at least one entry per field.
void ModelTable::link_fields(std::size_t ordinal, std::span<const checker::FieldInfo> facts) {
  // The facts list the models in item order too, so their positions are the table's ordinals.
  const ModelBlock& model = *models_[ordinal];
  ModelEntry& entry = entries_[ordinal];
  const TreeList<ModelField>& list = model.fields;
  if (list.size() <= kShortModel) {
    entry.repeated_fields = std::any_of(
        facts.begin(), facts.end(),
        [](const checker::FieldInfo& info) { return (info.traits & checker::kRepeatedName) != 0; });
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    const checker::FieldInfo& info = facts[i];
    // Filled in place: a link put together aside and then copied in is read back from the
    // stack in wider pieces than it was written, which stalls.
    FieldLink& link = links_.emplace_back();
    link.builtin = (info.traits & checker::kBuiltinType) != 0;
    if (names_from_facts_) {
      // Each type name has one declaration, so a type that is neither a built-in scalar nor a
      // model but resolves as a scalar or enum names an enum.
      link.enum_known = true;
      link.enumeration = !link.builtin && (info.traits & checker::kScalarOrEnumType) != 0;
      if (info.model != checker::SchemaItems::kNone) {
        link.target = models_[info.model];
        link.target_ordinal = info.model;
      }
    } else if (!link.builtin || scalar_named_model_) {
      if (const std::size_t* target = by_name_.find(list[i].field_type)) {
        link.target = models_[*target];
        link.target_ordinal = static_cast<std::uint32_t>(*target);
      }
    }
    link.has_relation = (info.attributes & checker::kRelationAttribute) != 0;
    link.repeated_relation = (info.repeated & checker::kRelationAttribute) != 0;
    link.id = (info.attributes & checker::kIdAttribute) != 0;
    link.unique = (info.attributes & checker::kUniqueAttribute) != 0;
    link.has_default = (info.attributes & checker::kDefaultAttribute) != 0;
    if ((info.traits & checker::kSnowflakeArgument) && !has_snowflake_default()) {
      snowflake_model_ = ordinal;
      snowflake_position_ = i;
    }
  }
}

// `in_step` and `parted` are mutable, and they advance across calls. Example: tree fields a,b,c
// and index fields a,x,c. Position 0 returns `fields[0]`. Position 2 stops the walk at 1, so "c"
// is found by name.
const IndexField* ModelTable::indexed_field(std::size_t ordinal, std::size_t position) const {
  const ModelEntry& entry = entries_[ordinal];
  const IndexDeclaration* declaration = entry.indexed;
  if (declaration == nullptr) return nullptr;
  const ModelBlock& model = *models_[ordinal];
  const TreeList<ModelField>& list = model.fields;
  // The fields of the tree and of the index model are walked in step, like the models, up to
  // the first position where they part.
  while (!entry.parted && entry.in_step <= position) {
    const std::size_t i = entry.in_step;
    if (i < declaration->fields.size() && declaration->fields[i].name == list[i].name) {
      ++entry.in_step;
    } else {
      entry.parted = true;
    }
  }
  if (position >= entry.in_step) return index_.field(*declaration, list[position].name);
  // With no repeated names, a position inside the in-step prefix is also the index position.
  if (!entry.repeated_fields) return &declaration->fields[position];
  // A repeated name takes the index field of the first field of the name, which is in step
  // too, being before it.
  const ModelField* first = field(model, list[position].name);
  // The first field of the name comes before `position`, so its offset lies inside the in-step
  // prefix.
  return &declaration->fields[static_cast<std::size_t>(first - list.data())];
}

// A linear search; a model not in the table yields `models_.size()`.
std::size_t ModelTable::slow_ordinal(const ModelBlock& model) const {
  // Only a model of another schema comes here; the checks never ask for one.
  return static_cast<std::size_t>(std::find(models_.begin(), models_.end(), &model) -
                                  models_.begin());
}

const ModelField* ModelTable::field(const ModelBlock& model, std::string_view name) const {
  if (model.fields.size() > kShortModel) return long_models_.find(&model, name);
  for (const ModelField& field : model.fields) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

// Compares names exactly and returns the first match.
const Attribute* find_tree_attribute(const TreeList<Attribute>& attributes, std::string_view name) {
  for (const Attribute& attribute : attributes) {
    if (attribute.name == name) return &attribute;
  }
  return nullptr;
}

namespace {

bool is_name_value(const AttributeValue& value) {
  return value.kind == AttributeValue::Kind::String || value.kind == AttributeValue::Kind::Bare;
}

}  // namespace

// A `name:` argument holding a string or bare word wins. Otherwise the first positional name-like
// value is used, and later positional values are ignored. An empty name comes back as an empty
// view, not as nullopt.
std::optional<std::string_view> relation_name(const Attribute& relation) {
  const AttributeValue* named = named_argument_value(relation, "name");
  if (named != nullptr && is_name_value(*named)) return named->text;
  for (const AttributeArgument& argument : relation.arguments) {
    if (argument.kind == AttributeArgument::Kind::Positional && is_name_value(argument.value)) {
      return argument.value.text;
    }
  }
  return std::nullopt;
}

// Nullopt for a non-array, an empty array, or any element that is not a bare word.
std::optional<std::vector<std::string_view>> identifier_list(const AttributeValue& value) {
  if (value.kind != AttributeValue::Kind::Array || value.array.empty()) return std::nullopt;
  std::vector<std::string_view> names;
  names.reserve(value.array.size());
  for (const AttributeValue& element : value.array) {
    if (element.kind != AttributeValue::Kind::Bare) return std::nullopt;
    names.push_back(element.text);
  }
  return names;
}

namespace {

// Tab through carriage return, space, and the other code points that Unicode classes as white
// space.
bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point starting at `i` and its length in bytes; a byte that starts no valid sequence
// stands for itself.
std::uint32_t decode_at(std::string_view text, std::size_t i, std::size_t& length) {
  // The lead byte gives the sequence length: 1 for ASCII, 2, 3 or 4 by its high bits, and 0 for
  // any other lead byte.
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t count = lead < 0x80           ? 1
                      : (lead >> 5) == 0x6  ? 2
                      : (lead >> 4) == 0xE  ? 3
                      : (lead >> 3) == 0x1E ? 4
                                            : 0;
  // A sequence cut off by the end of the text falls back to one byte.
  if (count == 0 || i + count > text.size()) {
    length = 1;
    return lead;
  }
  // The mask keeps the lead byte's payload bits. Example: bytes C2 A0 give (0x02 << 6) | 0x20 =
  // 0xA0, with length 2.
  std::uint32_t c = count == 1 ? lead : lead & (0xFF >> (count + 1));
  for (std::size_t k = 1; k < count; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) {
      length = 1;
      return lead;
    }
    c = (c << 6) | (next & 0x3F);
  }
  length = count;
  return c;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 0;
    if (!is_white_space(decode_at(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    // Steps back over at most three continuation bytes, and never before `begin`.
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           end - start < 4) {
      --start;
    }
    std::size_t length = 0;
    const std::uint32_t c = decode_at(text, start, length);
    // A stray byte is not white space.
    if (start + length != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace korvel::diagnostics
