// The phases of the whole-schema check and the lookups they share. Each phase runs over all
// items in source order and returns the first rule it finds violated.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel/name_hash.hpp"
#include "korvel/prefetch.hpp"
#include "korvel/schema_error.hpp"
#include "korvel/schema_items.hpp"
#include "korvel/syntax_tree.hpp"

namespace korvel::checker {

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
Status check_relation_attributes(const SchemaItems& schema);         // 9
Status check_relation_pairs(const SchemaItems& schema);              // 10
Status check_primary_keys(const SchemaItems& schema);                // 11
Status check_default_functions(const SchemaItems& schema);           // 12

// The phases that read the models, run on one model at a time in model order: each keeps the
// first error it finds, in the order its whole-schema function would find it, so that they can
// run model by model while a model's fields are in the caches (see ModelRules).

// Keeps `status` in `first` when it is an error. The model-by-model phases hold their status
// across models; assigning each model's ok status over an ok one would still copy a variant.
inline void keep_error(Status& first, Status status) {
  if (!status) first = std::move(status);
}

// Phase 4 on one enum.
Status check_enum(const EnumBlock& enum_block);

// Phase 5 on the model at `position`.
Status check_fields_of_model(const SchemaItems& schema, std::size_t position);

// Phases 7 and 8.
class AttributeRules {
 public:
  // `index_count`: how many fields carry @index, when known, for the table of index names.
  explicit AttributeRules(std::size_t index_count);
  ~AttributeRules();
  void check_model(const SchemaItems& schema, std::size_t position);
  // Whether later models can no longer change the status.
  bool done() const;
  const Status& status() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Phases 9 and 10. A pair is checked once both of its models have been read; the first
// failing relation field, in model and field order, gives the error of phase 10.
class RelationRules {
 public:
  // `relation_count`: how many fields have a model as their type, when known.
  RelationRules(const SchemaItems& schema, std::size_t relation_count);
  ~RelationRules();
  void check_model(const SchemaItems& schema, std::size_t position);
  // The first error of phase 9, else the first of phase 10.
  const Status& status() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Phase 11 on the model at `position`.
Status check_primary_key(const SchemaItems& schema, std::size_t position);

// Phase 12: the calls of each model, then the configurations that a snowflake() needs.
class DefaultRules {
 public:
  void check_model(const SchemaItems& schema, std::size_t position);
  Status finish(const SchemaItems& schema) const;

 private:
  Status status_ = ok_status();
  const ModelField* last_snowflake_field_ = nullptr;
};

// Every phase, run as the models are read (see SchemaItems): the phases that read no item
// first, then each batch of models through phases 5 to 12 after the enums before its end
// through phase 4, each phase going on only while no earlier phase has failed, since an earlier
// phase's error wins wherever it stands.
class ModelRules {
 public:
  explicit ModelRules(const SchemaItems& schema);
  // The models [first, last), which follow those checked so far, and the enums before the
  // model at `last` (before none, the enums left).
  void check_models(const SchemaItems& schema, std::size_t first, std::size_t last);
  // The status of the whole check, once every model has been read.
  Status finish(const SchemaItems& schema);

 private:
  // Phase 4 on the enums not checked yet that stand before `model` (all of them for null).
  void check_enums_before(const SchemaItems& schema, const ModelBlock* model);

  Status before_models_ = ok_status();  // phases 1 to 3
  Status enums_ = ok_status();          // phase 4
  std::size_t next_enum_ = 0;
  Status fields_ = ok_status();  // phase 5
  Status config_ = ok_status();  // phase 6
  AttributeRules attributes_;
  RelationRules relations_;
  Status keys_ = ok_status();  // phase 11
  DefaultRules defaults_;
};

}  // namespace korvel::checker
