// What the whole-schema check reads from every item and model field of a schema before its
// rules run, built in one pass over the tree. Public so that a caller that checks the same tree
// in other ways too (the language server's document checks) reads the fields once and hands the
// same facts to the compile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvel/name_hash.hpp"
#include "korvel/prefetch.hpp"
#include "korvel/schema_error.hpp"
#include "korvel/syntax_tree.hpp"

namespace korvel::checker {

// A table from names to positions, for the type lookups that every field of a schema makes.
// Open addressing keeps each entry's hash, position and text place in one slot, and the texts
// sit side by side in one buffer, so a lookup usually reads one slot and one nearby text; a
// node-based table reads a bucket, a node and the text somewhere in the tree.
class NameTable {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;  // as SchemaItems::kNone

  // Room for `count` names without growing.
  void reserve(std::size_t count);
  // Adds the name with that position unless it is there already; returns the position it has.
  std::uint32_t insert(std::string_view name, std::uint32_t position) {
    return insert(name, NameHash{}(name), position);
  }
  // The same with the name's hash (`NameHash{}(name)`) known.
  std::uint32_t insert(std::string_view name, std::size_t hash, std::uint32_t position);
  std::uint32_t find(std::string_view name) const;
  // Starts loading the slot where a search for a name of this hash begins (see prefetch_bytes).
  void prefetch(std::size_t hash) const {
    if (!slots_.empty()) prefetch_bytes(&slots_[mask_ & hash], sizeof(Slot));
  }
  void prefetch(std::string_view name) const { prefetch(NameHash{}(name)); }

 private:
  // Sixteen bytes, so that the table of a large schema stays small: part of the hash, kept to
  // skip most texts that differ, and where the name stands in texts_.
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t position = kNone;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
  };
  std::size_t slot_of(std::string_view name, std::size_t hash) const;

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  std::string texts_;
  std::size_t mask_ = 0;
};

// The field attributes that may stand at most once on a field, as bits.
enum FieldAttribute : std::uint8_t {
  kIdAttribute = 1,
  kIndexAttribute = 2,
  kUniqueAttribute = 4,
  kDefaultAttribute = 8,
  kRelationAttribute = 16,
  kFulltextAttribute = 32,
};

// What else the phases (and other readers of the same facts) ask of a field, as bits.
enum FieldTrait : std::uint16_t {
  kListField = 1,
  kOptionalField = 2,
  kScalarOrEnumType = 4,   // its type is a built-in scalar or an enum
  kReservedName = 8,       // its name is a reserved word
  kRepeatedName = 16,      // the first field of its model whose name an earlier field has
  kFailingDefault = 32,    // its @default calls a generator that its type does not allow
  kSnowflakeDefault = 64,  // its @default calls snowflake()
  kBuiltinType = 128,      // its type is a built-in scalar
  // Some argument, of any `default` attribute of the field, is a call of snowflake(): a wider
  // test than kSnowflakeDefault, which looks at the first such attribute's generator only.
  kSnowflakeArgument = 256,
};

// What the phases ask of every model field, read in one pass over the fields, so that each
// phase goes back to a field of the tree only when the field concerns it (mostly to word an
// error).
struct FieldInfo {
  std::uint32_t model;      // the position of the model its type names, or SchemaItems::kNone
  std::uint8_t attributes;  // the FieldAttribute bits of the attributes it carries
  std::uint8_t repeated;    // the bits of those it carries more than once
  std::uint16_t traits;     // FieldTrait bits
};
static_assert(sizeof(FieldInfo) == 8, "the facts of a large schema's fields stay small");

// What the phases ask of every model, as bits, so that they pass over the models that have
// nothing for them without reading the models.
enum ModelTrait : std::uint8_t {
  kHasBlockAttributes = 1,  // it carries block attributes
  kHasFieldIndexes = 2,     // a field carries @index or @fulltext
  kBreaksFieldRules = 4,    // it has no fields, or a field breaks a rule of the field phase
};

class SchemaItems;

// Told of each model as soon as the facts of its fields are read, while the model's fields are
// likely still in the cache, so that a caller's own walk over them there costs little; and of
// each batch of models (see SchemaItems::kCheckBatchFields) once its last model is read.
class ModelObserver {
 public:
  // `items` is still being built: its items, config blocks, enums, models and type name
  // failure are final, and so are the fields and traits of the models up to `position`.
  virtual void model_read(const SchemaItems& items, std::size_t position) = 0;
  // The models from `begin` to before `end` make a batch, each told of by model_read; told
  // before the rules run on the batch.
  virtual void batch_read(const SchemaItems& items, std::size_t begin, std::size_t end) = 0;

 protected:
  ~ModelObserver() = default;
};

