// Shared pieces of the diagnostic pass: message templates, the by-name lookup tables over the
// document index and over the syntax tree, and the checks' entry points that take those tables.
// The tables are built once per pass and answer each lookup with the same record as the first
// match of a walk over the lists, without walking them again for every tree node.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analysis/document_index.hpp"
#include "diagnostics/document_diagnostics.hpp"
#include "korvel/name_hash.hpp"
#include "korvel/prefetch.hpp"
#include "korvel/schema_items.hpp"
#include "korvel/syntax_tree.hpp"
#include "protocol/lsp_types.hpp"

namespace korvel::diagnostics {

// Whether the text is the word. Comparing a known number of bytes lets the compiler compare
// them inline instead of calling memcmp, which the checks would do for every attribute.
template <std::size_t N>
bool is_word(std::string_view text, const char (&word)[N]) {
  return text.size() == N - 1 && std::memcmp(text.data(), word, N - 1) == 0;
}

// Fills each "{}" of the template with the next argument, as plain text.
std::string fill(std::string_view message_template, std::initializer_list<std::string_view> args);

// Appends an Error diagnostic whose message is filled from its template.
void report(std::vector<Diagnostic>& diagnostics, const Range& range, std::string_view code,
            std::string_view message_template, std::initializer_list<std::string_view> args = {});

// Spreads an address, whose low bits are alike for aligned objects, over the whole word.
inline std::size_t address_hash(const void* address) {
  std::uint64_t mixed = reinterpret_cast<std::uintptr_t>(address) * 0x9E3779B97F4A7C15ULL;
  mixed ^= mixed >> 32;
  return static_cast<std::size_t>(mixed);
}

// A number for each of a set of addresses: one open-addressing table, no allocation per entry.
class AddressNumbers {
 public:
  // Gives the address the number unless it has one; false when it had one already.
  bool insert(const void* address, std::size_t number) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    Slot& slot = slots_[probe(address)];
    if (slot.address != nullptr) return false;
    slot = Slot{address, number};
    ++size_;
    return true;
  }
  bool contains(const void* address) const {
    return !slots_.empty() && slots_[probe(address)].address != nullptr;
  }
  // The address's number; the address must have one.
  std::size_t at(const void* address) const { return slots_[probe(address)].number; }
  void reserve(std::size_t count) {
    while (2 * count > slots_.size()) grow();
  }

 private:
  struct Slot {
    const void* address = nullptr;
    std::size_t number = 0;
  };

  std::size_t probe(const void* address) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = address_hash(address) & mask;
    while (slots_[i].address != nullptr && slots_[i].address != address) i = (i + 1) & mask;
    return i;
  }

  void grow() {
    std::vector<Slot> old(slots_.empty() ? 16 : 2 * slots_.size());
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.address != nullptr) slots_[probe(slot.address)] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

// The first member with a name of each of many owners (the fields of a model, the arguments
// of an attribute): one open-addressing hash table over all owners, keyed by owner and name,
// in which the first member added for a key stays, so the table needs no allocation per member
// and no sorting.
template <class T>
class FirstByName {
 public:
  bool has(const void* owner) const { return owners_.contains(owner); }

  // Makes room for this many members and owners in all.
  void reserve(std::size_t members, std::size_t owners) {
    reserve(members);
    owners_.reserve(owners);
  }

  // Adds an owner's members in list order; an owner added before keeps its first members.
  template <class Members, class NameOf>
  void add(const void* owner, const Members& members, NameOf name_of) {
    if (!owners_.insert(owner, 0)) return;
    reserve(size_ + members.size());
    for (const T& member : members) {
      const std::string_view name = name_of(member);
      Slot& slot = slots_[probe(owner, name)];
      if (slot.member == nullptr) {
        slot = Slot{owner, name, &member};
        ++size_;
      }
    }
  }

  const T* find(const void* owner, std::string_view name) const {
    if (slots_.empty()) return nullptr;
    return slots_[probe(owner, name)].member;
  }

 private:
  struct Slot {
    const void* owner = nullptr;
    std::string_view name;
    const T* member = nullptr;  // null for a free slot
  };

  static std::size_t hash(const void* owner, std::string_view name) {
    return NameHash()(name) ^ address_hash(owner);
  }

