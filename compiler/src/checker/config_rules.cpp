/*
 * Checks the `config` block of a schema in two passes, each stopping at its first failure and
 * returning it as a Status. check_config_keys rejects repeated keys, repeated workspace names,
 * keys repeated within one workspace, and a block that mixes top-level settings with workspaces.
 * check_config_settings then validates the values of each settings source: the top-level entries,
 * then each workspace's entries in order. Settings are every entry except the structural keys
 * `imports` and `custom_derives`. Within one source, per-key rules run first, then the rules that
 * tie keys together: database, database_url, connection and the pool limits. Both checks read only
 * the first config block.
 */
#include <cstdint>
#include <initializer_list>
#include <string>
#include <unordered_map>

#include "rules.hpp"

namespace korvel::checker {

namespace {

// These keys shape the block rather than configure a database. settings_entries leaves them out,
// and a workspace may not declare them.
bool is_structural_key(std::string_view key) {
  return key == "imports" || key == "custom_derives";
}

// A settings error names no place in the file; the caller of the compile shows it.
SchemaError settings_error(std::string message) {
  SchemaError error;
  error.message = std::move(message);
  error.line = 1;
  error.column = 1;
  return error;
}

// The text of a string or identifier value; nothing for any other kind.
std::optional<std::string_view> word_of(const ConfigValue& value) {
  if (value.kind == ConfigValue::Kind::String || value.kind == ConfigValue::Kind::Identifier) {
    return value.text;
  }
  return std::nullopt;
}

// False for any value that is not a string or an identifier, so an env(...) or an integer never
// matches, whatever its text. Matching is exact and case-sensitive.
bool is_one_of(const ConfigValue& value, std::initializer_list<std::string_view> accepted) {
  std::optional<std::string_view> word = word_of(value);
  if (!word) return false;
  for (std::string_view candidate : accepted) {
    if (*word == candidate) return true;
  }
  return false;
}

// Used for each element of read_replicas. The name must not be blank as is_blank judges it.
bool is_named_env(const ConfigValue& value) {
  return value.kind == ConfigValue::Kind::Env && !is_blank(value.text);
}

// Zero and negative integers fail, so `min_connection = 0` is rejected in the first pass.
bool is_positive_integer(const ConfigValue& value) {
  return value.kind == ConfigValue::Kind::Integer && value.integer > 0;
}

// Linear scan that returns the earliest entry with the key, or null when none has it. When a key
// repeats, the earlier entry wins.
const ConfigEntry* first_entry(std::span<const ConfigEntry* const> entries, std::string_view key) {
  for (const ConfigEntry* entry : entries) {
    if (entry->key == key) return entry;
  }
  return nullptr;
}

// The rule of one key as the first pass sees it; keys without a rule there pass.
std::optional<std::string> first_pass_failure(std::string_view prefix, const ConfigEntry& entry) {
  // Checks only the kind and shape of a single value. Keys not named here pass silently, and that
  // includes database and connection, which check_config_settings judges after this pass because
  // their rules involve other keys.
  const std::string p(prefix);
  const std::string_view key = entry.key;
  const ConfigValue& value = entry.value;
  if (key == "query_mode") {
    if (!is_one_of(value, {"single_query", "batch_query"})) {
      return "`" + p + ".query_mode` must be `single_query` or `batch_query`";
    }
  } else if (key == "with_logger") {
    if (value.kind != ConfigValue::Kind::Boolean) {
      return "`" + p + ".with_logger` must be `true` or `false`";
    }
  } else if (key == "database_url") {
    if (value.kind != ConfigValue::Kind::Env) {
      return "`" + p + ".database_url` only accepts env(\"DATABASE_URL\")";
    }
    if (is_blank(value.text)) return "`" + p + ".database_url` env name cannot be empty";
  } else if (key == "read_replicas") {
    if (value.kind != ConfigValue::Kind::Array) {
      return "`" + p + ".read_replicas` must be an array of env(...) values";
    }
    for (const ConfigValue& replica : value.array) {
      if (!is_named_env(replica)) {
        return "`" + p + ".read_replicas` only accepts non-empty env(...) values";
      }
    }
  } else if (key == "min_connection" || key == "max_connection") {
    // The message takes the key as written, so this one branch serves both min_connection and
    // max_connection.
    if (!is_positive_integer(value))
      return "`" + p + "." + entry.key + "` must be a positive integer";
  } else if (key == "snowflake_node_id") {
    if (value.kind != ConfigValue::Kind::Env) {
      return "`" + p + ".snowflake_node_id` only accepts env(...)";
    }
    if (is_blank(value.text)) return "`" + p + ".snowflake_node_id` env name cannot be empty";
  }
  return std::nullopt;
}

// Returns the first entry's integer when it is positive, otherwise `fallback`. After the first
// pass has run, the fallback applies only when the key is absent. Example: max_connection = 5 with
// no min_connection gives min 2 and max 5.
std::int64_t pool_limit(std::span<const ConfigEntry* const> entries, std::string_view key,
                        std::int64_t fallback) {
  const ConfigEntry* entry = first_entry(entries, key);
  if (entry != nullptr && is_positive_integer(entry->value)) return entry->value.integer;
  return fallback;
}

// Adapts a workspace's entries to the pointer span that check_config_settings takes. The pointers
// are valid only while `entries` lives.
std::vector<const ConfigEntry*> pointers_to(std::span<const ConfigEntry> entries) {
  std::vector<const ConfigEntry*> pointers;
  pointers.reserve(entries.size());
  for (const ConfigEntry& entry : entries) pointers.push_back(&entry);
  return pointers;
}

}  // namespace

// Keeps the block's order. The pointers point into config.entries.
std::vector<const ConfigEntry*> settings_entries(const ConfigBlock& config) {
  std::vector<const ConfigEntry*> entries;
  for (const ConfigEntry& entry : config.entries) {
    if (!is_structural_key(entry.key)) entries.push_back(&entry);
  }
  return entries;
}

// With no workspaces there is one "config" source holding all of config.entries, structural keys
// included. Otherwise there is one source per workspace, prefixed "config.workspace.<name>", in
// declaration order.
std::vector<SettingsSource> settings_sources_of_config(const ConfigBlock& config) {
  std::vector<SettingsSource> sources;
  if (config.workspaces.empty()) {
    sources.push_back(SettingsSource{"config", config.entries});
    return sources;
  }
  sources.reserve(config.workspaces.size());
  for (const WorkspaceEntry& workspace : config.workspaces) {
    sources.push_back(SettingsSource{"config.workspace." + workspace.name, workspace.entries});
  }
  return sources;
}

// The order of the rules decides which message is shown. An empty list fails as a missing database
// before any other rule runs. Any first-pass failure comes before the cross-key rules.
Status check_config_settings(std::string_view prefix, std::span<const ConfigEntry* const> entries) {
  const std::string p(prefix);
  if (entries.empty()) return settings_error("`" + p + ".database` is required");

  for (const ConfigEntry* entry : entries) {
    if (std::optional<std::string> failure = first_pass_failure(prefix, *entry)) {
      return settings_error(std::move(*failure));
    }
  }

  const ConfigEntry* database = first_entry(entries, "database");
  if (database == nullptr) return settings_error("`" + p + ".database` is required");
  // "postgres" is accepted as an alias even though the message lists three names.
  if (!is_one_of(database->value, {"postgresql", "postgres", "mysql", "sqlite"})) {
    return settings_error("`" + p + ".database` must be `postgresql`, `mysql`, or `sqlite`");
  }
  if (first_entry(entries, "database_url") == nullptr) {
    return settings_error("`" + p + ".database_url = env(\"DATABASE_URL\")` is required");
  }

  // Without a connection entry the source is treated as direct.
  std::string_view connection = "direct";
  if (const ConfigEntry* entry = first_entry(entries, "connection")) {
    if (!is_one_of(entry->value, {"direct", "pgbouncer"})) {
      return settings_error("`" + p + ".connection` must be `direct` or `pgbouncer`");
    }
    connection = entry->value.text;
  }

  const std::int64_t min = pool_limit(entries, "min_connection", 2);
  const std::int64_t max = pool_limit(entries, "max_connection", 10);
  // Only the presence of a pool key counts. Setting max_connection = 10, the default, on mysql is
  // still rejected.
  const bool sets_pool = first_entry(entries, "min_connection") != nullptr ||
                         first_entry(entries, "max_connection") != nullptr;
  const std::string_view engine = database->value.text;
  if (sets_pool && (engine == "mysql" || engine == "sqlite" || connection == "pgbouncer")) {
    return settings_error("`" + p + ".min_connection` and `" + p +
                          ".max_connection` are supported only for PostgreSQL with "
                          "`connection = \"direct\"`");
  }
  // A limit that is absent takes its default. Example: min_connection = 20 alone leaves max at 10,
  // so the check fails with "(20) cannot be greater than … (10)".
  if (max < min) {
    return settings_error("`" + p + ".min_connection` (" + std::to_string(min) +
                          ") cannot be greater than `" + p + ".max_connection` (" +
                          std::to_string(max) + ")");
  }
  return ok_status();
}

// Duplicates are checked across all top-level entries, structural keys included. The error carries
// a note at the first declaration.
Status check_config_keys(const SchemaItems& schema) {
  if (schema.config_blocks().empty()) return ok_status();
  const ConfigBlock& config = *schema.config_blocks().front();

  // try_emplace keeps the first span stored under a key, so the note always points at the earliest
  // declaration.
  std::unordered_map<std::string_view, const Span*> keys;
  for (const ConfigEntry& entry : config.entries) {
    auto [first, inserted] = keys.try_emplace(entry.key, &entry.span);
    if (!inserted) {
      return with_note(schema_error_from_message(
                           "Config key `" + entry.key + "` is declared more than once", entry.span),
                       "first declaration is here", *first->second);
    }
  }

  // Only settings keys count here. Structural keys at the top level may stand beside workspaces.
  if (!config.workspaces.empty() && !settings_entries(config).empty()) {
    return new_schema_error(
        "A `config` block cannot mix top-level database settings with `workspace` settings; "
        "remove the top-level `database` and `database_url` entries",
        config.span);
  }

  std::unordered_map<std::string_view, const Span*> workspace_names;
  for (const WorkspaceEntry& workspace : config.workspaces) {
    auto [first, inserted] = workspace_names.try_emplace(workspace.name, &workspace.span);
    if (!inserted) {
      return with_note(
          schema_error_from_message("Workspace `" + workspace.name + "` is declared more than once",
                                    workspace.span),
          "first declaration is here", *first->second);
    }
    // A fresh table for each workspace, so two workspaces may both declare the same key.
    std::unordered_map<std::string_view, const Span*> workspace_keys;
    for (const ConfigEntry& entry : workspace.entries) {
      auto [first_key, key_inserted] = workspace_keys.try_emplace(entry.key, &entry.span);
      if (!key_inserted) {
        return with_note(schema_error_from_message("Config key `" + entry.key +
                                                       "` is declared more than once in "
                                                       "workspace `" +
                                                       workspace.name + "`",
                                                   entry.span),
                         "first declaration is here", *first_key->second);
      }
    }
  }
  return ok_status();
}

// The top-level settings are checked before any workspace. Within a workspace, a structural key is
// rejected before its settings are judged.
Status check_config_settings(const SchemaItems& schema) {
  if (schema.config_blocks().empty()) return ok_status();
  const ConfigBlock& config = *schema.config_blocks().front();

  // A block with no settings of its own (empty, structural entries only, or workspaces)
  // requires no database at the top level.
  std::vector<const ConfigEntry*> top_level = settings_entries(config);
  if (!top_level.empty()) {
    Status status = check_config_settings("config", top_level);
    if (!status) return status;
  }

  for (const WorkspaceEntry& workspace : config.workspaces) {
    for (const ConfigEntry& entry : workspace.entries) {
      if (is_structural_key(entry.key)) {
        return schema_error_from_message(
            "`" + entry.key + "` must be declared at the top level of `config`", entry.span);
      }
    }
    // The prefix gives messages like "`config.workspace.prod.database` is required".
    Status status =
        check_config_settings("config.workspace." + workspace.name, pointers_to(workspace.entries));
    if (!status) return status;
  }
  return ok_status();
}

}  // namespace korvel::checker
