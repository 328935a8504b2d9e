// Checks of one scope of database settings: the config block without workspaces, or one
// workspace. A scope is judged on its own entries; a workspace inherits nothing.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "diagnostics/diagnostic_support.hpp"

namespace korvel::diagnostics {

namespace {

// Keys with a rule of their own. Any other key gets only a warning and skips the form check.
// `database`, `connection` and `custom_derives` pass `form_error` untouched; the first two are
// judged in `check_config_scope`.
constexpr std::array<std::string_view, 10> kKnownKeys = {
    "database",       "connection",     "database_url",      "read_replicas", "with_logger",
    "min_connection", "max_connection", "snowflake_node_id", "imports",       "custom_derives"};

// Used by the range check when a pool key is absent or not a positive integer. For example, a lone
// `min_connection = 20` is compared with the default max of 10 and reported as a bad range.
constexpr std::int64_t kDefaultMinConnection = 2;
constexpr std::int64_t kDefaultMaxConnection = 10;

bool is_known_key(std::string_view key) {
  return std::find(kKnownKeys.begin(), kKnownKeys.end(), key) != kKnownKeys.end();
}

// The text is trimmed of Unicode white space first, so `env("  ")` is rejected the same way as
// `env("")`.
bool is_non_empty_env(const ConfigValue& value) {
  return value.kind == ConfigValue::Kind::Env && !trim_white_space(value.text).empty();
}

bool is_positive_integer(const ConfigValue& value) {
  return value.kind == ConfigValue::Kind::Integer && value.integer > 0;
}

// The text of a string or identifier value; null for any other kind.
const std::string* word(const ConfigValue& value) {
  // Both spellings count, so `database = postgresql` and `database = "postgresql"` are read alike.
  if (value.kind == ConfigValue::Kind::String || value.kind == ConfigValue::Kind::Identifier) {
    return &value.text;
  }
  return nullptr;
}

// An empty array passes, because `all_of` over no elements is true; a value that is not an array
// fails.
bool all_elements(const ConfigValue& value, bool (*accepts)(const ConfigValue&)) {
  return value.kind == ConfigValue::Kind::Array &&
         std::all_of(value.array.begin(), value.array.end(), accepts);
}

bool is_import_path(const ConfigValue& value) {
  return value.kind == ConfigValue::Kind::String && !trim_white_space(value.text).empty();
}

// The code and message of a value that does not have the form its key asks for; null when the
// value is fine or its key is checked elsewhere.
struct FormError {
  std::string_view code;
  std::string_view message;
};

// Run for every entry, repeats included. The pool-size message keeps its `{}`, which `report`
// fills with the key.
std::optional<FormError> form_error(const ConfigEntry& entry) {
  const std::string_view key = entry.key;
  const ConfigValue& value = entry.value;
  if (key == "imports") {
    if (all_elements(value, is_import_path)) return std::nullopt;
    return FormError{"korvel.invalidImports",
                     "`imports` must be an array containing only non-empty schema file paths."};
  }
  if (key == "read_replicas") {
    if (all_elements(value, is_non_empty_env)) return std::nullopt;
    return FormError{
        "korvel.invalidReadReplicas",
        "`read_replicas` must be an array containing only non-empty env(\"...\") values."};
  }
  if (key == "with_logger") {
    if (value.kind == ConfigValue::Kind::Boolean) return std::nullopt;
    return FormError{"korvel.invalidLogger", "`with_logger` must be `true` or `false`."};
  }
  if (key == "database_url") {
    if (is_non_empty_env(value)) return std::nullopt;
    return FormError{"korvel.invalidDatabaseUrl",
                     "`database_url` must use a non-empty env(\"...\") value."};
  }
  if (key == "snowflake_node_id") {
    if (is_non_empty_env(value)) return std::nullopt;
    return FormError{"korvel.invalidSnowflakeNodeId",
                     "`snowflake_node_id` must use a non-empty env(\"...\") value."};
  }
  if (key == "min_connection" || key == "max_connection") {
    if (is_positive_integer(value)) return std::nullopt;
    return FormError{"korvel.invalidPoolSize", "`{}` must be a positive integer."};
  }
  return std::nullopt;
}

// Only the first entry of a key decides the `database`, `connection` and pool checks; later
// repeats are judged only by `form_error`.
const ConfigEntry* first_entry(std::span<const ConfigEntry* const> entries, std::string_view key) {
  const auto found = std::find_if(entries.begin(), entries.end(),
                                  [&](const ConfigEntry* entry) { return entry->key == key; });
  return found == entries.end() ? nullptr : *found;
}

// An invalid value falls back to the default, so its range is judged as if it were absent. For
// example, `min_connection = 0` counts as 2.
std::int64_t pool_size(const ConfigEntry* entry, std::int64_t fallback) {
  return entry != nullptr && is_positive_integer(entry->value) ? entry->value.integer : fallback;
}

}  // namespace

// Entry pointers are only read, and `seen` holds views of their keys, so the entries must outlive
// this call. Every diagnostic goes to the ranges given; a key missing from `ranges` gets an empty
// `Range`.
void check_config_scope(std::span<const ConfigEntry* const> entries, std::string_view label,
                        const ConfigKeyRanges& ranges, const SnowflakeUsage& snowflake,
                        std::vector<Diagnostic>& diagnostics) {
  std::unordered_set<std::string_view> seen;
  for (const ConfigEntry* entry : entries) {
    const std::string_view key = entry->key;
    // Each repeat after the first is reported. An unknown repeated key also gets the unknown-key
    // warning below.
    if (!seen.insert(key).second) {
      report(diagnostics, ranges.key(key), "korvel.duplicateConfigKey",
             "Config key `{}` is declared more than once.", {key});
    }
    if (!is_known_key(key)) {
      diagnostics.push_back(coded_diagnostic(ranges.key(key), DiagnosticSeverity::Warning,
                                             "korvel.unknownConfigKey",
                                             fill("Unknown config key `{}`.", {key})));
      continue;
    }
    if (const auto error = form_error(*entry)) {
      report(diagnostics, ranges.key(key), error->code, error->message, {key});
    }
  }

  // `database` stays empty unless the value is accepted, and that empty value makes any pool key
  // unsupported below. `postgres` is accepted although the message lists only three names.
  const ConfigEntry* database_entry = first_entry(entries, "database");
  std::string_view database;
  if (database_entry == nullptr) {
    report(diagnostics, ranges.scope(), "korvel.missingDatabase",
           "Config key `database` is required in {}.", {label});
  } else if (const std::string* text = word(database_entry->value);
             text != nullptr && (*text == "postgresql" || *text == "postgres" || *text == "mysql" ||
                                 *text == "sqlite")) {
    database = *text;
  } else {
    report(diagnostics, ranges.key("database"), "korvel.invalidDatabase",
           "Database must be `postgresql`, `mysql`, or `sqlite`.");
  }

  // An empty scope skips the connection and pool checks; it still gets the missing `database` and
  // `database_url` errors.
  if (!entries.empty()) {
    bool direct = true;
    // With no `connection` key the scope counts as direct. Any value other than `direct`,
    // including an invalid one, turns pool limits off.
    if (const ConfigEntry* connection = first_entry(entries, "connection")) {
      const std::string* text = word(connection->value);
      direct = text != nullptr && *text == "direct";
      if (text == nullptr || (*text != "direct" && *text != "pgbouncer")) {
        report(diagnostics, ranges.key("connection"), "korvel.invalidConnection",
               "Connection must be `direct` or `pgbouncer`.");
      }
    }

    const ConfigEntry* min_entry = first_entry(entries, "min_connection");
    const ConfigEntry* max_entry = first_entry(entries, "max_connection");
    const bool supported = (database == "postgres" || database == "postgresql") && direct;
    if ((min_entry != nullptr || max_entry != nullptr) && !supported) {
      for (const ConfigEntry* pool : {min_entry, max_entry}) {
        if (pool == nullptr) continue;
        report(diagnostics, ranges.key(pool->key), "korvel.unsupportedPoolSize",
               "Pool limits are supported only for PostgreSQL with `connection = \"direct\"`.");
      }
    }

    // Example: `min_connection = 5` and `max_connection = 3` give 5 and 3, so the error is placed
    // on the `min_connection` key.
    const std::int64_t min = pool_size(min_entry, kDefaultMinConnection);
    const std::int64_t max = pool_size(max_entry, kDefaultMaxConnection);
    if (max < min) {
      report(diagnostics, ranges.key("min_connection"), "korvel.invalidPoolRange",
             "`min_connection` ({}) cannot be greater than `max_connection` ({}).",
             {std::to_string(min), std::to_string(max)});
    }
  }

  // Only presence is checked here; the form of the value was judged by `form_error`.
  if (first_entry(entries, "database_url") == nullptr) {
    report(diagnostics, ranges.scope(), "korvel.missingDatabaseUrl",
           "Config key `database_url = env(\"DATABASE_URL\")` is required in {}.", {label});
  }

  // Any `snowflake_node_id` entry with a non-empty env value satisfies `snowflake()`, even a
  // repeated one.
  if (snowflake.found && std::none_of(entries.begin(), entries.end(), [](const ConfigEntry* entry) {
        return entry->key == "snowflake_node_id" && is_non_empty_env(entry->value);
      })) {
    report(diagnostics, snowflake.range, "korvel.missingSnowflakeNodeId",
           "snowflake() requires `snowflake_node_id = env(\"...\")` in {}.", {label});
  }
}

}  // namespace korvel::diagnostics