  // The slot of the key, or the free slot where it would go.
  std::size_t probe(const void* owner, std::string_view name) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash(owner, name) & mask;
    while (slots_[i].member != nullptr && (slots_[i].owner != owner || slots_[i].name != name)) {
      i = (i + 1) & mask;
    }
    return i;
  }

  // Keeps the table at most half full for `count` members.
  void reserve(std::size_t count) {
    std::size_t capacity = slots_.empty() ? 16 : slots_.size();
    while (capacity < 2 * count) capacity *= 2;
    if (capacity == slots_.size()) return;
    std::vector<Slot> old(capacity);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.member != nullptr) slots_[probe(slot.owner, slot.name)] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  AddressNumbers owners_;
};

// The value stored first under each key. The entries lie in one vector in the order they came;
// an open-addressing table of small slots points into it, so a table over many thousands of
// names costs two allocations and a few bytes per empty slot.
template <class Key, class T, class Hash>
class FlatMap {
 public:
  // Makes room for this many keys in all.
  void reserve(std::size_t count) {
    entries_.reserve(count);
    rehash(count);
  }

  // The value under the key, default-made when the key is new, and whether it is new. The
  // pointer holds until the next key is added.
  std::pair<T*, bool> try_emplace(const Key& key) { return try_emplace(key, Hash()(key)); }
  // The same, with the key's hash (`Hash()(key)`) known.
  std::pair<T*, bool> try_emplace(const Key& key, std::size_t hash) {
    if (2 * (entries_.size() + 1) > slots_.size()) rehash(entries_.size() + 1);
    Slot& slot = slots_[probe(key, hash)];
    if (slot.entry != 0) return {&entries_[slot.entry - 1].value, false};
    entries_.push_back(Entry{key, T{}});
    slot = Slot{static_cast<std::uint32_t>(entries_.size()), tag(hash)};
    return {&entries_.back().value, true};
  }

  const T* find(const Key& key) const {
    if (slots_.empty()) return nullptr;
    const Slot& slot = slots_[probe(key, Hash()(key))];
    return slot.entry != 0 ? &entries_[slot.entry - 1].value : nullptr;
  }

  // Starts loading the slot where a key of this hash is looked for. The slots of a large table
  // are read at random, a trip to memory each: a loop over many keys that asks for the slot of
  // a key some steps ahead has it in the cache when it gets there.
  void prefetch(std::size_t hash) const {
    if (!slots_.empty()) prefetch_bytes(&slots_[hash & (slots_.size() - 1)], sizeof(Slot));
  }

 private:
  struct Entry {
    Key key;
    T value;
  };
  struct Slot {
    std::uint32_t entry = 0;  // the entry's position plus one; 0 for a free slot
    std::uint32_t tag = 0;    // high bits of the key's hash, compared before the key
  };

  static std::uint32_t tag(std::size_t hash) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32);
  }

  // Keeps the table at most half full for `count` keys.
  void rehash(std::size_t count) {
    std::size_t capacity = slots_.empty() ? 16 : slots_.size();
    while (capacity < 2 * count) capacity *= 2;
    if (capacity == slots_.size()) return;
    slots_.assign(capacity, Slot{});
    const std::size_t mask = capacity - 1;
    for (std::size_t e = 0; e < entries_.size(); ++e) {
      const std::size_t hash = Hash()(entries_[e].key);
      std::size_t i = hash & mask;
      while (slots_[i].entry != 0) i = (i + 1) & mask;
      slots_[i] = Slot{static_cast<std::uint32_t>(e + 1), tag(hash)};
    }
  }

  // The slot of the key, or the free slot where it would go.
  std::size_t probe(const Key& key, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    const std::uint32_t key_tag = tag(hash);
    std::size_t i = hash & mask;
    while (slots_[i].entry != 0 &&
           (slots_[i].tag != key_tag || !(entries_[slots_[i].entry - 1].key == key))) {
      i = (i + 1) & mask;
    }
    return i;
  }

  std::vector<Entry> entries_;
  std::vector<Slot> slots_;
};

template <class T>
using NameTable = FlatMap<std::string_view, T, NameHash>;

// First-by-name lookups over a document index; local declarations before imported ones. The
// tables, and the lists of config blocks and enums, are read when a check first asks for them: a
// clean document whose index agrees with its tree, enum by enum and model by model (see the
// `index_in_step` of DeclarationChecks and of ModelTable), never asks for the tables, and only a
// main schema's checks ask for the config blocks.
class IndexLookup {
 public:
  explicit IndexLookup(const DocumentIndex& index);
  IndexLookup(const IndexLookup&) = delete;
  IndexLookup& operator=(const IndexLookup&) = delete;

