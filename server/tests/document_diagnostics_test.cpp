// The frame of the diagnostic pass: syntax errors, duplicate types and config blocks, the
// snowflake use, the config block's scopes and the single-file compile of a main schema.
#include "diagnostics/document_diagnostics.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "diagnostics_fixture.hpp"
#include "korvel/parser.hpp"
#include "korvel_testing/property_run.hpp"

namespace korvel {
namespace {

using testing::DiagnosticsCase;
using testing::expect_diagnostics;

// A complete config block, put before main-schema texts so that they get no korvel.missingConfig.
const std::string kConfig =
    "config {\n  database = \"postgresql\"\n  database_url = env(\"DATABASE_URL\")\n}\n";

// Here an empty range name puts missingConfig at the document start. For duplicate types, only the
// declarations after the first one are reported: the enum keeps the name, and both models are
// flagged.
TEST(DocumentDiagnostics, FramePerDocumentKind) {
  const DiagnosticsCase cases[] = {
      {"an empty main schema",
       "",
       {{"korvel.missingConfig", "A `config` block is required to connect Korvel to a database.",
         ""}}},
      {"an empty document that is not a main schema", "", {}, false},
      {"a clean main schema", kConfig + "model User {\n  id Integer @id\n}\n", {}},
      {"an enum and two models share one name",
       kConfig + "enum Role { A }\nmodel «second:Role» {\n  id Integer @id\n}\n"
                 "model «third:Role» {\n  id Integer @id\n}\n",
       {{"korvel.duplicateType", "Type `Role` is declared more than once.", "second"},
        {"korvel.duplicateType", "Type `Role` is declared more than once.", "third"}},
       false},
      {"two config blocks in a main schema",
       kConfig + "«second:config {\n  database = \"sqlite\"\n}»\n" +
           "model User {\n  id Integer @id\n}\n",
       {{"korvel.duplicateConfig", "Only one `config` block is allowed.", "second"},
        // The compiler's message differs by its full stop, so it is not a repeat.
        {"korvel.schema", "Only one `config` block is allowed", ""}}},
      {"two config blocks in another file", kConfig + kConfig, {}, false},
  };
  // Each case is parsed from its markers and checked against an index of the same text.
  for (const DiagnosticsCase& c : cases) expect_diagnostics(c);
}

// The repeated type names are those of the index. The pass reads them only where the index and
// the tree disagree or the tree repeats a name: given an index of another text than the tree's,
// it still reports each repeat of the index, and none that only the tree has.
TEST(DocumentDiagnostics, RepeatedNamesAreTheIndexs) {
  const std::string a = "model A {\n  id Integer @id\n}\n";
  const std::string b = "model B {\n  id Integer @id\n}\n";
  struct Case {
    const char* name;
    std::string indexed;
    std::string parsed;
    std::vector<std::string> repeated;
  };
  // Each case pairs an indexed text with a parsed text. In "a model more in the index", the index
  // repeats A while the tree does not, and A is reported. In "only the tree repeats a name", the
  // tree holds A twice while the index holds A and B, and nothing is reported.
  const Case cases[] = {
      {"the same text without repeats", "enum C { X }\n" + a + b, "enum C { X }\n" + a + b, {}},
      {"the same text with a repeat", a + "enum A { X }\n" + b, a + "enum A { X }\n" + b, {"A"}},
      {"a model more in the index", a + b + a, a + b, {"A"}},
      {"an enum of the index takes a model's name",
       "enum B { X }\n" + b,
       "enum C { X }\n" + b,
       {"B"}},
      {"a model of the index takes an enum's name",
       "enum C { X }\n" + a + "model C {\n  id Integer @id\n}\n",
       "enum C { X }\n" + a + b,
       {"C"}},
      {"only the tree repeats a name", a + b, a + a, {}},
  };
  for (const Case& c : cases) {
    const DocumentIndex index = build_document_index(c.indexed);
    const Result<Schema> tree = parse_schema_text(c.parsed);
    ASSERT_TRUE(tree.ok()) << c.name;
    std::vector<std::string> repeated;
    // This overload takes the parsed tree beside the index and its text. Only duplicateType
    // entries are kept, so the other steps' output does not matter here.
    for (const Diagnostic& d : compute_document_diagnostics(c.indexed, index, tree, false)) {
      if (d.code == "korvel.duplicateType") repeated.push_back(d.message);
    }
    std::vector<std::string> expected;
    // The messages are built in the order of c.repeated, so the order of the reports is checked
    // too.
    for (const std::string& name : c.repeated) {
      expected.push_back("Type `" + name + "` is declared more than once.");
    }
    EXPECT_EQ(repeated, expected) << c.name;
  }
}

// One main schema that meets a check of every step, in the order of the steps.
TEST(DocumentDiagnostics, OrderOfTheSteps) {
  // The enum comes before model A, so the model is the repeat. Ranges: "body" is the inside of the
  // first config block, and "bbody" the inside of B's braces. The korvel.schema entry from the
  // compile comes last, at the document start.
  expect_diagnostics(
      {"every step",
       "enum A { X }\n"
       "config {«body:\n  database = \"sqlite\"\n»}\n"
       "«second:config {\n}»\n"
       "model «a2:A» {\n  id Integer @id\n  «b:b B?»\n}\n"
       "model B {«bbody:\n»}\n",
       {{"korvel.duplicateType", "Type `A` is declared more than once.", "a2"},
        {"korvel.duplicateConfig", "Only one `config` block is allowed.", "second"},
        {"korvel.missingDatabaseUrl",
         "Config key `database_url = env(\"DATABASE_URL\")` is required in config.", "body"},
        {"korvel.missingPrimaryKey",
         "Model `B` must declare exactly one primary key using @id or @@ids([...])", "bbody"},
        {"korvel.missingOppositeRelation",
         "Relation field `A.b` targets model `B`, but `B` has no compatible opposite relation "
         "field "
         "pointing back to `A`",
         "b"},
        {"korvel.schema", "Only one `config` block is allowed", ""}}});
}

// A text that does not parse gets the relations that the index shows to be ambiguous, then the
// syntax error on one UTF-16 unit; nothing else runs.
TEST(DocumentDiagnostics, SyntaxErrors) {
  struct Case {
    const char* name;
    std::string document;
    std::vector<testing::Expected> before;  // the diagnostics before the syntax error
    Range at;
    bool is_main = true;
  };
  // Only relations to User with no name: argument are flagged. The positional string of c does not
  // exempt it, e targets another model, and f has no @relation. The error range {8, 6} is the
  // brace of "model {" where a name belongs.
  const Case cases[] = {
      {"relations to one model without names",
       "model Post {\n"
       "  a User? @«a:relation»(fields: [x], references: [id])\n"
       "  b User? @relation(name: \"B\")\n"
       "  c User? @«c:relation»(\"C\")\n"
       "  d User? @«d:relation»\n"
       "  e Tag? @relation\n"
       "  f User?\n"
       "}\n"
       "model {",
       {{"korvel.ambiguousRelation",
         "Multiple relations from `Post` to `User` require a unique `name` argument.", "a"},
        {"korvel.ambiguousRelation",
         "Multiple relations from `Post` to `User` require a unique `name` argument.", "c"},
        {"korvel.ambiguousRelation",
         "Multiple relations from `Post` to `User` require a unique `name` argument.", "d"}},
       {{8, 6}, {8, 7}}},
      {"two groups, in the order of their first fields",
       "model Post {\n  a User? @«a:relation»\n  b Tag? @«b:relation»\n  c User? @«c:relation»\n"
       "  d Tag? @«d:relation»\n}\nmodel {",
       {{"korvel.ambiguousRelation",
         "Multiple relations from `Post` to `User` require a unique `name` argument.", "a"},
        {"korvel.ambiguousRelation",
         "Multiple relations from `Post` to `User` require a unique `name` argument.", "c"},
        {"korvel.ambiguousRelation",
         "Multiple relations from `Post` to `Tag` require a unique `name` argument.", "b"},
        {"korvel.ambiguousRelation",
         "Multiple relations from `Post` to `Tag` require a unique `name` argument.", "d"}},
       {{6, 6}, {6, 7}}},
      // Many relation fields are grouped through a table instead of pair by pair.
      {"many relation fields, two of one type",
       [] {
         // Builds 21 relation fields: first and last target T0, and f1 to f19 each target their
         // own T1 to T19. The text has 23 lines before "model {", so the error is at {23, 6}.
         std::string text = "model Post {\n  first T0? @«first:relation»\n";
         for (int i = 1; i < 20; ++i) {
           text += "  f" + std::to_string(i) + " T" + std::to_string(i) + "? @relation\n";
         }
         return text + "  last T0? @«last:relation»\n}\nmodel {";
       }(),
       {{"korvel.ambiguousRelation",
         "Multiple relations from `Post` to `T0` require a unique `name` argument.", "first"},
        {"korvel.ambiguousRelation",
         "Multiple relations from `Post` to `T0` require a unique `name` argument.", "last"}},
       {{23, 6}, {23, 7}}},
      {"not only for a main schema",
       "model Post {\n  a User @«a:relation»\n  b User @«b:relation»\n}\n}",
       {{"korvel.ambiguousRelation",
         "Multiple relations from `Post` to `User` require a unique `name` argument.", "a"},
        {"korvel.ambiguousRelation",
         "Multiple relations from `Post` to `User` require a unique `name` argument.", "b"}},
       {{4, 0}, {4, 1}},
       false},
      {"a column after a character above U+FFFF",
       "config {\n  a = \"x\n\xf0\x9f\x98\x80\" b\n}",
       {},
       {{2, 4}, {2, 5}}},
      {"a line past the end of the text", "model A {\n  id Integer @id\n", {}, {{2, 0}, {2, 1}}},
      {"the end of a line that ends the text after a CR LF",
       "model A {\r\n  id Integer @id",
       {},
       {{1, 16}, {1, 17}}},
      {"an index that sees more than the parser",
       "model A {\n  id Integer\n  id Integer\n}\nenum E {}\nmodel A {",
       {},
       {{5, 9}, {5, 10}}},
  };
  // Only the range of the syntax error is fixed by the case. Its message is taken from
  // parse_schema_text itself, and it follows the ambiguous-relation entries.
  for (const Case& c : cases) {
    const testing::MarkedDocument document = testing::parse_markers(c.document);
    const Result<Schema> parsed = parse_schema_text(document.text);
    ASSERT_FALSE(parsed.ok()) << c.name;
    std::vector<Diagnostic> expected = testing::expected_diagnostics(document, c.before);
    expected.push_back(Diagnostic{c.at, DiagnosticSeverity::Error, "korvel.syntax", "korvel",
                                  parsed.error().message});
    EXPECT_EQ(
        compute_document_diagnostics(document.text, build_document_index(document.text), c.is_main),
        expected)
        << c.name;
  }
}

const std::string kModel = "model A {\n  id Integer @id\n}\n";

TEST(DocumentDiagnostics, MainSchemaConfigAndCompile) {
  // In "a compile error that a check already reported", the compiler's missing-key error does not
  // appear twice. For the snowflake cases, the message differs with the presence of config. Only
  // the first snowflake() use is reported. In "settings beside workspaces", missingDatabaseUrl
  // names `replica`, the workspace without database_url, on the config body's range.
  const DiagnosticsCase cases[] = {
      {"a compile error that a check already reported",
       kConfig + "model User {«body:\n  name String\n»}\n",
       {{"korvel.missingPrimaryKey",
         "Model `User` must declare exactly one primary key using @id or @@ids([...])", "body"}}},
      {"a compile error that names a field",
       kConfig + "model A {\n  id Integer @id\n  «field:type String»\n}\n",
       {{"korvel.schema",
         "Field `A.type` conflicts with a reserved Rust keyword; rename it (for example, use "
         "`_type`)",
         "field"}}},
      {"the same document as another file is not compiled",
       kConfig + "model A {\n  id Integer @id\n  type String\n}\n",
       {},
       false},
      {"a main schema with an import statement is not compiled",
       "import { Role } from \"roles.korvel\"\n" + kConfig +
           "model A {\n  id Integer @id\n  type String\n  role Role\n}\n",
       {}},
      {"a main schema with config imports is not compiled",
       "config {\n  database = \"postgresql\"\n  database_url = env(\"DATABASE_URL\")\n"
       "  imports = [\"roles.korvel\"]\n}\n"
       "model A {\n  id Integer @id\n  type String\n  role Role\n}\n",
       {}},
      {"snowflake() without a config block",
       "model A {\n  id Integer «use:@default(snowflake())» @id\n}\n",
       {{"korvel.missingConfig", "A `config` block is required to connect Korvel to a database.",
         ""},
        {"korvel.missingSnowflakeNodeId",
         "snowflake() requires config.snowflake_node_id = env(\"...\")", "use"}}},
      {"only the first snowflake() counts",
       kConfig + "model A {\n  id Integer @id\n  b Integer «use:@default(snowflake(1))»\n}\n"
                 "model B {\n  id Integer @id @default(snowflake())\n}\n",
       {{"korvel.missingSnowflakeNodeId",
         "snowflake() requires `snowflake_node_id = env(\"...\")` in config.", "use"},
        {"korvel.schema", "snowflake() requires config.snowflake_node_id = env(\"...\")", ""}}},
      // Any argument of any @default counts; the range is the field's first @default.
      {"snowflake() in a second @default",
       kConfig + "model A {\n  id Integer @id\n  «field:b Integer «use:@default(1)» "
                 "@default(snowflake())»\n}\n",
       {{"korvel.missingSnowflakeNodeId",
         "snowflake() requires `snowflake_node_id = env(\"...\")` in config.", "use"},
        {"korvel.schema", "Field `A.b` declares @default more than once", "field"}}},
      {"snowflake() as a named argument",
       kConfig + "model A {\n  id Integer @id\n  b Integer «use:@default(x: snowflake())»\n}\n",
       {{"korvel.missingSnowflakeNodeId",
         "snowflake() requires `snowflake_node_id = env(\"...\")` in config.", "use"}}},
      {"snowflake() in another file",
       "model A {\n  id Integer @id @default(snowflake())\n}\n",
       {},
       false},
      {"settings beside workspaces",
       "config {«body:\n"
       "  «db:database» = \"sqlite\"\n"
       "  imports = []\n"
       "  custom_derives = []\n"
       "  workspace {\n"
       "    main {\n"
       "      database = \"sqlite\"\n"
       "      database_url = env(\"MAIN_URL\")\n"
       "    }\n"
       "    «name:replica» {\n"
       "      database = \"mysql\"\n"
       "    }\n"
       "  }\n"
       "»}\n" +
           kModel,
       {{"korvel.ambiguousConfig",
         "Top-level config key `database` cannot be combined with `workspace`; move it into each "
         "workspace.",
         "db"},
        {"korvel.missingDatabaseUrl",
         "Config key `database_url = env(\"DATABASE_URL\")` is required in workspace `replica`.",
         "body"},
        {"korvel.schema",
         "A `config` block cannot mix top-level database settings with `workspace` settings; "
         "remove the top-level `database` and `database_url` entries",
         ""}}},
  };
  // Cases with is_main false and schemas with imports expect no korvel.schema entry, since they
  // are not compiled.
  for (const DiagnosticsCase& c : cases) expect_diagnostics(c);
}

// Edited documents: whatever the edit, the pass ends, gives the same list twice, and every entry
// is one of this subsystem's diagnostics with an ordered range.
TEST(DocumentDiagnostics, EditedDocumentsGiveWellFormedLists) {
  // A schema that parses, as asserted below. It has workspaces, an enum default, named and unnamed
  // relations, @@ids and snowflake(), so edits reach many steps of the pass.
  const std::string base =
      "config {\n  database = \"postgresql\"\n  database_url = env(\"URL\")\n"
      "  min_connection = 3\n  workspace {\n    w { database = mysql }\n  }\n}\n"
      "enum Role {\n  Admin\n  User\n}\n"
      "model User {\n  id Integer @id @default(snowflake())\n  role Role @default(Admin)\n"
      "  posts Post[] @relation(\"Wrote\")\n  tags Tag[]\n  best Post?\n}\n"
      "model Post {\n  id Integer @id\n  authorId Integer? @unique\n"
      "  author User? @relation(\"Wrote\", fields: [authorId], references: [id], onDelete: "
      "SetNull)\n  fav User? @relation(fields: [authorId], references: [id])\n}\n"
      "model Tag {\n  name String\n  @@ids([name])\n  users User[]\n}\n";
  // Among the pieces are a four-byte UTF-8 character, which takes two UTF-16 units, and a CR LF.
  const char* pieces[] = {"{",      "}",        "(",      ")",          "[",
                          "]",      "@",        "@@",     "?",          ",",
                          ":",      "=",        "\"",     "model",      "enum",
                          "config", "relation", "fields", "references", "\n",
                          " ",      "User",     "Post",   "Integer",    "\xf0\x9f\x98\x80",
                          "\r\n"};
  ASSERT_TRUE(parse_schema_text(base).ok());
  int parsed = 0;
  std::mt19937 random(20261214);
  testing::PropertyRun run;
  for (int round = 0; round < 400 && run.more(); ++round) {
    std::string text = base;
    // One to four edits. An erase takes 0 to 11 bytes, and positions run from 0 to the current
    // size inclusive.
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = random() % (text.size() + 1);
      if (random() % 2 == 0) {
        text.erase(at, random() % 12);
      } else {
        text.insert(at, pieces[random() % std::size(pieces)]);
      }
    }
    // Counts the edited texts that still parse, to check the split between the two paths after the
    // loop.
    parsed += parse_schema_text(text).ok() ? 1 : 0;
    run.check(text, [](const std::string& text) {
      for (bool is_main : {true, false}) {
        const DocumentIndex index = build_document_index(text);
        const std::vector<Diagnostic> first = compute_document_diagnostics(text, index, is_main);
        // The same index and flag must give the same list twice, so the pass keeps no state
        // between calls that changes its output.
        EXPECT_EQ(first, compute_document_diagnostics(text, index, is_main)) << is_main;
        for (const Diagnostic& d : first) {
          EXPECT_TRUE(d.code.starts_with("korvel.")) << d.code;
          EXPECT_EQ(d.source, "korvel") << d.code;
          // The severity is Warning exactly when the code is korvel.unknownConfigKey.
          EXPECT_EQ(d.severity == DiagnosticSeverity::Warning, d.code == "korvel.unknownConfigKey")
              << d.code;
          EXPECT_FALSE(d.message.empty()) << d.code;
          // The comparison uses Position's ordering, line first and then character.
          EXPECT_LE(d.range.start, d.range.end) << d.code;
        }
      }
    });
  }
  // Both paths of the pass are taken often.
  if (!run.stopped()) {
    EXPECT_GT(parsed, 40);
    EXPECT_LT(parsed, 360);
  }
}

}  // namespace
}  // namespace korvel
