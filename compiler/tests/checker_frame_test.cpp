/*
 * Tests the single-file compile through the display text of its first error, or "ok": which texts
 * it accepts, that it refuses import statements and `config.imports`, that parse errors come back
 * unchanged, and that compiling an already parsed tree gives the same outcome. Further tests fix
 * which of two violations is reported: the earlier rule phase, or the later of two declarations,
 * with a note at the first. The sets of reserved keywords and built-in scalar names are pinned as
 * exact lists. Table rows go through compile_outcome with their name streamed on failure, so a
 * failing row can be told apart.
 */
#include <gtest/gtest.h>

#include "checker_fixture.hpp"
#include "korvel/parser.hpp"
#include "schema_printers.hpp"

namespace korvel {
namespace {

using testing::compile_outcome;
using testing::CompileCase;

// A minimal model with an `@id` field, so a text has a model that passes the primary-key rule;
// placed after other items, it shifts their line numbers by none but its own.
const char* const kModel = "model A {\n  id Integer @id\n}\n";

TEST(CompileSchemaText, AcceptsTextsWithoutImports) {
  // Each row compiles alone: empty text and comments pass, a config block is optional, `imports =
  // []` counts as no import, and a lowercase `string` is no scalar, so it may name an enum that a
  // field then uses.
  const CompileCase cases[] = {
      {"empty text", "", "ok"},
      {"comments only", "# nothing here\n// nor here\n", "ok"},
      {"no config block is required", std::string("enum Role { Admin User }\n") + kModel, "ok"},
      {"an empty imports list is no import", "config {\n  imports = []\n}\n" + std::string(kModel),
       "ok"},
      {"names are case-sensitive: string is no scalar",
       "enum string { A }\nmodel Integers {\n  id string @id\n}\n", "ok"},
  };
  for (const CompileCase& c : cases) EXPECT_EQ(compile_outcome(c.text), c.expected) << c.name;
}

TEST(CompileSchemaText, AcceptsASchemaThatTouchesEveryRule) {
  // Combines a config block with custom derives and two workspaces, an enum used as a default,
  // relations with onDelete actions, list and optional fields, a composite key and table and index
  // attributes; the whole text must compile with no error.
  const char* const text = R"(config {
  custom_derives = [{ into = "struct", derive = "serde::Serialize", import = "use serde::Serialize;" }]
  workspace {
    main {
      database = postgresql
      database_url = env("DATABASE_URL")
      read_replicas = [env("REPLICA_URL")]
      min_connection = 4
      max_connection = 4
      snowflake_node_id = env("NODE_ID")
    }
    analytics {
      database = "sqlite"
      database_url = env("ANALYTICS_URL")
      query_mode = single_query
      snowflake_node_id = env("NODE_ID")
    }
  }
}

enum Role {
  Admin
  Member
}

model User {
  id Integer @id @default(snowflake())
  email String @unique
  bio String @fulltext
  role Role @default(Member)
  joinedAt DateTime @default(now())
  posts Post[]
  profile Profile?
  tags Tag[]
  @@table_name("users")
}

model Profile {
  id String @id @default(uuid())
  userId Integer @unique
  user User? @relation(fields: [userId], references: [id], onDelete: Cascade)
}

model Post {
  id Integer @id @default(autoincrement())
  authorId Integer?
  slug String @index(map: "post_slug")
  author User? @relation(fields: [authorId], references: [id], onDelete: SetNull)
}

model Tag {
  id Integer @id
  users User[]
}

model Membership {
  userId Integer
  group String
  since Date @default(now())
  @@ids([userId, group])
  @@indexes([since])
}
)";
  EXPECT_EQ(compile_outcome(text), "ok");
}