  const DocumentIndex& index() const { return index_; }
  const IndexDeclaration* model(std::string_view name) const;
  const IndexDeclaration* enumeration(std::string_view name) const;
  // The first field with the name of an enum or model of this index.
  const IndexField* field(const IndexDeclaration& declaration, std::string_view name) const;
  // The field's first attribute named `relation`, or `default`.
  const IndexAttribute* relation(const IndexField& field) const;
  const IndexAttribute* default_attribute(const IndexField& field) const;
  // The first argument with the name of an attribute of this index.
  const IndexArgument* argument(const IndexAttribute& attribute, std::string_view name) const;
  // The first value with the text of an argument of this index.
  const IndexEntry* value(const IndexArgument& argument, std::string_view text) const;

  // The first local declaration of kind `Config`, or null.
  const IndexDeclaration* config() const {
    read_kinds();
    return configs_.empty() ? nullptr : configs_.front();
  }
  // The local declarations of kind `Config`, in order.
  const std::vector<const IndexDeclaration*>& configs() const {
    read_kinds();
    return configs_;
  }
  // The local declarations whose name an earlier local declaration has, in order.
  const std::vector<const IndexDeclaration*>& repeated_names() const {
    read_names();
    return repeated_names_;
  }
  // The local declarations of kind `Enum`, in order.
  const std::vector<const IndexDeclaration*>& enums() const {
    read_kinds();
    return enums_;
  }

 private:
  // The first model and the first enum of one name.
  struct Named {
    const IndexDeclaration* model = nullptr;
    const IndexDeclaration* enumeration = nullptr;
  };

  // Fills names_ and repeated_names_ on the first call.
  void read_names() const;
  // Fills configs_ and enums_ on the first call: a pass over every declaration, which the
  // checks of a document other than a main schema do without.
  void read_kinds() const;

  const DocumentIndex& index_;
  // Filled on demand during one pass; never shared between threads.
  mutable bool kinds_read_ = false;
  mutable std::vector<const IndexDeclaration*> configs_;
  mutable std::vector<const IndexDeclaration*> enums_;
  // One table for both kinds: a declaration's name is hashed once, and the same insertion
  // tells the repeated names of the document.
  mutable bool names_read_ = false;
  mutable NameTable<Named> names_;
  mutable std::vector<const IndexDeclaration*> repeated_names_;
  mutable FirstByName<IndexField> fields_;
  mutable FirstByName<IndexArgument> arguments_;
  mutable FirstByName<IndexEntry> values_;
};

// The ranges of the keys of the first indexed config block: the first entry of each text.
class ConfigKeyRanges {
 public:
  explicit ConfigKeyRanges(const IndexDeclaration* config);

  Range key(std::string_view key) const;
  // The space between the block's braces; the empty range without a block.
  Range scope() const;

 private:
  const IndexDeclaration* config_;
  std::unordered_map<std::string_view, Range> keys_;
};

// Models up to this many fields are searched for a field in place, without a table.
constexpr std::size_t kShortModel = 16;

// What the checks ask of every field of a tree model, looked up once per pass.
struct FieldLink {
  const ModelBlock* target = nullptr;  // the first model named by the field's type
  // The target's position in `ModelTable::models()`, meaningful only with a target.
  std::uint32_t target_ordinal = 0;
  // Bits, so that the links of a large schema take less memory to fill and to read.
  bool has_relation : 1 = false;       // a `relation` attribute
  bool repeated_relation : 1 = false;  // a second one
  bool builtin : 1 = false;            // the type is a built-in scalar
  // Whether the type is known to name an enum of the schema (from the facts, when they resolve
  // the types), and whether it names one.
  bool enum_known : 1 = false;
  bool enumeration : 1 = false;
  // Whether the field has an attribute of each of these names.
  bool id : 1 = false;
  bool unique : 1 = false;
  bool has_default : 1 = false;

  // The first `relation` attribute of the field this link belongs to, or null.
  const Attribute* tree_relation(const ModelField& field) const {
    if (!has_relation) return nullptr;
    for (const Attribute& attribute : field.attributes) {
      if (is_word(attribute.name, "relation")) return &attribute;
    }
    return nullptr;
  }
};

// First-by-name lookups over the models of a syntax tree, and each tree field's links to its
// target model and to its index records. The table also reads the facts of the schema that the
// single-file compile checks (`facts()`): what a field's type names and which attributes it
// carries are taken from them, and each model's links are made as soon as the facts of its
// fields are read, while its fields are still in the cache, so that the fields of a large
// schema are walked once for the checks and the compile together.
class ModelTable;

