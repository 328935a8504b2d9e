// The whole-schema check: the phases in their order, the entry points of the single-file
// compile, and the rules of type names and enums.
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "field_lookup.hpp"
#include "korvel/checker.hpp"
#include "korvel/parser.hpp"
#include "rules.hpp"

namespace korvel {

Status validate_schema(std::span<const SchemaItem> items) {
  return validate_schema(checker::SchemaItems(items));
}

namespace {

using Phase = Status (*)(const checker::SchemaItems&);

// The phases that read no model. The model-by-model check runs the first three before the first
// model, and the enums' as the walk over the models passes them.
constexpr Phase kPhasesBeforeModels[] = {
    checker::check_single_config_block,
    checker::check_config_keys,
    checker::check_type_names,
    checker::check_enums,
};
constexpr std::span<const Phase> kPhasesBeforeEnums = std::span(kPhasesBeforeModels).first(3);

// The first error of the phases, run one after the other.
Status run_phases(std::span<const Phase> phases, const checker::SchemaItems& schema) {
  for (Phase phase : phases) {
    Status status = phase(schema);
    if (!status) return status;
  }
  return ok_status();
}

}  // namespace

Status validate_schema(const checker::SchemaItems& schema) {
  // Checked already while the facts were read.
  if (const std::optional<Status>& checked = schema.checked()) return *checked;
  // Each phase finishes over every item before the next one starts.
  static constexpr Phase kModelPhases[] = {
      checker::check_models_and_fields,
      checker::check_config_settings,
      checker::check_block_and_index_attributes,
      checker::check_relation_attributes,
      checker::check_relation_pairs,
      checker::check_primary_keys,
      checker::check_default_functions,
  };
  if (Status status = run_phases(kPhasesBeforeModels, schema); !status) return status;
  return run_phases(kModelPhases, schema);
}

namespace {

// The imports that the single-file compile refuses, before any rule's error.
Status refuse_imports(const checker::SchemaItems& items) {
  // Imports anywhere in the file come first, even after a config block that lists `imports`.
  if (const ImportStatement* import = items.first_import()) {
    return new_schema_error("Imports require file-based compilation starting from `schema.korvel`",
                            import->span);
  }
  // A second config block is the business of the rules.
  const std::vector<const ConfigBlock*>& configs = items.config_blocks();
  if (!configs.empty() && !configs.front()->imports.empty()) {
    return new_schema_error(
        "`config.imports` requires file-based compilation starting from `schema.korvel`",
        configs.front()->imports.front().span);
  }
  return ok_status();
}

}  // namespace

Status compile_parsed_schema(const Schema& schema) {
  // The rules run on each model as its facts are read; a refused import wins over their error.
  const checker::SchemaItems items(schema.items, nullptr, true);
  if (Status refused = refuse_imports(items); !refused) return refused;
  return validate_schema(items);
}

Status compile_parsed_schema(const checker::SchemaItems& items) {
  if (Status refused = refuse_imports(items); !refused) return refused;
  return validate_schema(items);
}

Result<Schema> compile_schema_text(std::string_view text) {
  Result<Schema> parsed = parse_schema(text, "schema.korvel");
  if (!parsed) return parsed;
  Status status = compile_parsed_schema(*parsed);
  if (!status) return std::move(status).error();
  return parsed;
}

namespace checker {

ModelRules::ModelRules(const SchemaItems& schema) : attributes_(0), relations_(schema, 0) {
  // The phases that read no model; the counts of index and relation fields are not known yet.
  before_models_ = run_phases(kPhasesBeforeEnums, schema);
  if (!before_models_) return;
  config_ = check_config_settings(schema);
}

void ModelRules::check_enums_before(const SchemaItems& schema, const ModelBlock* model) {
  // An enum's values lie among the nodes of the models around it, which the walk over the
  // models has just loaded; read apart, each enum of a large schema is a wait on memory.
  const std::vector<const EnumBlock*>& enums = schema.enums();
  const auto address = [](const void* item) { return reinterpret_cast<std::uintptr_t>(item); };
  while (enums_ && next_enum_ < enums.size() &&
         (model == nullptr || address(enums[next_enum_]) < address(model))) {
    keep_error(enums_, check_enum(*enums[next_enum_]));
    ++next_enum_;
  }
}

void ModelRules::check_models(const SchemaItems& schema, std::size_t first, std::size_t last) {
  if (!before_models_) return;
  // The enums up to the next model to be read (all that are left after the last one), whose
  // values the walk has loaded with the nodes of the models of this batch.
  const std::vector<const ModelBlock*>& models = schema.models();
  check_enums_before(schema, last < models.size() ? models[last] : nullptr);
  // Phase after phase over the few models of a batch: their fields are still in the caches,
  // and each phase's code is run over several models before the next one's is read.
  for (std::size_t position = first; position < last; ++position) {
    if (!enums_ || !fields_) return;
    keep_error(fields_, check_fields_of_model(schema, position));
  }
  if (!fields_ || !config_) return;
  for (std::size_t position = first; position < last; ++position) {
    attributes_.check_model(schema, position);
  }
  if (!attributes_.status()) return;
  // A failing pair stops the later phases, but the attribute rules of the relations go on:
  // their error wins over any pair's.
  for (std::size_t position = first; position < last; ++position) {
    relations_.check_model(schema, position);
  }
  for (std::size_t position = first; position < last; ++position) {
    if (!relations_.status() || !keys_) return;
    keep_error(keys_, check_primary_key(schema, position));
  }
  if (!keys_) return;
  for (std::size_t position = first; position < last; ++position) {
    defaults_.check_model(schema, position);
  }
}

Status ModelRules::finish(const SchemaItems& schema) {
  for (const Status* status :
       std::initializer_list<const Status*>{&before_models_, &enums_, &fields_, &config_,
                                            &attributes_.status(), &relations_.status(), &keys_}) {
    if (!*status) return *status;
  }
  return defaults_.finish(schema);
}

Status check_single_config_block(const SchemaItems& schema) {
  const auto& blocks = schema.config_blocks();
  if (blocks.size() < 2) return ok_status();
  return with_note(new_schema_error("Only one `config` block is allowed", blocks[1]->span),
                   "first config block is here", blocks[0]->span);
}

Status check_type_names(const SchemaItems& schema) {
  // Found while the items were sorted by kind (see SchemaItems).
  const std::optional<SchemaItems::TypeNameFailure>& failure = schema.type_name_failure();
  if (!failure) return ok_status();
  const std::string_view name = *failure->name;
  if (failure->first == nullptr) {
    return schema_error_from_message(
        cat({"Type `", name, "` conflicts with a built-in scalar type"}), *failure->span);
  }
  return with_note(schema_error_from_message(cat({"Type `", name, "` is declared more than once"}),
                                             *failure->span),
                   "first declaration is here", *failure->first);
}

Status check_enum(const EnumBlock& enum_block) {
  if (enum_block.values.empty()) {
    return schema_error_from_message(
        cat({"Enum `", enum_block.name, "` must contain at least one value"}), enum_block.span);
  }
  // Values carry no span of their own, so a repeat stands at the enum.
  const TreeList<TreeText>& values = enum_block.values;
  if (std::optional<Repeat> repeat = first_repeat(
          values.size(), [&](std::size_t at) -> std::string_view { return values[at]; })) {
    return schema_error_from_message(cat({"Enum value `", enum_block.name, ".", values[repeat->at],
                                          "` is declared more than once"}),
                                     enum_block.span);
  }
  return ok_status();
}

Status check_enums(const SchemaItems& schema) {
  // The values of the enums ahead are loaded while one is read: each enum's list stands on its
  // own among the models' nodes, a wait on memory each in a large schema.
  constexpr std::size_t kAhead = 8;
  const std::vector<const EnumBlock*>& enums = schema.enums();
  const auto load_values = [&](std::size_t at) {
    if (at >= enums.size()) return;
    const TreeList<TreeText>& values = enums[at]->values;
    prefetch_bytes(values.data(), values.size() * sizeof(TreeText));
  };
  for (std::size_t at = 0; at < kAhead; ++at) load_values(at);
  for (std::size_t at = 0; at < enums.size(); ++at) {
    load_values(at + kAhead);
    if (Status status = check_enum(*enums[at]); !status) return status;
  }
  return ok_status();
}

}  // namespace checker
}  // namespace korvel
