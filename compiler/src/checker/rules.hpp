// The phases of the whole-schema check and the lookups they share. Each phase runs over all
// items in source order and returns the first rule it finds violated.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korvel/name_hash.hpp"
#include "korvel/schema_error.hpp"
#include "korvel/syntax_tree.hpp"

namespace korvel::checker {

// Built once per check: the items and the first enum and model of each name, so that type
// lookups stay constant-time however large the schema is.
class SchemaItems {
 public:
  explicit SchemaItems(std::span<const SchemaItem> items);

  std::span<const SchemaItem> items() const { return items_; }
  const std::vector<const ConfigBlock*>& config_blocks() const { return config_blocks_; }
  const std::vector<const EnumBlock*>& enums() const { return enums_; }
  const std::vector<const ModelBlock*>& models() const { return models_; }

  bool enum_exists(std::string_view name) const { return find_enum(name) != nullptr; }
  bool model_exists(std::string_view name) const { return find_model(name) != nullptr; }
  const EnumBlock* find_enum(std::string_view name) const;    // the first of that name
  const ModelBlock* find_model(std::string_view name) const;  // the first of that name

 private:
  std::span<const SchemaItem> items_;
  std::vector<const ConfigBlock*> config_blocks_;
  std::vector<const EnumBlock*> enums_;
  std::vector<const ModelBlock*> models_;
  std::unordered_map<std::string_view, const EnumBlock*, NameHash> enum_by_name_;
  std::unordered_map<std::string_view, const ModelBlock*, NameHash> model_by_name_;
};

// The fields of a model that carry an attribute named `id`, in field order.
std::vector<const ModelField*> id_fields(const ModelBlock& model);
// The block attributes of a model with that name, in order.
std::vector<const Attribute*> model_attributes_named(const ModelBlock& model,
                                                     std::string_view name);
// The texts of the values (views into the tree) when every one is a bare word; nothing at the
// first other value.
std::optional<std::vector<std::string_view>> collect_identifiers(
    std::span<const AttributeValue> values);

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

// Phases, in the order validate_schema runs them.
Status check_single_config_block(const SchemaItems& schema);  // 1
Status check_config_keys(const SchemaItems& schema);          // 2
Status check_type_names(const SchemaItems& schema);           // 3
Status check_enums(const SchemaItems& schema);                // 4
Status check_models_and_fields(const SchemaItems& schema);    // 5
Status check_config_settings(const SchemaItems& schema);      // 6
Status check_block_attributes(const SchemaItems& schema);     // 7
Status check_index_attributes(const SchemaItems& schema);     // 8
Status check_relation_attributes(const SchemaItems& schema);  // 9
Status check_relation_pairs(const SchemaItems& schema);       // 10
Status check_primary_keys(const SchemaItems& schema);         // 11
Status check_default_functions(const SchemaItems& schema);    // 12

}  // namespace korvel::checker