// Checks that run model by model while a model table links the fields, a batch of models at a
// time, so that they read each model while it is still in the cache from linking (see
// ModelTable).
class ModelChecks {
 public:
  // An index enum that the table passed, in order, while it paired the index's models with the
  // tree's before linking any; the table stops passing them where the two lists of models part.
  virtual void index_enum_passed(const IndexDeclaration& /*declaration*/) {}
  // The fields of the model at `ordinal`, and of every model before it, are linked.
  virtual void model_linked(const ModelTable& models, std::size_t ordinal) = 0;
  // The fields of every model are linked.
  virtual void all_linked(const ModelTable& models) = 0;

 protected:
  ~ModelChecks() = default;
};

class ModelTable : private checker::ModelObserver {
 public:
  // `facts` holds the schema's names only (see SchemaItems::NamesFirst); the table reads their
  // fields. Each of `checks` is told of each model, in model order, once the fields of a batch
  // of models holding it are linked (see SchemaItems::kCheckBatchFields): one check runs over
  // the batch, then the next. With `compile`, the single-file compile's rules run on each batch
  // of models as their facts are read too, and `facts().checked()` holds what the compile finds.
  ModelTable(checker::SchemaItems& facts, const IndexLookup& index,
             std::initializer_list<ModelChecks*> checks = {}, bool compile = false);
  ModelTable(const ModelTable&) = delete;
  ModelTable& operator=(const ModelTable&) = delete;

  // The first model item with the name, or null.
  const ModelBlock* model(std::string_view name) const {
    const std::size_t ordinal = ordinal_named(name);
    return ordinal != kNoModel ? models_[ordinal] : nullptr;
  }
  bool is_model_name(std::string_view name) const { return ordinal_named(name) != kNoModel; }
  // The first field with the name of a model of this schema, or null.
  const ModelField* field(const ModelBlock& model, std::string_view name) const;
  // Whether two fields of the model share a name.
  bool has_repeated_fields(std::size_t ordinal) const { return entries_[ordinal].repeated_fields; }
  // Whether another model of the schema has the same name as the one at `ordinal`.
  bool has_shared_name(std::size_t ordinal) const { return entries_[ordinal].shared_name; }
  // The schema's models in item order.
  const std::vector<const ModelBlock*>& models() const { return models_; }

  // The model's position in `models()`.
  std::size_t ordinal(const ModelBlock& model) const {
    // The items of the schema lie in one vector, so a model's item follows from its address.
    const std::size_t item =
        (reinterpret_cast<std::uintptr_t>(&model) - first_item_model_) / sizeof(SchemaItem);
    const std::span<const SchemaItem> items = facts_.items();
    if (item < items.size() && std::get_if<ModelBlock>(&items[item]) == &model) {
      return item_ordinals_[item];
    }
    return slow_ordinal(model);
  }
  // The position in `models()` of the first model with the same name as the one at `ordinal`.
  std::size_t first_of_name(std::size_t ordinal) const { return entries_[ordinal].first_of_name; }
  // The number of fields linked so far; a field's ordinal is its model's first field ordinal
  // plus its position.
  std::size_t field_count() const { return links_.size(); }
  // The number of fields of all models, linked or not.
  std::size_t total_field_count() const { return total_fields_; }
  std::size_t first_field(std::size_t ordinal) const { return entries_[ordinal].first_field; }
  const FieldLink& link(const ModelBlock& model, const ModelField& field) const {
    const ModelEntry& entry = entries_[ordinal(model)];
    return links_[entry.first_field + static_cast<std::size_t>(&field - model.fields.data())];
  }
  // The links of the model's fields, in field order.
  std::span<const FieldLink> links(std::size_t ordinal) const {
    return std::span<const FieldLink>(links_).subspan(entries_[ordinal].first_field,
                                                      models_[ordinal]->fields.size());
  }
  std::span<const FieldLink> links(const ModelBlock& model) const { return links(ordinal(model)); }
  // The index field of the field at `position` of the model at `ordinal`: the first index
  // field of its name in the first index model of the model's name, or null. Looked up when a
  // check first asks (mostly for the ranges of a report): a clean schema seldom reads the index
  // fields at all.
  const IndexField* indexed_field(std::size_t ordinal, std::size_t position) const;
  const IndexField* indexed_field(const ModelBlock& model, const ModelField& field) const {
    return indexed_field(ordinal(model), static_cast<std::size_t>(&field - model.fields.data()));
  }
  // Whether a field has a `default` attribute whose argument calls `snowflake()`; the index
  // field of the first such field in model order.
  bool has_snowflake_default() const { return snowflake_model_ != SIZE_MAX; }
  const IndexField* first_snowflake_default() const {
    return has_snowflake_default() ? indexed_field(snowflake_model_, snowflake_position_) : nullptr;
  }
  // The first index model of the model's name, or null.
  const IndexDeclaration* indexed(std::size_t ordinal) const { return entries_[ordinal].indexed; }
  const IndexDeclaration* indexed(const ModelBlock& model) const { return indexed(ordinal(model)); }
  // What the single-file compile reads of the schema's items, for `compile_parsed_schema`.
  const checker::SchemaItems& facts() const { return facts_; }
  // Whether the index's local models are the tree's models, with the same names in the same
  // order, and no more.
  bool index_in_step() const { return index_in_step_; }

