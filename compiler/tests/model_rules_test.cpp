// Fields, block attributes and index attributes of models, through the single-file compile.
#include <gtest/gtest.h>

#include <string>

#include "checker_fixture.hpp"

namespace korvel {
namespace {

using testing::compile_outcome;
using testing::CompileCase;

// A model A whose key is on line 2; the given lines start on line 3, column 3.
std::string model_a(const std::string& lines) {
  return "model A {\n  id Integer @id\n  " + lines + "\n}\n";
}

// A second model B, used as a relation target, starting right after model_a's text.
const std::string kModelB =
    "model B {\n  id Integer @id\n  aId Integer\n  a A? @relation(fields: [aId], references: "
    "[id])\n}\n";

TEST(ModelFields, NamesTypesAndRepeatedAttributes) {
  // Each expected value is either "ok" or the first diagnostic with its schema.korvel line and
  // column. A repeat also carries a "first declaration is here" note with the earlier location.
  const CompileCase cases[] = {
      {"scalars, enums and a relation list",
       "enum Role { Admin User }\n" + model_a("name String?\n  role Role\n  bs B[]") + kModelB,
       "ok"},
      {"reserved words are case-sensitive", model_a("Type String\n  SELF String"), "ok"},
      {"other field attributes may repeat", model_a("name String @map @map(\"x\") @unknown"), "ok"},

      {"model without fields", "model A {\n}\n",
       "Model `A` must contain at least one field\n --> schema.korvel:1:1"},
      {"a model with only block attributes has no fields", "model A {\n  @@table_name(\"a\")\n}\n",
       "Model `A` must contain at least one field\n --> schema.korvel:1:1"},
      {"reserved field name", model_a("type String"),
       "Field `A.type` conflicts with a reserved Rust keyword; rename it (for example, use "
       "`_type`)\n --> schema.korvel:3:3"},
      {"reserved Self", model_a("Self String"),
       "Field `A.Self` conflicts with a reserved Rust keyword; rename it (for example, use "
       "`_Self`)\n --> schema.korvel:3:3"},
      {"repeated field name", model_a("name String\n  name Integer"),
       "Field `A.name` is declared more than once\n --> schema.korvel:4:3\n"
       "  = first declaration is here\n --> schema.korvel:3:3"},
      // Past sixteen fields the names are searched through a table; the repeat and its first
      // declaration are the same.
      {"repeated field name in a long model", model_a([] {
         std::string lines;
         for (int i = 0; i < 20; ++i) lines += "f" + std::to_string(i) + " String\n  ";
         return lines + "f5 Integer\n  f7 Integer";
       }()),
       "Field `A.f5` is declared more than once\n --> schema.korvel:23:3\n"
       "  = first declaration is here\n --> schema.korvel:8:3"},
      {"list of a scalar", model_a("tags String[]"),
       "Field `A.tags` is a list of `String`, but only model relation fields may be lists\n"
       " --> schema.korvel:3:3"},
      {"list of an enum", "enum Role { Admin }\n" + model_a("roles Role?[]"),
       "Field `A.roles` is a list of `Role`, but only model relation fields may be lists\n"
       " --> schema.korvel:4:3"},
      {"optional relation list", model_a("bs B?[]") + kModelB,
       "Relation list `A.bs` cannot be optional; remove `?` from the field type\n"
       " --> schema.korvel:3:3"},
      {"unknown type", model_a("name Text"),
       "Field `A.name` uses unknown type `Text`\n --> schema.korvel:3:3"},
      {"type names are case-sensitive", model_a("name string"),
       "Field `A.name` uses unknown type `string`\n --> schema.korvel:3:3"},
      {"repeated @unique", model_a("email String @unique @default(\"x\") @unique"),
       "Field `A.email` declares @unique more than once\n --> schema.korvel:3:38\n"
       "  = first declaration is here\n --> schema.korvel:3:16"},
      {"repeated @relation is caught with the field",
       model_a("bId Integer\n  b B? @relation(fields: [bId], references: [id]) @relation(name: "
               "\"x\")") +
           kModelB,
       "Field `A.b` declares @relation more than once\n --> schema.korvel:4:51\n"
       "  = first declaration is here\n --> schema.korvel:4:8"},

      // One field's steps run in order: reserved word, repeated name, type, attributes.
      {"a reserved name is reported before its repetition", model_a("type String\n  type String"),
       "Field `A.type` conflicts with a reserved Rust keyword; rename it (for example, use "
       "`_type`)\n --> schema.korvel:3:3"},
      {"a repeated name is reported before its type", model_a("name String\n  name Text"),
       "Field `A.name` is declared more than once\n --> schema.korvel:4:3\n"
       "  = first declaration is here\n --> schema.korvel:3:3"},
      {"the type is reported before repeated attributes", model_a("name Text @id @id"),
       "Field `A.name` uses unknown type `Text`\n --> schema.korvel:3:3"},
      {"each field completes before the next", model_a("a String @id @id\n  b Text"),
       "Field `A.a` declares @id more than once\n --> schema.korvel:3:16\n"
       "  = first declaration is here\n --> schema.korvel:3:12"},
      {"an empty model stops the phase before later models",
       "model A {\n}\nmodel B {\n  type String\n}\n",
       "Model `A` must contain at least one field\n --> schema.korvel:1:1"},
  };
  // compile_outcome is compared as a whole string, so the message, location and any note must all
  // match.
  for (const CompileCase& c : cases) EXPECT_EQ(compile_outcome(c.text), c.expected) << c.name;
}

TEST(BlockAttributes, NamesRepeatsAndTableName) {
  // The columns refer to where each @@ block attribute starts, at column 3 on its own line.
  const CompileCase cases[] = {
      {"table name", model_a("@@table_name(\"accounts\")"), "ok"},
      {"unknown block attribute", model_a("@@map(\"a\")"),
       "Unknown model attribute `@@map` on model `A`\n --> schema.korvel:3:3"},
      {"an unknown name is reported before a repeated @@ids",
       "model A {\n  a Integer\n  @@ids([a])\n  @@ids([a])\n  @@index([a])\n}\n",
       "Unknown model attribute `@@index` on model `A`\n --> schema.korvel:5:3"},
      {"repeated @@ids", "model A {\n  a Integer\n  b Integer\n  @@ids([a])\n  @@ids([b])\n}\n",
       "Model `A` declares @@ids more than once; exactly one primary key is allowed\n"
       " --> schema.korvel:5:3\n  = first declaration is here\n --> schema.korvel:4:3"},
      {"repeated @@ids is reported before repeated @@table_name",
       "model A {\n  a Integer\n  @@table_name(\"x\")\n  @@table_name(\"y\")\n  @@ids([a])\n"
       "  @@ids([a])\n}\n",
       "Model `A` declares @@ids more than once; exactly one primary key is allowed\n"
       " --> schema.korvel:6:3\n  = first declaration is here\n --> schema.korvel:5:3"},
      {"repeated @@table_name", model_a("@@table_name(\"x\")\n  @@table_name(\" \")"),
       "Model `A` declares @@table_name more than once\n --> schema.korvel:4:3\n"
       "  = first declaration is here\n --> schema.korvel:3:3"},
      {"blank table name", model_a("@@table_name(\" \\t\")"),
       "@@table_name on model `A` cannot be empty\n --> schema.korvel:3:3"},
      {"an overlong encoding of a space is no white space",
       model_a("@@table_name(\"\xE0\x80\xA0\")"), "ok"},
      {"table name as a bare word", model_a("@@table_name(accounts)"),
       "@@table_name on model `A` requires exactly one non-empty string\n --> schema.korvel:3:3"},
      {"table name without parentheses", model_a("@@table_name"),
       "@@table_name on model `A` requires exactly one non-empty string\n --> schema.korvel:3:3"},
      {"table name with two strings", model_a("@@table_name(\"a\", \"b\")"),
       "@@table_name on model `A` requires exactly one non-empty string\n --> schema.korvel:3:3"},
      {"table name as a named argument", model_a("@@table_name(name: \"a\")"),
       "@@table_name on model `A` requires exactly one non-empty string\n --> schema.korvel:3:3"},
      {"the table name is checked before the field lists",
       model_a("@@uniques([nope])\n  @@table_name(\"\")"),
       "@@table_name on model `A` cannot be empty\n --> schema.korvel:4:3"},
  };
  for (const CompileCase& c : cases) EXPECT_EQ(compile_outcome(c.text), c.expected) << c.name;
}

TEST(BlockAttributes, FieldLists) {
  // Model A with three scalar fields, an optional one and a relation to B on lines 3 to 8.
  auto model = [](const std::string& attributes) {
    return "model A {\n  id Integer @id\n  a String\n  b String\n  n Integer\n  o String?\n"
           "  bs B[]\n  " +
           attributes + "\n}\n" + kModelB;
  };
  // The first three cases must compile. The rest each fail on the attribute line they target.
  const CompileCase cases[] = {
      {"one list of each kind",
       model("@@uniques([a, b])\n  @@indexes([n, o])\n  @@fulltexts([a])\n  @@uniques([b, a])"),
       "ok"},
      {"the same names under different attributes", model("@@uniques([a])\n  @@indexes([a])"),
       "ok"},
      {"composite key of required fields",
       "model K {\n  a Integer\n  b String\n  @@ids([a, b])\n  @@uniques([a, b])\n}\n", "ok"},

      {"a string instead of a name", model("@@indexes([\"a\"])"),
       "@@indexes on model `A` requires exactly one array of field identifiers\n"
       " --> schema.korvel:8:3"},
      {"a bare word instead of an array", model("@@uniques(a)"),
       "@@uniques on model `A` requires exactly one array of field identifiers\n"
       " --> schema.korvel:8:3"},
      {"two arrays", model("@@uniques([a], [b])"),
       "@@uniques on model `A` requires exactly one array of field identifiers\n"
       " --> schema.korvel:8:3"},
      {"a named array", model("@@indexes(fields: [a])"),
       "@@indexes on model `A` requires exactly one array of field identifiers\n"
       " --> schema.korvel:8:3"},
      {"no parentheses", model("@@fulltexts"),
       "@@fulltexts on model `A` requires exactly one array of field identifiers\n"
       " --> schema.korvel:8:3"},
      {"empty list", model("@@uniques([])"),
       "@@uniques on model `A` cannot be empty\n --> schema.korvel:8:3"},
      {"duplicate name", model("@@indexes([a, b, a])"),
       "@@indexes on model `A` contains duplicate field `a`\n --> schema.korvel:8:3"},
      {"names are checked in order", model("@@indexes([a, x, a])"),
       "@@indexes on model `A` refers to missing field `x`\n --> schema.korvel:8:3"},
      {"a number is taken as a missing name", model("@@indexes([1])"),
       "@@indexes on model `A` refers to missing field `1`\n --> schema.korvel:8:3"},
      {"a relation list", model("@@uniques([a, bs])"),
       "@@uniques on model `A` may only contain scalar or enum fields; `bs` is a relation/list\n"
       " --> schema.korvel:8:3"},
      {"a singular relation",
       kModelB.substr(0, kModelB.size() - 2) + "  @@indexes([a])\n}\n" + model_a("bs B[]"),
       "@@indexes on model `B` may only contain scalar or enum fields; `a` is a relation/list\n"
       " --> schema.korvel:5:3"},
      {"full-text on a non-String field", model("@@fulltexts([a, n])"),
       "@@fulltexts on model `A` may only contain String fields; `n` is `Integer`\n"
       " --> schema.korvel:8:3"},
      {"full-text on an optional String", model("@@fulltexts([o])"), "ok"},
      {"optional composite key field", "model K {\n  a Integer\n  b String?\n  @@ids([a, b])\n}\n",
       "Composite primary key field `K.b` must be required\n --> schema.korvel:4:3"},
      {"an optional field in other lists", model("@@uniques([o])\n  @@indexes([o])"), "ok"},
      {"repeated list", model("@@uniques([a, b])\n  @@indexes([a])\n  @@uniques([a, b])"),
       "Model `A` declares @@uniques([a, b]) more than once\n --> schema.korvel:10:3"},
      {"a field in two full-text lists", model("@@fulltexts([a, b])\n  @@fulltexts([b])"),
       "Field `A.b` belongs to more than one full-text index\n --> schema.korvel:9:3"},
      {"a @fulltext field listed in @@fulltexts",
       "model A {\n  id Integer @id\n  a String @fulltext\n  @@fulltexts([a])\n}\n",
       "Field `A.a` belongs to more than one full-text index\n --> schema.korvel:4:3"},
      {"the list's own rules come before the repeat of the list",
       model("@@fulltexts([a])\n  @@fulltexts([a, n])"),
       "@@fulltexts on model `A` may only contain String fields; `n` is `Integer`\n"
       " --> schema.korvel:9:3"},
      {"a repeated full-text list is a repeated list",
       model("@@fulltexts([a])\n  @@fulltexts([a])"),
       "Model `A` declares @@fulltexts([a]) more than once\n --> schema.korvel:9:3"},
  };
  // Each case stops at its first error, so later attributes in the same text are never reached.
  for (const CompileCase& c : cases) EXPECT_EQ(compile_outcome(c.text), c.expected) << c.name;
}

TEST(IndexAttributes, FieldIndexesAndFullText) {
  // Field attribute columns follow from the two-space indent. In "  a String @index" the "@" is at
  // column 12, and with "Integer" it is at 13.
  const CompileCase cases[] = {
      {"index without arguments", model_a("a String @index\n  b Integer @index()"), "ok"},
      {"index names as strings and bare words",
       model_a("a String @index(map: \"idx_a\")\n  b String @index(map: idx_b)"), "ok"},
      {"index names differ by a space",
       model_a("a String @index(map: \"idx\")\n  b String @index(map: \" idx\")"), "ok"},
      {"full-text on an optional String", model_a("a String? @fulltext"), "ok"},
      {"index on an enum", "enum Role { Admin }\n" + model_a("role Role @index"), "ok"},

      {"full-text on a non-String field", model_a("n Integer @fulltext"),
       "Field `A.n` uses @fulltext, but full-text search is only supported on String fields\n"
       " --> schema.korvel:3:13"},
      {"full-text with arguments", model_a("a String @fulltext(map: \"x\")"),
       "@fulltext on `A.a` does not accept arguments\n --> schema.korvel:3:12"},
      {"full-text with an index", model_a("a String @index @fulltext"),
       "Field `A.a` cannot combine @index and @fulltext (including @@indexes/@@fulltexts) "
       "because both declare an index\n --> schema.korvel:3:3"},
      {"full-text field in @@indexes", model_a("a String @fulltext\n  @@indexes([a])"),
       "Field `A.a` cannot combine @index and @fulltext (including @@indexes/@@fulltexts) "
       "because both declare an index\n --> schema.korvel:3:3"},
      {"indexed field in @@fulltexts", model_a("a String @index\n  @@fulltexts([a])"),
       "Field `A.a` cannot combine @index and @fulltext (including @@indexes/@@fulltexts) "
       "because both declare an index\n --> schema.korvel:3:3"},
      {"a name in @@indexes and @@fulltexts stands at the model",
       model_a("a String\n  b String @index(map: \"\")\n  @@indexes([a])\n  @@fulltexts([a])"),
       "Field `A.a` cannot combine @index and @fulltext (including @@indexes/@@fulltexts) "
       "because both declare an index\n --> schema.korvel:1:1"},
      {"index on a relation list", model_a("bs B[] @index") + kModelB,
       "Field `A.bs` uses @index, but indexes must be declared on scalar or enum fields\n"
       " --> schema.korvel:3:10"},
      {"index with two arguments", model_a("a String @index(map: \"x\", map: \"y\")"),
       "@index on `A.a` accepts only the optional `map` argument\n --> schema.korvel:3:12"},
      {"index with a positional name", model_a("a String @index(\"x\")"),
       "@index on `A.a` accepts only `map: \"index_name\"`\n --> schema.korvel:3:12"},
      {"index with another named argument", model_a("a String @index(name: \"x\")"),
       "@index on `A.a` does not support `name`; use `map: \"index_name\"`\n"
       " --> schema.korvel:3:12"},
      {"blank index name", model_a("a String @index(map: \"  \")"),
       "@index map on `A.a` cannot be empty\n --> schema.korvel:3:12"},
      {"index name as a call", model_a("a String @index(map: idx())"),
       "@index map on `A.a` must be a string or identifier\n --> schema.korvel:3:12"},
      {"index name as an array", model_a("a String @index(map: [idx])"),
       "@index map on `A.a` must be a string or identifier\n --> schema.korvel:3:12"},
      {"only the first @index is looked at", model_a("a String @index @index(map: [x])"),
       "Field `A.a` declares @index more than once\n --> schema.korvel:3:19\n"
       "  = first declaration is here\n --> schema.korvel:3:12"},
      {"index names are unique across models",
       model_a("a String @index(map: \"idx\")") +
           "model C {\n  id Integer @id\n  c String @index(map: idx)\n}\n",
       "Index name `idx` is declared more than once\n --> schema.korvel:7:12\n"
       "  = first declaration is here\n --> schema.korvel:3:12"},
      {"a field's full-text rules come before its index rules",
       model_a("a Integer @index(\"x\") @fulltext"),
       "Field `A.a` uses @fulltext, but full-text search is only supported on String fields\n"
       " --> schema.korvel:3:25"},
      {"fields are checked in order", model_a("a String @index(\"x\")\n  b Integer @fulltext"),
       "@index on `A.a` accepts only `map: \"index_name\"`\n --> schema.korvel:3:12"},
  };
  // Every table in this file passes its case name as the failure context.
  for (const CompileCase& c : cases) EXPECT_EQ(compile_outcome(c.text), c.expected) << c.name;
}

// Each phase runs over every model before the next phase starts. The order shown is field rules,
// block attributes, field indexes, then relations. An error in a later model therefore beats a
// later-phase error in an earlier one.
TEST(ModelRulePhases, EachPhaseCompletesOverAllModelsFirst) {
  const CompileCase cases[] = {
      {"a field rule in the last model before a block attribute in the first",
       model_a("@@map(\"a\")") + "model C {\n  id Integer @id\n  x Text\n}\n",
       "Field `C.x` uses unknown type `Text`\n --> schema.korvel:7:3"},
      {"a block attribute in the last model before an index in the first",
       model_a("a String @index(\"x\")") + "model C {\n  id Integer @id\n  @@map(\"c\")\n}\n",
       "Unknown model attribute `@@map` on model `C`\n --> schema.korvel:7:3"},
      {"an index in the last model before a relation in the first",
       model_a("b B") + kModelB + "model C {\n  id Integer @id\n  c Integer @index(\"x\")\n}\n",
       "@index on `C.c` accepts only `map: \"index_name\"`\n --> schema.korvel:12:13"},
  };
  for (const CompileCase& c : cases) EXPECT_EQ(compile_outcome(c.text), c.expected) << c.name;
}

}  // namespace
}  // namespace korvel
