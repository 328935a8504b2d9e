// Checks of one scope of database settings: keys, value forms, database, connection, pool
// limits, database URL and the snowflake node id.
#include <gtest/gtest.h>

#include <string>

#include "diagnostics_fixture.hpp"
#include "diagnostics/document_diagnostics.hpp"
#include "korvel/parser.hpp"

namespace korvel {
namespace {

using testing::DiagnosticsCase;
using testing::Expected;

// Only the unknown-key expectations pass this as their fourth member; every other Expected here
// leaves the severity at its default.
constexpr auto kWarning = DiagnosticSeverity::Warning;

// One row of a table test: each expected diagnostic names a marker in the config text whose range
// it must carry, and trailing flags left out of the braces stay false.
struct ScopeCase {
  const char* name;
  std::string config;  // a marked config block, checked as one scope with the label "config"
  std::vector<Expected> expected;
  bool snowflake = false;     // whether the document uses snowflake(), at the marker «use»
  bool in_workspace = false;  // check the entries of the block's first workspace instead
};

// The config block is checked alone, as the scope of a block without workspaces.
void expect_scope(const ScopeCase& c) {
  // The model gives every document a «use» range, though no snowflake() call is written there, so
  // it only serves as the place a faked usage points to; text is what gets parsed and indexed, and
  // ranges are looked up by marker name.
  const testing::MarkedDocument document =
      testing::parse_markers(c.config + "\nmodel A {\n  id Integer «use:@id»\n}\n");
  // ASSERT_* return from expect_scope only, so a row that fails to parse is reported and the
  // calling loop goes on with the next row.
  const Result<Schema> schema = parse_schema_text(document.text);
  ASSERT_TRUE(schema.ok()) << c.name;
  const ConfigBlock* block = first_config_block(*schema);
  ASSERT_NE(block, nullptr) << c.name;
  // The config block is the first declaration in the text, so the front declaration supplies the
  // ranges of reported keys; with nullptr instead every range is empty.
  const DocumentIndex index = build_document_index(document.text);
  // A default SnowflakeUsage stands for a document without snowflake(); rows that set the flag
  // point the usage at «use», where missingSnowflakeNodeId must land.
  SnowflakeUsage snowflake;
  if (c.snowflake) snowflake = {true, document.ranges.at("use")};
  std::vector<Diagnostic> actual;
  // The label "config" ends the "is required in config." messages; the workspace row checks only
  // the first workspace's entries.
  check_config_scope(c.in_workspace ? block->workspaces.front().entries : block->entries, "config",
                     &index.declarations.front(), snowflake, actual);
  // Whole vectors are compared, so the count and order in which the checks report are tested along
  // with the content.
  EXPECT_EQ(actual, testing::expected_diagnostics(document, c.expected)) << c.name;
}

// The one accepted form of database_url, added to rows about other keys so that missingDatabaseUrl
// stays out of their expectations.
const std::string kUrl = "  database_url = env(\"DATABASE_URL\")\n";

// A repeated key is reported once, at its first occurrence, and that first value decides: sqlite
// with no pool keys yields nothing further although oracle follows.
TEST(ConfigChecks, DatabaseConnectionAndPool) {
  // Behind pgbouncer each limit key gets its own copy of this message, min before max although max
  // is written first.
  const std::string unsupported =
      "Pool limits are supported only for PostgreSQL with `connection = \"direct\"`.";
  // The messages imply defaults of min 2 and max 10: min_connection = 20 alone gives 20 > 10, and
  // max_connection = 1 alone gives 2 > 1 with no key to point at. A min of 0 falls back to 2, so
  // beside max 1 it fails as a size and then breaks the range at the min key.
  const ScopeCase cases[] = {
      {"an empty block",
       "config {«body: »}",
       {{"korvel.missingDatabase", "Config key `database` is required in config.", "body"},
        {"korvel.missingDatabaseUrl",
         "Config key `database_url = env(\"DATABASE_URL\")` is required in config.", "body"}}},
      {"pool limits on PostgreSQL",
       "config {\n  database = \"postgres\"\n" + kUrl + "  min_connection = 5\n}",
       {}},
      {"pool limits on MySQL",
       "config {\n  database = \"mysql\"\n" + kUrl + "  «min:min_connection» = 5\n}",
       {{"korvel.unsupportedPoolSize", unsupported, "min"}}},
      {"pool limits behind pgbouncer",
       "config {\n  database = \"postgresql\"\n  connection = \"pgbouncer\"\n" + kUrl +
           "  «max:max_connection» = 20\n  «min:min_connection» = 5\n}",
       {{"korvel.unsupportedPoolSize", unsupported, "min"},
        {"korvel.unsupportedPoolSize", unsupported, "max"}}},
      {"a database that is no accepted word",
       "config {\n  «db:database» = env(\"DB\")\n" + kUrl + "  «min:min_connection» = 5\n}",
       {{"korvel.invalidDatabase", "Database must be `postgresql`, `mysql`, or `sqlite`.", "db"},
        {"korvel.unsupportedPoolSize", unsupported, "min"}}},
      {"a bare database word, and a maximum below the default minimum",
       "config {\n  database = postgresql\n" + kUrl + "  max_connection = 1\n}",
       // Without a `min_connection` key the range has no key to stand on.
       {{"korvel.invalidPoolRange",
         "`min_connection` (2) cannot be greater than `max_connection` (1).", ""}}},
      {"a minimum above the default maximum",
       "config {\n  database = \"postgresql\"\n" + kUrl + "  «min:min_connection» = 20\n}",
       {{"korvel.invalidPoolRange",
         "`min_connection` (20) cannot be greater than `max_connection` (10).", "min"}}},
      {"an invalid pool size takes the default",
       "config {\n  database = \"postgresql\"\n" + kUrl +
           "  «min:min_connection» = 0\n  max_connection = 1\n}",
       {{"korvel.invalidPoolSize", "`min_connection` must be a positive integer.", "min"},
        {"korvel.invalidPoolRange",
         "`min_connection` (2) cannot be greater than `max_connection` (1).", "min"}}},
      {"an unknown connection",
       "config {\n  database = \"sqlite\"\n  «c:connection» = bouncer\n" + kUrl + "}",
       {{"korvel.invalidConnection", "Connection must be `direct` or `pgbouncer`.", "c"}}},
      {"a repeated database: the first one decides",
       "config {\n  «db:database» = \"sqlite\"\n  database = \"oracle\"\n" + kUrl + "}",
       {{"korvel.duplicateConfigKey", "Config key `database` is declared more than once.", "db"}}},
  };
  for (const ScopeCase& c : cases) expect_scope(c);
}

// The import row fills both trailing members by position: snowflake stays false and in_workspace
// is true.
TEST(ConfigChecks, KeysAndValueForms) {
  // SQLite with no pool keys keeps database and pool diagnostics out of these rows, leaving only
  // the key or value under test.
  const std::string db = "  database = \"sqlite\"\n";
  // A name of only spaces, the ideographic space U+3000 included, counts as blank. Each occurrence
  // of an unknown key gets a warning at the first occurrence's range, with the duplicate report
  // between them. The last row fixes the order: unknown keys, duplicates, pool sizes, logger,
  // connection, pool support, pool range, missing keys.
  const ScopeCase cases[] = {
      {"a URL given as a plain string",
       "config {\n" + db + "  «url:database_url» = \"postgres://localhost\"\n}",
       {{"korvel.invalidDatabaseUrl", "`database_url` must use a non-empty env(\"...\") value.",
         "url"}}},
      {"a URL from a blank variable name",
       "config {\n" + db + "  «url:database_url» = env(\" \u3000\")\n}",
       {{"korvel.invalidDatabaseUrl", "`database_url` must use a non-empty env(\"...\") value.",
         "url"}}},
      {"replicas", "config {\n" + db + kUrl + "  read_replicas = []\n}", {}},
      {"a replica that is not from the environment",
       "config {\n" + db + kUrl + "  «r:read_replicas» = [env(\"A\"), \"B\"]\n}",
       {{"korvel.invalidReadReplicas",
         "`read_replicas` must be an array containing only non-empty env(\"...\") values.", "r"}}},
      // The block's own import list is read, and refused, by the parser; inside a workspace it
      // is a setting like any other.
      {"a blank import path in a workspace",
       "config {\n  workspace {\n    w {\n" + db + kUrl +
           "  «i:imports» = [\"a.korvel\", \" \"]\n    }\n  }\n}",
       {{"korvel.invalidImports",
         "`imports` must be an array containing only non-empty schema file paths.", "i"}},
       false,
       true},
      {"a logger flag written as a string",
       "config {\n" + db + kUrl + "  «l:with_logger» = \"true\"\n}",
       {{"korvel.invalidLogger", "`with_logger` must be `true` or `false`.", "l"}}},
      {"an unknown key, twice",
       "config {\n  «foo:foo» = 1\n" + db + "  foo = \"x\"\n" + kUrl + "}",
       {{"korvel.unknownConfigKey", "Unknown config key `foo`.", "foo", kWarning},
        {"korvel.duplicateConfigKey", "Config key `foo` is declared more than once.", "foo"},
        {"korvel.unknownConfigKey", "Unknown config key `foo`.", "foo", kWarning}}},
      // Every step in one scope, in the order in which they run.
      {"many problems at once",
       "config {«body:\n  «foo:foo» = 1\n  «db:database» = \"mysql\"\n  database = \"sqlite\"\n"
       "  «c:connection» = bogus\n  «min:min_connection» = 0\n  «max:max_connection» = 1\n"
       "  «l:with_logger» = 1\n»}",
       {{"korvel.unknownConfigKey", "Unknown config key `foo`.", "foo", kWarning},
        {"korvel.duplicateConfigKey", "Config key `database` is declared more than once.", "db"},
        {"korvel.invalidPoolSize", "`min_connection` must be a positive integer.", "min"},
        {"korvel.invalidLogger", "`with_logger` must be `true` or `false`.", "l"},
        {"korvel.invalidConnection", "Connection must be `direct` or `pgbouncer`.", "c"},
        {"korvel.unsupportedPoolSize",
         "Pool limits are supported only for PostgreSQL with `connection = \"direct\"`.", "min"},
        {"korvel.unsupportedPoolSize",
         "Pool limits are supported only for PostgreSQL with `connection = \"direct\"`.", "max"},
        {"korvel.invalidPoolRange",
         "`min_connection` (2) cannot be greater than `max_connection` (1).", "min"},
        {"korvel.missingDatabaseUrl",
         "Config key `database_url = env(\"DATABASE_URL\")` is required in config.", "body"}}},
  };
  for (const ScopeCase& c : cases) expect_scope(c);
}

TEST(ConfigChecks, SnowflakeNodeId) {
  const std::string settings = "  database = \"sqlite\"\n" + kUrl;
  const std::string missing = "snowflake() requires `snowflake_node_id = env(\"...\")` in config.";
  // A node id that is not an env() value is refused and then counts as absent, so with snowflake()
  // used both diagnostics appear, the refusal first; the last row leaves the flag false and gets
  // only the refusal.
  const ScopeCase cases[] = {
      {"a node id from the environment",
       "config {\n" + settings + "  snowflake_node_id = env(\"NODE\")\n}",
       {},
       true},
      {"no node id",
       "config {\n" + settings + "}",
       {{"korvel.missingSnowflakeNodeId", missing, "use"}},
       true},
      {"a node id that is not from the environment",
       "config {\n" + settings + "  «n:snowflake_node_id» = 3\n}",
       {{"korvel.invalidSnowflakeNodeId",
         "`snowflake_node_id` must use a non-empty env(\"...\") value.", "n"},
        {"korvel.missingSnowflakeNodeId", missing, "use"}},
       true},
      {"a node id without snowflake()",
       "config {\n" + settings + "  «n:snowflake_node_id» = 3\n}",
       {{"korvel.invalidSnowflakeNodeId",
         "`snowflake_node_id` must use a non-empty env(\"...\") value.", "n"}}},
  };
  for (const ScopeCase& c : cases) expect_scope(c);
}

TEST(ConfigChecks, WithoutAnIndexedConfigBlockEveryRangeIsEmpty) {
  // An unknown key with neither database nor database_url gives the three diagnostics asserted
  // below.
  const Result<Schema> schema = parse_schema_text("config {\n  foo = 1\n}\n");
  ASSERT_TRUE(schema.ok());
  std::vector<Diagnostic> actual;
  check_config_scope(first_config_block(*schema)->entries, "config", nullptr, {}, actual);
  ASSERT_EQ(actual.size(), 3u);
  // Range{} is the value-initialized range each diagnostic carries when there is no declaration to
  // find keys in.
  for (const Diagnostic& d : actual) EXPECT_EQ(d.range, Range{}) << d.code;
}

// Workspaces through the whole pass: each is its own scope under its own label, and a key takes
// the range of its first occurrence anywhere in the block.
TEST(ConfigChecks, Workspaces) {
  // The whole document goes through expect_diagnostics, with a real snowflake() default at «use».
  // main lacks only a node id; replica's repeated min_connection is reported at main's, its first
  // occurrence in the block, and replica then lacks database_url and a node id. The korvel.schema
  // entry without a marker comes after both workspaces.
  const testing::DiagnosticsCase c{
      "two workspaces",
      "config {«body:\n"
      "  workspace {\n"
      "    main {\n"
      "      database = \"postgresql\"\n"
      "      database_url = env(\"MAIN_URL\")\n"
      "      «min:min_connection» = 5\n"
      "    }\n"
      "    replica {\n"
      "      database = \"postgresql\"\n"
      "      min_connection = 3\n"
      "      min_connection = 4\n"
      "    }\n"
      "  }\n"
      "»}\n"
      "model A {\n  id Integer «use:@default(snowflake())» @id\n}\n",
      {{"korvel.missingSnowflakeNodeId",
        "snowflake() requires `snowflake_node_id = env(\"...\")` in workspace `main`.", "use"},
       {"korvel.duplicateConfigKey", "Config key `min_connection` is declared more than once.",
        "min"},
       {"korvel.missingDatabaseUrl",
        "Config key `database_url = env(\"DATABASE_URL\")` is required in workspace `replica`.",
        "body"},
       {"korvel.missingSnowflakeNodeId",
        "snowflake() requires `snowflake_node_id = env(\"...\")` in workspace `replica`.", "use"},
       {"korvel.schema",
        "Config key `min_connection` is declared more than once in workspace `replica`", ""}}};
  testing::expect_diagnostics(c);
}

}  // namespace
}  // namespace korvel