 private:
  struct ModelEntry {
    std::size_t first_field = 0;  // the ordinal of the model's first field
    const IndexDeclaration* indexed = nullptr;
    std::size_t first_of_name = 0;
    bool shared_name = false;
    bool repeated_fields = false;
    // How many leading fields are known to have the index fields at their own positions, and
    // whether the field after them is known not to: the tree and index lists of fields are
    // compared in step, as far as the checks have asked.
    mutable std::uint32_t in_step = 0;
    mutable bool parted = false;
  };

  static constexpr std::size_t kNoModel = SIZE_MAX;
  // The ordinal of the first model of the name, or kNoModel.
  std::size_t ordinal_named(std::string_view name) const {
    if (!names_from_facts_) {
      const std::size_t* found = by_name_.find(name);
      return found != nullptr ? *found : kNoModel;
    }
    const std::uint32_t position = facts_.model_named(name);
    return position != checker::SchemaItems::kNone ? position : kNoModel;
  }
  // Links the fields of the model at `position`, whose facts were just read.
  void model_read(const checker::SchemaItems& items, std::size_t position) override;
  void link_fields(std::size_t ordinal, std::span<const checker::FieldInfo> facts);
  // Tells the checks of a batch of linked models.
  void batch_read(const checker::SchemaItems& items, std::size_t begin, std::size_t end) override;
  // Tells the checks of an index enum that the pairing of the models passes.
  void pass_declaration(const IndexDeclaration& declaration) {
    if (declaration.kind != DeclarationKind::Enum) return;
    for (ModelChecks* check : checks_) check->index_enum_passed(declaration);
  }
  std::size_t slow_ordinal(const ModelBlock& model) const;

  const IndexLookup& index_;
  std::vector<ModelChecks*> checks_;
  checker::SchemaItems& facts_;
  // Whether each type name has one declaration and none is a built-in scalar's: then the
  // facts' model of a field's type is the first model of its name, as the links want, and the
  // facts' names find each model; else the table keeps the first model of each name itself
  // (by_name_), and the links look the type up there.
  bool names_from_facts_;
  const std::vector<const ModelBlock*>& models_;  // the facts' models
  // The address a model in the schema's first item would have.
  std::uintptr_t first_item_model_ = 0;
  std::vector<std::uint32_t> item_ordinals_;  // by item, the ordinal of the item's model
  NameTable<std::size_t> by_name_;  // the ordinal of the first model of each name, or empty
  // The fields of the models too long to search in place.
  FirstByName<ModelField> long_models_;
  // Whether a model is named like a built-in scalar, so that a scalar field's type must be
  // looked up among the models too.
  bool scalar_named_model_ = false;
  std::vector<ModelEntry> entries_;  // by ordinal
  std::vector<FieldLink> links_;     // by field ordinal
  std::size_t total_fields_ = 0;
  bool index_in_step_ = false;
  // The first field with a snowflake default: its model's ordinal and its position.
  std::size_t snowflake_model_ = SIZE_MAX;
  std::size_t snowflake_position_ = 0;
};

// The index field of a tree field, looked up when a check first needs it (mostly for the
// ranges of a report), so that a field which reports nothing does not read the index.
class IndexedField {
 public:
  IndexedField(const ModelTable& models, std::size_t ordinal, std::size_t position)
      : models_(models), ordinal_(ordinal), position_(position) {}
  IndexedField(const ModelTable& models, const ModelBlock& model, const ModelField& field)
      : IndexedField(models, models.ordinal(model),
                     static_cast<std::size_t>(&field - model.fields.data())) {}

