/*
 * Table-driven checks for the primary-key and @default rules: each CompileCase pairs a name and a
 * whole schema text with the expected outcome of compile_outcome, which is either "ok" or one
 * rendered diagnostic. A diagnostic is a message followed by " --> schema.korvel:line:column". The
 * name is streamed into each assertion so a failing row can be told apart. The cases cover one key
 * per model, @default functions against field types, and the snowflake node id setting in each
 * config form.
 */
#include <gtest/gtest.h>

#include "checker_fixture.hpp"

namespace korvel {
namespace {

using testing::compile_outcome;
using testing::CompileCase;

TEST(PrimaryKeys, ExactlyOnePerModel) {
  const CompileCase cases[] = {
      {"single id field", "model A {\n  id Integer @id\n}\n", "ok"},
      {"enum-typed id", "enum Code { X Y }\nmodel A {\n  code Code @id\n}\n", "ok"},
      {"composite key alone", "model A {\n  a Integer\n  b String\n  @@ids([a, b])\n}\n", "ok"},
      {"no key",
       "model A {\n  id Integer @id\n}\n"
       "\n"
       "model B {\n  name String\n}\n",
       "Model `B` must declare exactly one primary key using @id or @@ids([...])\n"
       " --> schema.korvel:5:1"},
      {"two id fields", "model A {\n  id Integer @id\n  code String @id\n}\n",
       "Model `A` declares multiple primary keys; use exactly one @id or one @@ids([...])\n"
       " --> schema.korvel:1:1"},
      {"an id field and a composite key",
       "model A {\n  id Integer @id\n  b Integer\n  @@ids([id, b])\n}\n",
       "Model `A` declares multiple primary keys; use exactly one @id or one @@ids([...])\n"
       " --> schema.korvel:1:1"},
      {"optional id field", "model A {\n  name String\n  id Integer? @id\n}\n",
       "Primary key `A.id` must be a required scalar or enum field\n --> schema.korvel:3:3"},
      {"relation list as the id",
       "model A {\n"
       "  posts B[] @id\n"
       "  key Integer @unique\n"
       "}\n"
       "model B {\n"
       "  id Integer @id\n"
       "  aKey Integer\n"
       "  a A? @relation(fields: [aKey], references: [key])\n"
       "}\n",
       "Primary key `A.posts` must be a required scalar or enum field\n --> schema.korvel:2:3"},
  };
  // EXPECT_EQ keeps running after a mismatch, so a single run reports every failing row, each
  // tagged with its name.
  for (const CompileCase& c : cases) EXPECT_EQ(compile_outcome(c.text), c.expected) << c.name;
}

std::string one_field(std::string field) {
  return "model A {\n  id Integer @id\n  " + field + "\n}\n";
}

// Only a call given as the sole bare positional argument is checked against the field type. Named
// arguments, a call after a literal, a call inside an array and an argument-less @default all
// pass. Function names are case-sensitive, and errors point at the @default, e.g. "n Integer
// @unique " is 18 characters, giving 3:21.
TEST(DefaultFunctions, CallMatchesFieldType) {
  // The last row puts two faulty fields in separate models and expects only A's error. "a String "
  // is 9 characters, so A's @default stands at 3:12.
  const CompileCase cases[] = {
      {"autoincrement on Integer", one_field("n Integer @default(autoincrement())"), "ok"},
      {"uuid with arguments", one_field("key String @default(uuid(4))"), "ok"},
      {"now on an optional DateTime", one_field("at DateTime? @default(now())"), "ok"},
      {"now on Date", one_field("day Date @default(now())"), "ok"},
      {"a string literal", one_field("s String @default(\"x\")"), "ok"},
      {"a number", one_field("n Float @default(0)"), "ok"},
      {"a bare word", one_field("b Boolean @default(true)"), "ok"},
      {"a named call is not looked at", one_field("s String @default(value: cuid())"), "ok"},
      {"a call after a literal is not looked at", one_field("s String @default(1, cuid())"), "ok"},
      {"a call inside an array is not looked at", one_field("s String @default([cuid()])"), "ok"},
      {"an empty default", one_field("s String @default"), "ok"},

      {"now on String", one_field("at String @default(now())"),
       "now() defaults are only supported for DateTime or Date fields\n"
       " --> schema.korvel:3:13"},
      {"autoincrement on String", one_field("n String   @default(autoincrement())"),
       "autoincrement() defaults are only supported for Integer fields\n"
       " --> schema.korvel:3:14"},
      {"snowflake on Float", one_field("n Float @default(snowflake())"),
       "snowflake() defaults are only supported for Integer fields\n --> schema.korvel:3:11"},
      {"uuid on Integer", one_field("n Integer @unique @default(uuid())"),
       "uuid() defaults are only supported for String fields\n --> schema.korvel:3:21"},
      {"unsupported function", one_field("key String @default(cuid())"),
       "unsupported @default() function. Supported: autoincrement(), uuid(), snowflake(), now()\n"
       " --> schema.korvel:3:14"},
      {"function names are case-sensitive", one_field("key String @default(UUID())"),
       "unsupported @default() function. Supported: autoincrement(), uuid(), snowflake(), now()\n"
       " --> schema.korvel:3:14"},
      {"the first failing field in item order",
       "model A {\n  id Integer @id\n  a String @default(now())\n}\n"
       "model B {\n  id Integer @id\n  b String @default(cuid())\n}\n",
       "now() defaults are only supported for DateTime or Date fields\n"
       " --> schema.korvel:3:12"},
  };
  for (const CompileCase& c : cases) EXPECT_EQ(compile_outcome(c.text), c.expected) << c.name;
}

// A snowflake() default needs a node id env setting in every configuration that applies. When it
// is missing, the error stands at the last snowflake default, which is model B's id.
TEST(DefaultFunctions, SnowflakeNeedsNodeIdInEveryConfiguration) {
  const std::string models =
      "model A {\n  id Integer @id @default(snowflake())\n}\n"
      "model B {\n  id Integer @id @default(snowflake())\n}\n";
  // The shared database settings are spliced either on a line of their own or inside a workspace
  // entry's braces. The row count follows from this: a three-line config block moves B's id to
  // 8:18, and "config {}" moves it to 6:18.
  const std::string database = "database = sqlite database_url = env(\"DB\")";
  // With workspaces, the error names the first workspace that lacks the id; the six config lines
  // put B's id at 11:18. A blank env name is a settings error in its own "at 1:1" form. The last
  // row shows that function-type errors anywhere come first: model C's "s String " is 9
  // characters, so its error stands at 9:12.
  const CompileCase cases[] = {
      {"no config block stands at the last snowflake default", models,
       "snowflake() requires config.snowflake_node_id = env(\"...\")\n"
       " --> schema.korvel:5:18"},
      {"top level without the node id", "config {\n  " + database + "\n}\n" + models,
       "snowflake() requires config.snowflake_node_id = env(\"...\")\n"
       " --> schema.korvel:8:18"},
      {"an empty config block", "config {}\n" + models,
       "snowflake() requires config.snowflake_node_id = env(\"...\")\n"
       " --> schema.korvel:6:18"},
      {"top level with the node id",
       "config {\n  " + database + " snowflake_node_id = env(\"NODE_ID\")\n}\n" + models, "ok"},
      {"only the first workspace names the node id",
       "config {\n"
       "  workspace {\n"
       "    main { " +
           database +
           " snowflake_node_id = env(\"NODE\") }\n"
           "    logs { " +
           database +
           " }\n"
           "  }\n"
           "}\n" +
           models,
       "snowflake() requires config.workspace.logs.snowflake_node_id = env(\"...\")\n"
       " --> schema.korvel:11:18"},
      {"every workspace names the node id",
       "config {\n"
       "  workspace {\n"
       "    main { " +
           database +
           " snowflake_node_id = env(\"NODE\") }\n"
           "    logs { " +
           database +
           " snowflake_node_id = env(\"NODE\") }\n"
           "  }\n"
           "}\n" +
           models,
       "ok"},
      {"a blank node id is a settings error",
       "config {\n  " + database + " snowflake_node_id = env(\" \")\n}\n" + models,
       "`config.snowflake_node_id` env name cannot be empty at 1:1"},
      {"the node id is required only when snowflake() is used",
       "config {\n  " + database +
           "\n}\nmodel A {\n  id Integer @id @default(autoincrement())\n}\n",
       "ok"},
      {"function types are checked across the schema first",
       models + "model C {\n  id Integer @id\n  s String @default(cuid())\n}\n",
       "unsupported @default() function. Supported: autoincrement(), uuid(), snowflake(), now()\n"
       " --> schema.korvel:9:12"},
  };
  // Each row compiles independently, so the order of the rows has no effect on the outcomes.
  for (const CompileCase& c : cases) EXPECT_EQ(compile_outcome(c.text), c.expected) << c.name;
}

}  // namespace
}  // namespace korvel