TEST(CompileSchemaText, RejectsImports) {
  // The refusal stands at the `import` keyword, or at the `imports` key for config imports, as the
  // indented import at 4:3 shows. It wins over a model with an unknown type earlier in the text,
  // while in the last row the repeated config block is reported instead, because the imports sit
  // only in the second block.
  const CompileCase cases[] = {
      {"import statement", "import { User } from \"user.korvel\"\n",
       "Imports require file-based compilation starting from `schema.korvel`\n"
       " --> schema.korvel:1:1"},
      {"import after a config block that lists imports",
       "config {\n"
       "  imports = [\"a.korvel\"]\n"
       "}\n"
       "  import { A } from \"a.korvel\"\n",
       "Imports require file-based compilation starting from `schema.korvel`\n"
       " --> schema.korvel:4:3"},
      {"config imports stand at the imports key",
       "config {\n"
       "  database = \"sqlite\"\n"
       "  imports = [\"a.korvel\", \"b.korvel\"]\n"
       "}\n",
       "`config.imports` requires file-based compilation starting from `schema.korvel`\n"
       " --> schema.korvel:3:3"},
      {"an import wins over a model that breaks a rule before it",
       "model A {\n"
       "  a Unknown\n"
       "}\n"
       "import { B } from \"b.korvel\"\n",
       "Imports require file-based compilation starting from `schema.korvel`\n"
       " --> schema.korvel:4:1"},
      {"config imports win over a model that breaks a rule",
       "model A {\n"
       "  a Unknown\n"
       "}\n"
       "config {\n"
       "  imports = [\"a.korvel\"]\n"
       "}\n",
       "`config.imports` requires file-based compilation starting from `schema.korvel`\n"
       " --> schema.korvel:5:3"},
      {"only the first config block's imports are looked at",
       "config {}\n"
       "config {\n"
       "  imports = [\"a.korvel\"]\n"
       "}\n",
       "Only one `config` block is allowed\n"
       " --> schema.korvel:2:1\n"
       "  = first config block is here\n"
       " --> schema.korvel:1:1"},
  };
  for (const CompileCase& c : cases) EXPECT_EQ(compile_outcome(c.text), c.expected) << c.name;
}

TEST(CompileSchemaText, ReturnsParseErrorsUnchanged) {
  // Three texts that fail to parse; the parse failure is asserted first so that the compile's
  // error is compared with a real parse error, which must be equal, not rewrapped.
  for (const char* text : {"enum E { A, B }", "model A {\n  id Integer @id\n", "x"}) {
    Result<Schema> compiled = compile_schema_text(text);
    Result<Schema> parsed = parse_schema_text(text);
    ASSERT_FALSE(parsed.ok()) << text;
    ASSERT_FALSE(compiled.ok()) << text;
    EXPECT_EQ(compiled.error(), parsed.error()) << text;
  }
}

TEST(CompileSchemaText, ReturnsTheParsedSchema) {
  // Items keep source order, and the single-file compile names its text `schema.korvel`: the model
  // after one enum line starts at 2:1.
  Result<Schema> compiled = compile_schema_text(std::string("enum Role { Admin }\n") + kModel);
  ASSERT_TRUE(compiled.ok()) << format_schema_error(compiled.error());
  ASSERT_EQ(compiled->items.size(), 2u);
  EXPECT_EQ(std::get<EnumBlock>(compiled->items[0]).name, "Role");
  EXPECT_EQ(std::get<ModelBlock>(compiled->items[1]).span, (Span{"schema.korvel", 2, 1}));
}

TEST(CompileParsedSchema, GivesTheResultOfTheTextCompile) {
  // Each kind of outcome: success, each import refusal, and a rule error with a note.
  const std::string texts[] = {
      "",
      std::string("enum Role { Admin }\n") + kModel,
      "config {\n  imports = []\n}\n" + std::string(kModel),
      "config {\n  imports = [\"a.korvel\"]\n}\n  import { A } from \"a.korvel\"\n",
      "config {\n  imports = [\"a.korvel\", \"b.korvel\"]\n}\n",
      "config {}\nconfig {\n  imports = [\"a.korvel\"]\n}\n",
      "enum String { A }\n",
      "model A {\n  id Integer @id\n  a A\n}\n",
  };
  for (const std::string& text : texts) {
    Result<Schema> parsed = parse_schema_text(text);
    ASSERT_TRUE(parsed.ok()) << text;
    const Status status = compile_parsed_schema(*parsed);
    const Result<Schema> compiled = compile_schema_text(text);
    // Success is compared first so that error() is read only when both failed; on success the
    // compiled schema must equal the tree that compile_parsed_schema checked.
    ASSERT_EQ(status.ok(), compiled.ok()) << text;
    if (compiled.ok()) {
      EXPECT_EQ(*compiled, *parsed) << text;
    } else {
      EXPECT_EQ(status.error(), compiled.error()) << text;
    }
  }
}

