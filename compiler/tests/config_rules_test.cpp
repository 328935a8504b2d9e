/*
 * Table-driven tests of how the schema compiler checks a `config` block: each case passes a schema
 * text to compile_outcome and compares the returned string, "ok" on success or else the full error
 * text, with the expected one. Structural errors such as repeated keys, repeated workspace names,
 * mixing top-level settings with workspaces, and top-level-only keys inside a workspace carry `
 * --> schema.korvel:line:col` locations. Errors in setting values are a single message ending in
 * "at 1:1". Many cases pin down which of two faults is reported first, so the order of the checks
 * is itself under test.
 */
#include <gtest/gtest.h>

#include "checker_fixture.hpp"

namespace korvel {
namespace {

using testing::compile_outcome;
using testing::CompileCase;

// Appends a one-field model after the given config text, so the config block keeps its own line
// numbers. Cases that expect "ok" and cases whose error comes from setting values are built
// through it, while cases for structural errors pass bare config text.
std::string with_model(std::string config) {
  return config + "model A {\n  id Integer @id\n}\n";
}

TEST(ConfigStructure, RepeatedKeysMixingAndWorkspaces) {
  const CompileCase cases[] = {
      {"repeated top-level key",
       "config {\n"
       "  database = \"sqlite\"\n"
       "  database_url = env(\"DATABASE_URL\")\n"
       "  database = \"mysql\"\n"
       "}\n",
       "Config key `database` is declared more than once\n"
       " --> schema.korvel:4:3\n"
       "  = first declaration is here\n"
       " --> schema.korvel:2:3"},
      {"structural keys repeat like any other",
       "config {\n"
       "  imports = []\n"
       "  imports = \"a.korvel\"\n"
       "}\n",
       "Config key `imports` is declared more than once\n"
       " --> schema.korvel:3:3\n"
       "  = first declaration is here\n"
       " --> schema.korvel:2:3"},
      {"repeated key before settings beside workspaces",
       "config {\n"
       "  database = \"sqlite\"\n"
       "  database = \"sqlite\"\n"
       "  workspace { main { database = \"sqlite\" } }\n"
       "}\n",
       "Config key `database` is declared more than once\n"
       " --> schema.korvel:3:3\n"
       "  = first declaration is here\n"
       " --> schema.korvel:2:3"},
      {"settings beside workspaces",
       "\n"
       "  config {\n"
       "  workspace { main { database = \"sqlite\" } }\n"
       "  database = \"sqlite\"\n"
       "  workspace { main { } }\n"
       "}\n",
       "A `config` block cannot mix top-level database settings with `workspace` settings; "
       "remove the top-level `database` and `database_url` entries\n"
       " --> schema.korvel:2:3"},
      {"repeated workspace name across two workspace blocks",
       "config {\n"
       "  workspace {\n"
       "    main { }\n"
       "    replica { }\n"
       "  }\n"
       "  workspace { main { } }\n"
       "}\n",
       "Workspace `main` is declared more than once\n"
       " --> schema.korvel:6:15\n"
       "  = first declaration is here\n"
       " --> schema.korvel:3:5"},
      {"repeated key inside a workspace",
       "config {\n"
       "  workspace {\n"
       "    main {\n"
       "      database = \"sqlite\"\n"
       "      database = \"mysql\"\n"
       "    }\n"
       "  }\n"
       "}\n",
       "Config key `database` is declared more than once in workspace `main`\n"
       " --> schema.korvel:5:7\n"
       "  = first declaration is here\n"
       " --> schema.korvel:4:7"},
      {"one workspace's keys are checked before the next workspace's name",
       "config {\n"
       "  workspace {\n"
       "    main { a = 1 a = 2 }\n"
       "    main { }\n"
       "  }\n"
       "}\n",
       "Config key `a` is declared more than once in workspace `main`\n"
       " --> schema.korvel:3:18\n"
       "  = first declaration is here\n"
       " --> schema.korvel:3:12"},
      {"the same key in two workspaces",
       with_model("config {\n"
                  "  workspace {\n"
                  "    main { database = \"sqlite\" database_url = env(\"MAIN_URL\") }\n"
                  "    logs { database = \"sqlite\" database_url = env(\"LOGS_URL\") }\n"
                  "  }\n"
                  "}\n"),
       "ok"},
  };
  // EXPECT_EQ does not stop the test, so every case runs even after a mismatch; the streamed name
  // identifies the failing case.
  for (const CompileCase& c : cases) EXPECT_EQ(compile_outcome(c.text), c.expected) << c.name;
}

// A block with no database settings at all, with only structural entries, or with structural
// entries beside workspaces compiles without a top-level `database`. The third case also shows
// that an unquoted identifier such as `sqlite` is accepted as a workspace's database value.
TEST(ConfigStructure, BlocksWithoutSettingsNeedNoDatabase) {
  const CompileCase cases[] = {
      {"empty config block", with_model("config {}\n"), "ok"},
      {"structural entries only",
       with_model("config {\n"
                  "  imports = []\n"
                  "  custom_derives = [{ into = \"struct\", derive = \"serde::Serialize\", "
                  "import = \"use serde::Serialize;\" }]\n"
                  "}\n"),
       "ok"},
      {"structural entries beside workspaces",
       with_model("config {\n"
                  "  custom_derives = []\n"
                  "  workspace { main { database = sqlite database_url = env(\"URL\") } }\n"
                  "}\n"),
       "ok"},
  };
  for (const CompileCase& c : cases) EXPECT_EQ(compile_outcome(c.text), c.expected) << c.name;
}

// `imports` and `custom_derives` are rejected inside a workspace with a located error that points
// at the key. In the second case `main` passes its setting checks and the error comes from `logs`,
// at 4:12 where `custom_derives` begins. The third case gets the structural error even though
// `oracle` is also invalid, so structural checks run before value checks.
TEST(ConfigSettings, WorkspaceEntries) {
  // Missing or bad workspace settings use the `config.workspace.<name>.` path and 1:1. The last
  // case shows workspaces are validated in declaration order: `analytics` fails on its database
  // value before the empty `main` is examined.
  const CompileCase cases[] = {
      {"imports inside a workspace",
       with_model("config {\n"
                  "  workspace {\n"
                  "    main {\n"
                  "      database = \"sqlite\"\n"
                  "      imports = []\n"
                  "    }\n"
                  "  }\n"
                  "}\n"),
       "`imports` must be declared at the top level of `config`\n --> schema.korvel:5:7"},
      {"custom_derives inside a later workspace, after the first workspace's settings pass",
       with_model("config {\n"
                  "  workspace {\n"
                  "    main { database = \"sqlite\" database_url = env(\"URL\") }\n"
                  "    logs { custom_derives = [] }\n"
                  "  }\n"
                  "}\n"),
       "`custom_derives` must be declared at the top level of `config`\n"
       " --> schema.korvel:4:12"},
      {"structural key before the workspace's own settings",
       with_model("config {\n"
                  "  workspace { main { database = \"oracle\" imports = [] } }\n"
                  "}\n"),
       "`imports` must be declared at the top level of `config`\n --> schema.korvel:2:42"},
      {"empty workspace", with_model("config {\n  workspace { main { } }\n}\n"),
       "`config.workspace.main.database` is required at 1:1"},
      {"the first workspace is checked first",
       with_model("config {\n"
                  "  workspace {\n"
                  "    analytics { database = \"mongo\" database_url = env(\"URL\") }\n"
                  "    main { }\n"
                  "  }\n"
                  "}\n"),
       "`config.workspace.analytics.database` must be `postgresql`, `mysql`, or `sqlite` at 1:1"},
  };
  for (const CompileCase& c : cases) EXPECT_EQ(compile_outcome(c.text), c.expected) << c.name;
}

// Settings of the top level of the block; every error is a message alone, placed at 1:1.
TEST(ConfigSettings, TopLevelValues) {
  // Only the entries differ between cases, so each case holds the text placed inside `config { }`
  // rather than a whole schema.
  struct Case {
    const char* name;
    const char* entries;
    const char* expected;
  };
  // The groups are accepted settings, bad single values, precedence between several faults, and
  // pool-size rules. Precedence: every present entry's value is checked first, in source order;
  // `with_logger = 1` beats `query_mode = fast`, and `query_mode` beats an earlier bad `database`.
  // A zero `min_connection` wins over a missing database, and a bad database wins over a missing
  // url. Blank env names include a tab and a non-breaking space.
  const Case cases[] = {
      {"postgresql with its url", "database = \"postgresql\" database_url = env(\"DATABASE_URL\")",
       "ok"},
      {"postgres is accepted although the message omits it",
       "database = \"postgres\" database_url = env(\"DATABASE_URL\")", "ok"},
      {"identifier values", "database = sqlite database_url = env(\"DB\") connection = direct",
       "ok"},
      {"any variable name for the url", "database = \"mysql\" database_url = env(\"PRIMARY\")",
       "ok"},
      {"every optional setting",
       "database = \"postgresql\" database_url = env(\"DATABASE_URL\") connection = \"direct\" "
       "query_mode = batch_query with_logger = true read_replicas = [env(\"R1\"), env(\"R2\")] "
       "min_connection = 5 max_connection = 5 snowflake_node_id = env(\"NODE\")",
       "ok"},
      {"unknown keys are ignored", "databse = 1 database = sqlite database_url = env(\"DB\")",
       "ok"},
      {"pgbouncer without pool limits",
       "database = postgresql database_url = env(\"DB\") connection = pgbouncer", "ok"},
      {"empty read replicas", "database = sqlite database_url = env(\"DB\") read_replicas = []",
       "ok"},

      {"database missing", "database_url = env(\"DATABASE_URL\")",
       "`config.database` is required at 1:1"},
      {"database in another case", "database = \"PostgreSQL\" database_url = env(\"DB\")",
       "`config.database` must be `postgresql`, `mysql`, or `sqlite` at 1:1"},
      {"database given as env", "database = env(\"DB_KIND\") database_url = env(\"DB\")",
       "`config.database` must be `postgresql`, `mysql`, or `sqlite` at 1:1"},
      {"database url missing", "database = \"sqlite\"",
       "`config.database_url = env(\"DATABASE_URL\")` is required at 1:1"},
      {"database url as a literal address",
       "database = \"postgresql\" database_url = \"postgres://localhost/db\"",
       "`config.database_url` only accepts env(\"DATABASE_URL\") at 1:1"},
      {"database url with a blank name", "database = \"postgresql\" database_url = env(\"  \")",
       "`config.database_url` env name cannot be empty at 1:1"},
      {"database url named by a non-breaking space",
       "database = \"postgresql\" database_url = env(\"\u00a0\")",
       "`config.database_url` env name cannot be empty at 1:1"},
      {"an overlong encoding of a space is no white space",
       "database = \"postgresql\" database_url = env(\"\xC0\xA0\")", "ok"},
      {"connection", "database = sqlite database_url = env(\"DB\") connection = \"Direct\"",
       "`config.connection` must be `direct` or `pgbouncer` at 1:1"},
      {"query mode", "database = sqlite database_url = env(\"DB\") query_mode = \"batch\"",
       "`config.query_mode` must be `single_query` or `batch_query` at 1:1"},
      {"with logger as a string",
       "database = sqlite database_url = env(\"DB\") with_logger = \"true\"",
       "`config.with_logger` must be `true` or `false` at 1:1"},
      {"read replicas not an array",
       "database = sqlite database_url = env(\"DB\") read_replicas = env(\"R\")",
       "`config.read_replicas` must be an array of env(...) values at 1:1"},
      {"read replica as a string",
       "database = sqlite database_url = env(\"DB\") read_replicas = [env(\"R\"), \"R2\"]",
       "`config.read_replicas` only accepts non-empty env(...) values at 1:1"},
      {"read replica with a blank name",
       "database = sqlite database_url = env(\"DB\") read_replicas = [env(\"\")]",
       "`config.read_replicas` only accepts non-empty env(...) values at 1:1"},
      {"snowflake node id as a string",
       "database = sqlite database_url = env(\"DB\") snowflake_node_id = \"1\"",
       "`config.snowflake_node_id` only accepts env(...) at 1:1"},
      {"snowflake node id with a blank name",
       "database = sqlite database_url = env(\"DB\") snowflake_node_id = env(\"\t\")",
       "`config.snowflake_node_id` env name cannot be empty at 1:1"},

      {"a zero pool size is reported before the missing database", "min_connection = 0",
       "`config.min_connection` must be a positive integer at 1:1"},
      {"a negative pool size",
       "database = postgresql database_url = env(\"DB\") max_connection = -1",
       "`config.max_connection` must be a positive integer at 1:1"},
      {"a pool size as a string",
       "database = postgresql database_url = env(\"DB\") min_connection = \"2\"",
       "`config.min_connection` must be a positive integer at 1:1"},
      {"the first failing entry in source order",
       "with_logger = 1 query_mode = fast database = sqlite database_url = env(\"DB\")",
       "`config.with_logger` must be `true` or `false` at 1:1"},
      {"first pass before the database rules", "database = \"oracle\" query_mode = fast",
       "`config.query_mode` must be `single_query` or `batch_query` at 1:1"},
      {"database before its url", "database = \"oracle\"",
       "`config.database` must be `postgresql`, `mysql`, or `sqlite` at 1:1"},

      {"pool limits on mysql", "database = mysql database_url = env(\"DB\") min_connection = 1",
       "`config.min_connection` and `config.max_connection` are supported only for PostgreSQL "
       "with `connection = \"direct\"` at 1:1"},
      {"pool limits on sqlite", "database = sqlite database_url = env(\"DB\") max_connection = 20",
       "`config.min_connection` and `config.max_connection` are supported only for PostgreSQL "
       "with `connection = \"direct\"` at 1:1"},
      {"pool limits behind pgbouncer",
       "database = postgres database_url = env(\"DB\") connection = pgbouncer max_connection = 20",
       "`config.min_connection` and `config.max_connection` are supported only for PostgreSQL "
       "with `connection = \"direct\"` at 1:1"},
      {"a maximum below the default minimum",
       "database = postgresql database_url = env(\"DB\") max_connection = 1",
       "`config.min_connection` (2) cannot be greater than `config.max_connection` (1) at 1:1"},
      {"a minimum above the default maximum",
       "database = postgresql database_url = env(\"DB\") min_connection = 11",
       "`config.min_connection` (11) cannot be greater than `config.max_connection` (10) at 1:1"},
      {"a minimum above the maximum",
       "database = postgresql database_url = env(\"DB\") min_connection = 8 max_connection = 4",
       "`config.min_connection` (8) cannot be greater than `config.max_connection` (4) at 1:1"},
  };
  // Wraps the entries in a config block and appends the model, so every case goes through the same
  // full compilation. Value errors all report 1:1, so where the entries sit inside the block does
  // not change the expected text.
  for (const Case& c : cases) {
    EXPECT_EQ(compile_outcome(with_model(std::string("config {\n  ") + c.entries + "\n}\n")),
              c.expected)
        << c.name;
  }
}

// Inside a workspace the pool defaults apply as at the top level, with each key prefixed by
// `config.workspace.main.`. An omitted minimum defaults to 2 and an omitted maximum to 10, so
// `max_connection = 1` alone compares 2 with 1 and fails, and `min_connection = 11` alone compares
// 11 with 10.
TEST(ConfigSettings, WorkspacePrefixInMessages) {
  EXPECT_EQ(compile_outcome(with_model("config {\n"
                                       "  workspace {\n"
                                       "    main {\n"
                                       "      database = postgresql\n"
                                       "      database_url = env(\"DB\")\n"
                                       "      max_connection = 1\n"
                                       "    }\n"
                                       "  }\n"
                                       "}\n")),
            "`config.workspace.main.min_connection` (2) cannot be greater than "
            "`config.workspace.main.max_connection` (1) at 1:1");
}

}  // namespace
}  // namespace korvel