// Built once per check: the items, the first item that breaks the type name rule, and what
// every model field's type names and which attributes it carries.
class SchemaItems {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // The rules and an observer run on batches of models of about this many fields: few enough
  // that a batch's fields stay in the caches, enough that the code of the rules and of an
  // observer do not push each other out of the instruction cache at every model. (A simulated
  // pass over a 1 MB schema: 64 fields made four times the instruction misses of 256. Timed on
  // schemas of 1 and 10 MB: 1024 fields ran 2 to 4% faster than 256, 128 slower.)
  static constexpr std::size_t kCheckBatchFields = 1024;

  // With `check`, the rules of the whole-schema check run too, on the models read so far
  // whenever they hold `batch_fields` fields, while those are likely still in the cache (see
  // checked()). The observer is told of the same batches.
  explicit SchemaItems(std::span<const SchemaItem> items, ModelObserver* observer = nullptr,
                       bool check = false, std::size_t batch_fields = kCheckBatchFields);
  // Only sorts the items by kind and enters the names of the enums and models, so that a
  // caller can ask for them (and for the type name failure) before the fields are read by
  // read_fields(), with the same arguments as above.
  struct NamesFirst {};
  SchemaItems(std::span<const SchemaItem> items, NamesFirst);
  void read_fields(ModelObserver* observer = nullptr, bool check = false,
                   std::size_t batch_fields = kCheckBatchFields);
  SchemaItems(const SchemaItems&) = delete;
  SchemaItems& operator=(const SchemaItems&) = delete;

  std::span<const SchemaItem> items() const { return items_; }
  const std::vector<const ConfigBlock*>& config_blocks() const { return config_blocks_; }
  const std::vector<const EnumBlock*>& enums() const { return enums_; }
  const std::vector<const ModelBlock*>& models() const { return models_; }
  // The first import statement in item order, or null.
  const ImportStatement* first_import() const { return first_import_; }

  // The first enum or model, in item order, that takes a built-in scalar's name or a name
  // declared before it, with the first declaration of that name (null for a built-in name).
  struct TypeNameFailure {
    const TreeText* name;
    const Span* span;
    const Span* first;
  };
  const std::optional<TypeNameFailure>& type_name_failure() const { return type_name_failure_; }

  // The position in models() of the model named `name`, or kNone where no model is. Without a
  // type name failure each name has one declaration, so this is the one model of the name;
  // with one, the first enum or model of the name, kNone when that is an enum.
  std::uint32_t model_named(std::string_view name) const;

  // What the whole-schema check finds, when the facts were read with `check`: the same status
  // as running its phases one after the other.
  const std::optional<Status>& checked() const { return checked_; }

  // What each field of the model at `model` in models() is, by field position.
  std::span<const FieldInfo> fields(std::size_t model) const {
    return std::span<const FieldInfo>(fields_).subspan(
        field_offsets_[model], field_offsets_[model + 1] - field_offsets_[model]);
  }
  // The ModelTrait bits of the model at `model`.
  std::uint8_t model_traits(std::size_t model) const { return model_traits_[model]; }
  // Whether a field of the model at `model` has a model as its type.
  bool is_relation(std::size_t model, const ModelField& field) const {
    return fields(model)[position_of(model, field)].model != kNone;
  }
  // How many fields the models have, known before their facts are read.
  std::size_t field_count() const { return field_count_; }
  // How many fields have a model as their type.
  std::size_t relation_field_count() const { return relation_field_count_; }
  // How many fields carry @index.
  std::size_t index_attribute_count() const { return index_attribute_count_; }
  std::size_t position_of(std::size_t model, const ModelField& field) const {
    return static_cast<std::size_t>(&field - models_[model]->fields.data());
  }

 private:
  // `types` maps each type name to its first declaration: a model's position, or an enum's
  // with kEnumType added. Counts the relation fields too.
  FieldInfo read_field(const ModelField& field, const NameTable& types);
  static constexpr std::uint32_t kEnumType = 0x80000000u;

  std::span<const SchemaItem> items_;
  // Each type name's first declaration: a model's position, or an enum's with kEnumType added.
  NameTable types_;
  std::vector<const ConfigBlock*> config_blocks_;
  std::vector<const EnumBlock*> enums_;
  std::vector<const ModelBlock*> models_;
  const ImportStatement* first_import_ = nullptr;
  std::optional<TypeNameFailure> type_name_failure_;
  std::vector<std::uint32_t> field_offsets_;  // by model position, and one past the last
  std::vector<std::uint8_t> model_traits_;    // by model position
  std::vector<FieldInfo> fields_;             // all fields, model after model
  std::size_t field_count_ = 0;
  std::size_t relation_field_count_ = 0;
  std::size_t index_attribute_count_ = 0;
  std::optional<Status> checked_;
};

}  // namespace korvel::checker