TEST(NameRules, ConfigBlocksTypesAndEnums) {
  // A repeat is reported at the later declaration with a note at the first: of three config blocks
  // the second is reported, and an enum and a model share one namespace. A repeated enum value is
  // placed at the enum itself without a note, while one value in two enums is allowed.
  const CompileCase cases[] = {
      {"two config blocks",
       "config {}\n"
       "\n"
       "  config {}\n",
       "Only one `config` block is allowed\n"
       " --> schema.korvel:3:3\n"
       "  = first config block is here\n"
       " --> schema.korvel:1:1"},
      {"three config blocks report the second", "config {}\nconfig {}\nconfig {}\n",
       "Only one `config` block is allowed\n"
       " --> schema.korvel:2:1\n"
       "  = first config block is here\n"
       " --> schema.korvel:1:1"},
      {"enum named like a scalar", "enum String { A }\n",
       "Type `String` conflicts with a built-in scalar type\n --> schema.korvel:1:1"},
      {"model named like a scalar", "model DateTime {\n  id Integer @id\n}\n",
       "Type `DateTime` conflicts with a built-in scalar type\n --> schema.korvel:1:1"},
      {"enum and model of one name",
       "enum status { A }\n"
       "model status {\n"
       "  id Integer @id\n"
       "}\n",
       "Type `status` is declared more than once\n"
       " --> schema.korvel:2:1\n"
       "  = first declaration is here\n"
       " --> schema.korvel:1:1"},
      {"the note names the first of three",
       "model A {\n  id Integer @id\n}\nenum A { X }\nenum A { Y }\n",
       "Type `A` is declared more than once\n"
       " --> schema.korvel:4:1\n"
       "  = first declaration is here\n"
       " --> schema.korvel:1:1"},
      {"enum without values", "model M {\n  id Integer @id\n}\nenum Role {\n}\n",
       "Enum `Role` must contain at least one value\n --> schema.korvel:4:1"},
      {"repeated enum value stands at the enum, without a note",
       "enum Role {\n  Admin\n  User\n  Admin\n}\n",
       "Enum value `Role.Admin` is declared more than once\n --> schema.korvel:1:1"},
      {"the same value in two enums",
       "enum A { X }\nenum B { X }\nmodel M {\n  id Integer @id\n}\n", "ok"},
  };
  for (const CompileCase& c : cases) EXPECT_EQ(compile_outcome(c.text), c.expected) << c.name;
}

// Many declarations among items that declare nothing: every name is entered, and every field's
// enum found, by its own name; a late repeat names its first declaration.
TEST(NameRules, ManyDeclarationsAmongOtherItems) {
  std::string text = "config {}\n";
  int line = 2;
  int model_three = 0;
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    text += "enum E" + n + " { A }\n";
    if (i == 3) model_three = line + 1;
    text += "model M" + n + " {\n  id Integer @id\n  kind E" + n + "\n}\n";
    line += 5;
  }
  EXPECT_EQ(compile_outcome(text), "ok");
  text += "enum M3 { X }\n";
  EXPECT_EQ(compile_outcome(text),
            "Type `M3` is declared more than once\n --> schema.korvel:" + std::to_string(line) +
                ":1\n  = first declaration is here\n --> schema.korvel:" +
                std::to_string(model_three) + ":1");
}