  // The index field, or null.
  const IndexField* find() const {
    if (!read_) {
      field_ = models_.indexed_field(ordinal_, position_);
      read_ = true;
    }
    return field_;
  }
  // The index field, or an empty one to stand in for it.
  const IndexField& get() const {
    static const IndexField kNone;
    const IndexField* field = find();
    return field != nullptr ? *field : kNone;
  }

 private:
  const ModelTable& models_;
  std::size_t ordinal_;
  std::size_t position_;
  mutable const IndexField* field_ = nullptr;
  mutable bool read_ = false;
};

// The first attribute with the name, or null.
const Attribute* find_tree_attribute(const TreeList<Attribute>& attributes, std::string_view name);

// The relation name of a field's first `relation` attribute: its `name:` argument when that is
// a string or bare word, else its first positional string or bare word.
std::optional<std::string_view> relation_name(const Attribute& relation);

// Whether the value is an array of one or more bare words; their texts in order.
std::optional<std::vector<std::string_view>> identifier_list(const AttributeValue& value);

// Unicode White_Space trimming of a UTF-8 text.
std::string_view trim_white_space(std::string_view text);

// The names that the checks of a field's type look for besides the models.
struct DeclaredNames {
  NameTable<bool> enums;
  NameTable<bool> imported;
  bool config_imports = false;
  bool import_items = false;  // the schema has an import statement, with or without names
};

// Enums and models one by one (see korvel::check_declarations). The model table, made with these
// checks, tells them of each index enum while it pairs the index's models with the tree's, and of
// each model when it has linked its fields, while they are still in the cache.
class DeclarationChecks final : public ModelChecks {
 public:
  // `facts` needs only the schema's names (see SchemaItems::NamesFirst).
  DeclarationChecks(const checker::SchemaItems& facts, const IndexLookup& index);
  DeclarationChecks(const DeclarationChecks&) = delete;
  DeclarationChecks& operator=(const DeclarationChecks&) = delete;

  // Checks the tree's next enum with this index enum while the two lists are in step.
  void index_enum_passed(const IndexDeclaration& declaration) override;
  // The checks of the model at `ordinal`, whose fields are linked.
  void model_linked(const ModelTable& models, std::size_t ordinal) override;
  // Checks the enums that no index enum passed was the partner of.
  void all_linked(const ModelTable& models) override;
  // Whether the schema imports anything, by an import statement or its config block's
  // `imports`.
  bool has_imports() const { return names_.import_items || names_.config_imports; }
  // Whether the index's local enums are the tree's enums, with the same names in the same
  // order, and no more.
  bool index_in_step() const { return index_in_step_; }
  // Moves the diagnostics of the enums, then those of the models, to the end of `diagnostics`.
  void append_to(std::vector<Diagnostic>& diagnostics);

 private:
  // Checks the enum at `e` of the tree's, which follows those checked so far, with its index
  // enum (null when it has none).
  void check_enum(std::size_t e, const IndexDeclaration* indexed, bool first_of_name);

  const IndexLookup& index_;
  const std::vector<const EnumBlock*>& enums_;  // the tree's
  DeclaredNames names_;
  bool enums_waiting_ = false;  // for the model table to pass the index's enums
  std::size_t next_enum_ = 0;   // the tree's first enum not checked yet
  bool enums_in_step_ = true;
  bool index_in_step_ = false;
  std::vector<Diagnostic> enum_diagnostics_;
  std::vector<Diagnostic> model_diagnostics_;
};

// Relation fields as pairs (see korvel::check_relation_pairs), each model checked as soon as
// the model table, made with these checks, has linked it and every model it points at.
class RelationPairChecks final : public ModelChecks {
 public:
  explicit RelationPairChecks(const IndexLookup& index);
  ~RelationPairChecks();
  RelationPairChecks(const RelationPairChecks&) = delete;
  RelationPairChecks& operator=(const RelationPairChecks&) = delete;

  void model_linked(const ModelTable& models, std::size_t ordinal) override;
  void all_linked(const ModelTable& models) override;
  // Moves the diagnostics, in model and field order, to the end of `diagnostics`.
  void append_to(std::vector<Diagnostic>& diagnostics);

 private:
  class Pairs;
  const IndexLookup& index_;
  std::vector<Diagnostic> diagnostics_;
  std::unique_ptr<Pairs> pairs_;  // made with the table that tells the first model
};
void check_config_scope(std::span<const ConfigEntry* const> entries, std::string_view label,
                        const ConfigKeyRanges& ranges, const SnowflakeUsage& snowflake,
                        std::vector<Diagnostic>& diagnostics);

}  // namespace korvel::diagnostics
