// The phases of the whole-schema check and the lookups they share. Each phase runs over all
// items in source order and returns the first rule it finds violated.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvel/name_hash.hpp"
#include "korvel/schema_error.hpp"
#include "korvel/syntax_tree.hpp"

namespace korvel::checker {

// A table from names to positions, for the type lookups that every field of a schema makes.
// Open addressing keeps each entry's hash, position and text place in one slot, and the texts
// sit side by side in one buffer, so a lookup usually reads one slot and one nearby text; a
// node-based table reads a bucket, a node and the text somewhere in the tree.
class NameTable {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // Room for `count` names without growing.
  void reserve(std::size_t count);
  // Adds the name with that position unless it is there already; returns the position it has.
  std::uint32_t insert(std::string_view name, std::uint32_t position);
  std::uint32_t find(std::string_view name) const;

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

// What else the phases ask of a field, as bits.
enum FieldTrait : std::uint8_t {
  kListField = 1,
  kOptionalField = 2,
  kScalarOrEnumType = 4,   // its type is a built-in scalar or an enum
  kReservedName = 8,       // its name is a reserved word
  kRepeatedName = 16,      // the first field of its model whose name an earlier field has
  kFailingDefault = 32,    // its @default calls a generator that its type does not allow
  kSnowflakeDefault = 64,  // its @default calls snowflake()
};

// What the phases ask of every model field, read in one pass over the fields, so that each
// phase goes back to a field of the tree only when the field concerns it (mostly to word an
// error).
struct FieldInfo {
  std::uint32_t model;      // the position of the model its type names, or SchemaItems::kNone
  std::uint8_t attributes;  // the FieldAttribute bits of the attributes it carries
  std::uint8_t repeated;    // the bits of those it carries more than once
  std::uint8_t traits;      // FieldTrait bits
};

// What the phases ask of every model, as bits, so that they pass over the models that have
// nothing for them without reading the models.
enum ModelTrait : std::uint8_t {
  kHasBlockAttributes = 1,  // it carries block attributes
  kHasFieldIndexes = 2,     // a field carries @index or @fulltext
  kBreaksFieldRules = 4,    // it has no fields, or a field breaks a rule of the field phase
};

// Built once per check: the items, the first item that breaks the type name rule, and what
// every model field's type names and which attributes it carries.
class SchemaItems {
 public:
  static constexpr std::uint32_t kNone = NameTable::kNone;

  explicit SchemaItems(std::span<const SchemaItem> items);

  std::span<const SchemaItem> items() const { return items_; }
  const std::vector<const ConfigBlock*>& config_blocks() const { return config_blocks_; }
  const std::vector<const EnumBlock*>& enums() const { return enums_; }
  const std::vector<const ModelBlock*>& models() const { return models_; }

  // The first enum or model, in item order, that takes a built-in scalar's name or a name
  // declared before it, with the first declaration of that name (null for a built-in name).
  struct TypeNameFailure {
    const std::string* name;
    const Span* span;
    const Span* first;
  };
  const std::optional<TypeNameFailure>& type_name_failure() const { return type_name_failure_; }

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
  std::vector<const ConfigBlock*> config_blocks_;
  std::vector<const EnumBlock*> enums_;
  std::vector<const ModelBlock*> models_;
  std::optional<TypeNameFailure> type_name_failure_;
  std::vector<std::uint32_t> field_offsets_;  // by model position, and one past the last
  std::vector<std::uint8_t> model_traits_;    // by model position
  std::vector<FieldInfo> fields_;             // all fields, model after model
  std::size_t relation_field_count_ = 0;
  std::size_t index_attribute_count_ = 0;
};

// The generator call of a `@default`: its first argument when that is a positional call.
const AttributeValue* default_call(const Attribute& attribute);
// The message for a generator call that a field's type does not allow; nothing when it fits.
std::optional<std::string_view> default_call_failure(std::string_view call, std::string_view type);

// True when the text is empty after removing Unicode white space at both ends.
bool is_blank(std::string_view text);

// One configuration whose settings are checked together: the top level of the config block
// ("config") or one workspace ("config.workspace.NAME").
struct SettingsSource {
  std::string prefix;
  std::span<const ConfigEntry> entries;
};

// The top-level entries of the block other than `imports` and `custom_derives`, in order.
std::vector<const ConfigEntry*> settings_entries(const ConfigBlock& config);
// One source per workspace in order; without workspaces, the top level with all its entries.
std::vector<SettingsSource> settings_sources_of_config(const ConfigBlock& config);
// The settings rules of one configuration. Errors carry no file and stand at 1:1; the caller
// of the compile decides where to show them.
Status check_config_settings(std::string_view prefix, std::span<const ConfigEntry* const> entries);

// Phases, in the order validate_schema runs them. Some run as one pass over the models (see
// each), which finds the same first error as running them one after the other.
Status check_single_config_block(const SchemaItems& schema);         // 1
Status check_config_keys(const SchemaItems& schema);                 // 2
Status check_type_names(const SchemaItems& schema);                  // 3
Status check_enums(const SchemaItems& schema);                       // 4
Status check_models_and_fields(const SchemaItems& schema);           // 5
Status check_config_settings(const SchemaItems& schema);             // 6
Status check_block_and_index_attributes(const SchemaItems& schema);  // 7 and 8
Status check_relations(const SchemaItems& schema);                   // 9 and 10
Status check_primary_keys(const SchemaItems& schema);                // 11
Status check_default_functions(const SchemaItems& schema);           // 12
// Phases 9 and 10 alone.
Status check_relation_attributes(const SchemaItems& schema);
Status check_relation_pairs(const SchemaItems& schema);

}  // namespace korvel::checker