// Each phase runs over every item before the next begins, so the lower phase wins wherever
// its violation stands.
TEST(RuleOrder, EarlierPhaseWins) {
  // A later-phase violation placed earlier in the text still loses: the scalar-named model in the
  // last item beats the empty enum in the first. The two settings rows expect their text in the
  // form that ends in `at 1:1`.
  const CompileCase cases[] = {
      {"config blocks (1) before a repeated config key (2)",
       "config {\n  a = 1\n  a = 2\n}\nconfig {}\n",
       "Only one `config` block is allowed\n"
       " --> schema.korvel:5:1\n"
       "  = first config block is here\n"
       " --> schema.korvel:1:1"},
      {"config blocks (1) before a reserved field name",
       "config {}\nconfig {}\nmodel A {\n  type Integer @id\n}\n",
       "Only one `config` block is allowed\n"
       " --> schema.korvel:2:1\n"
       "  = first config block is here\n"
       " --> schema.korvel:1:1"},
      {"config keys (2) before type names (3)", "enum Json { A }\nconfig {\n  a = 1\n  a = 2\n}\n",
       "Config key `a` is declared more than once\n"
       " --> schema.korvel:4:3\n"
       "  = first declaration is here\n"
       " --> schema.korvel:3:3"},
      {"type names (3) in the last item before an empty enum (4) in the first",
       "enum E {\n}\nmodel Integer {\n  id Integer @id\n}\n",
       "Type `Integer` conflicts with a built-in scalar type\n --> schema.korvel:3:1"},
      {"enums (4) before a model without fields (5)", "model M {\n}\nenum E {\n}\n",
       "Enum `E` must contain at least one value\n --> schema.korvel:3:1"},
      {"a repeated field (5) before imports inside a workspace (6)",
       "config {\n"
       "  workspace { main { imports = [] } }\n"
       "}\n"
       "model A {\n"
       "  id Integer @id\n"
       "  id Integer\n"
       "}\n",
       "Field `A.id` is declared more than once\n"
       " --> schema.korvel:6:3\n"
       "  = first declaration is here\n"
       " --> schema.korvel:5:3"},
      {"settings (6) before an unknown block attribute",
       "model A {\n  id Integer @id\n  @@nonsense\n}\nconfig {\n  database = \"oracle\"\n}\n",
       "`config.database` must be `postgresql`, `mysql`, or `sqlite` at 1:1"},
      {"settings (6) before a missing primary key (11)",
       "model A {\n  name String\n}\nconfig {\n  with_logger = 1\n}\n",
       "`config.with_logger` must be `true` or `false` at 1:1"},
      {"primary keys (11) before default functions (12)",
       "model A {\n  id Integer @id\n  at String @default(cuid())\n}\n"
       "model B {\n  name String\n}\n",
       "Model `B` must declare exactly one primary key using @id or @@ids([...])\n"
       " --> schema.korvel:5:1"},
  };
  for (const CompileCase& c : cases) EXPECT_EQ(compile_outcome(c.text), c.expected) << c.name;
}

TEST(ReservedWords, ExactlyTheListedWords) {
  const char* const reserved[] = {
      "as",      "do",       "fn",       "if",       "in",     "box",    "dyn",    "for",
      "gen",     "let",      "mod",      "mut",      "pub",    "ref",    "try",    "use",
      "Self",    "else",     "enum",     "impl",     "loop",   "move",   "priv",   "self",
      "true",    "type",     "async",    "await",    "break",  "const",  "crate",  "false",
      "final",   "macro",    "match",    "super",    "trait",  "where",  "while",  "yield",
      "become",  "extern",   "return",   "static",   "struct", "typeof", "unsafe", "unsized",
      "virtual", "abstract", "continue", "override",
  };
  // The count is pinned so that adding or dropping a word from the table is noticed.
  EXPECT_EQ(std::size(reserved), 52u);
  for (const char* word : reserved) EXPECT_TRUE(is_reserved_keyword(word)) << word;
  // Matching is exact: other case, a trailing space, an `r#` prefix, a longer word, the empty
  // string, and the schema's own words `model` and `config` are not reserved.
  for (const char* word : {"Type", "SELF", "self_", "", "model", "config", "unsafe ", "Abstract",
                           "r#type", "asyncs", "id"}) {
    EXPECT_FALSE(is_reserved_keyword(word)) << word;
  }
}

TEST(BuiltinScalars, ExactNamesOnly) {
  // Exactly these seven names; other case, short forms such as `Int`, `Decimal`, the empty string
  // or a trailing space are not scalars.
  for (const char* name : {"String", "Integer", "Float", "Boolean", "DateTime", "Date", "Json"}) {
    EXPECT_TRUE(is_builtin_scalar(name)) << name;
  }
  for (const char* name : {"string", "Int", "JSON", "Datetime", "", "Decimal", "String "}) {
    EXPECT_FALSE(is_builtin_scalar(name)) << name;
  }
}

}  // namespace
}  // namespace korvel
