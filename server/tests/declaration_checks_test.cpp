// Checks of enums and models one by one: values, primary keys, fields, types and the first
// `@relation` of each relation field. The documents are not main schemas, so no config or
// compile diagnostics mix in.
#include <gtest/gtest.h>

#include <string>

#include "diagnostics_fixture.hpp"
#include "korvel/parser.hpp"

namespace korvel {
namespace {

using testing::DiagnosticsCase;
using testing::expect_diagnostics;

// Every case in this file is built here, so each one sets the fourth DiagnosticsCase member to
// false, the same flag the long-enum test passes to compute_document_diagnostics directly. Each
// expected entry is a code, a message and the name of a «name:…» range marked in the document.
DiagnosticsCase other_file(const char* name, std::string document,
                           std::vector<testing::Expected> expected) {
  return DiagnosticsCase{name, std::move(document), std::move(expected), false};
}

TEST(DeclarationChecks, Enums) {
  // In the first case only the second and third A are reported and the first gets nothing, so a
  // value written n times gives n - 1 reports. In the second, the body marker spans the single
  // space between the braces, and emptyEnum is reported over that span.
  const DiagnosticsCase cases[] = {
      other_file(
          "a value written three times", "enum E {\n  A\n  «a2:A»\n  «a3:A»\n}\n",
          {{"korvel.duplicateEnumValue", "Enum value `A` is declared more than once.", "a2"},
           {"korvel.duplicateEnumValue", "Enum value `A` is declared more than once.", "a3"}}),
      other_file("no values", "enum E {«body: »}\n",
                 {{"korvel.emptyEnum", "Enum `E` must contain at least one value.", "body"}}),
      // The second enum is matched to the first declaration of its name: its own values are not
      // looked at, and those of the first are not reported a second time.
      other_file("two enums of one name", "enum E {«body:\n  A\n  «a2:A»\n»}\nenum «e2:E» {}\n",
                 {{"korvel.duplicateType", "Type `E` is declared more than once.", "e2"},
                  {"korvel.duplicateEnumValue", "Enum value `A` is declared more than once.", "a2"},
                  {"korvel.emptyEnum", "Enum `E` must contain at least one value.", "body"}}),
  };
  for (const DiagnosticsCase& c : cases) expect_diagnostics(c);
}

// Enums of one name all stand on the first one's values: many such enums after a long first one
// with a repeated value report the repeat once, not once per enum (the cost of such a document
// is measured by the diagnostics benchmark).
TEST(DeclarationChecks, ManyEnumsOfOneNameAfterALongOne) {
  // 20000 values in the first enum and 20000 further enums named E make the document large;
  // reporting the repeat once per enum would give 20001 reports instead of one.
  constexpr int kCount = 20000;
  std::string text = "enum E {\n  A\n  A\n";
  for (int i = 0; i < kCount; ++i) text += "  v" + std::to_string(i) + "\n";
  text += "}\n";
  // Each later enum holds one value, a, distinct from the first enum's values, so any extra
  // duplicateEnumValue report could only come from checking the first enum's values again.
  for (int i = 0; i < kCount; ++i) text += "enum E {\n  a\n}\n";
  const DocumentIndex index = build_document_index(text);
  // The false flag matches the one other_file gives every other case in this file.
  const std::vector<Diagnostic> diagnostics = compute_document_diagnostics(text, index, false);
  int repeated_values = 0;
  for (const Diagnostic& d : diagnostics) {
    // Other codes, such as the duplicate-type reports for the later enums, are skipped; only
    // repeated values are counted.
    if (d.code != "korvel.duplicateEnumValue") continue;
    ++repeated_values;
    EXPECT_EQ(d.range, (Range{{2, 2}, {2, 3}}));
  }
  EXPECT_EQ(repeated_values, 1);
}

TEST(DeclarationChecks, ModelsAndFields) {
  // In the two-@id case the one field carrying @id twice still makes a single primary key, so no
  // diagnostic is expected.
  const DiagnosticsCase cases[] = {
      other_file("an @id and an @@ids key",
                 "model A {«body:\n  a Integer @id\n  b Integer\n  @@ids([a, b])\n»}\n",
                 {{"korvel.multiplePrimaryKeys",
                   "Model `A` declares multiple primary keys; use exactly one @id or one "
                   "@@ids([...])",
                   "body"}}),
      other_file(
          "no key", "model A {«body:\n  a Integer\n»}\n",
          {{"korvel.missingPrimaryKey",
            "Model `A` must declare exactly one primary key using @id or @@ids([...])", "body"}}),
      other_file("two @id on one field", "model A {\n  a Integer @id @id\n}\n", {}),
      // Every check of the repeat uses the ranges of the first field of the name.
      other_file("a field declared twice",
                 "model A {\n  id Integer @id\n  «x:x» «t:Integer»\n  x Strin\n}\n",
                 {{"korvel.duplicateField", "Field `A.x` is declared more than once.", "x"},
                  {"korvel.unknownType", "Unknown type `Strin`.", "t"}}),
      // A model of many fields is searched for a name through a table instead of in place.
      other_file("a field declared twice in a long model",
                 [] {
                   // The id key comes first, so missingPrimaryKey stays out of the expected list.
                   std::string text = "model A {\n  id Integer @id\n";
                   for (int i = 0; i < 20; ++i) {
                     // At i == 5 the marked line replaces the plain one, putting «x» on the first
                     // f5 and «t» on its Integer.
                     text += i == 5 ? "  «x:f5» «t:Integer»\n"
                                    : "  f" + std::to_string(i) + " Integer\n";
                   }
                   // The repeat of f5 is appended after f19, giving 22 fields in all (id, f0 to
                   // f19, then f5 again), and its unknown Strin is reported over the first f5's
                   // Integer.
                   return text + "  f5 Strin\n}\n";
                 }(),
                 {{"korvel.duplicateField", "Field `A.f5` is declared more than once.", "x"},
                  {"korvel.unknownType", "Unknown type `Strin`.", "t"}}),
      other_file(
          "a second model of one name takes the first one's ranges",
          "model A {«body:\n  id Integer @id\n»}\nmodel «a2:A» {\n  x Integer\n}\n",
          {{"korvel.duplicateType", "Type `A` is declared more than once.", "a2"},
           {"korvel.missingPrimaryKey",
            "Model `A` must declare exactly one primary key using @id or @@ids([...])", "body"}}),
      other_file("unknown types",
                 "enum Role { Admin }\nmodel A {\n  id Integer @id\n  role Role\n"
                 "  name «s:Strng»\n  list «t:Tag»[]\n}\n",
                 {{"korvel.unknownType", "Unknown type `Strng`.", "s"},
                  {"korvel.unknownType", "Unknown type `Tag`.", "t"}}),
      other_file(
          "types that config imports may declare",
          "config {\n  imports = [\"tags.korvel\"]\n}\n"
          "model A {\n  id Integer @id\n  name Strng\n  tag Tag? @relation(fields: [x])\n}\n",
          {}),
      other_file(
          "an imported type, whose relation arguments are not looked at",
          "import { Tag } from \"tags.korvel\"\n"
          "model A {\n  id Integer @id\n  tag Tag @relation(what: [\"x\"], fields: [y])\n}\n",
          {}),
      other_file("a required singular relation",
                 "model User {\n  id Integer @id\n  posts Post[]\n}\n"
                 "model Post {\n  id Integer @id\n  authorId Integer\n"
                 "  author «t:User» @relation(fields: [authorId], references: [id])\n}\n",
                 {{"korvel.singularRelationMustBeOptional",
                   "Singular relation `Post.author` must be optional; use `User?` because "
                   "relation fields are unloaded by default.",
                   "t"}}),
      other_file(
          "@relation on an enum and on a scalar",
          "enum Role { Admin }\nmodel A {\n  id Integer @id\n"
          "  role «role:Role» @relation(\"r\")\n  name «name:String» @relation\n}\n",
          {{"korvel.invalidRelationTarget", "Relation target `Role` is not a model.", "role"},
           {"korvel.invalidRelationTarget", "Relation target `String` is not a model.", "name"}}),
  };
  for (const DiagnosticsCase& c : cases) expect_diagnostics(c);
}

// A field's type names the first model of its name, whatever else takes the name: an enum
// declared before the model, or the name of a built-in scalar.
TEST(DeclarationChecks, TypesOfNamesTakenTwice) {
  // In the first case Owner.pet resolves to model Pet, not to the earlier enum, so relation checks
  // fire: the field is singular and required, and Pet has no field back to Owner. In the third
  // case the repeated enum Role still lets r Role resolve, while Rol stays unknown.
  const DiagnosticsCase cases[] = {
      other_file("an enum before a model of one name",
                 "enum Pet { Cat }\nmodel «pet2:Pet» {\n  id Integer @id\n}\n"
                 "model Owner {\n  id Integer @id\n  «field:pet «t:Pet»»\n}\n",
                 {{"korvel.duplicateType", "Type `Pet` is declared more than once.", "pet2"},
                  {"korvel.singularRelationMustBeOptional",
                   "Singular relation `Owner.pet` must be optional; use `Pet?` because relation "
                   "fields are unloaded by default.",
                   "t"},
                  {"korvel.missingOppositeRelation",
                   "Relation field `Owner.pet` targets model `Pet`, but `Pet` has no compatible "
                   "opposite relation field pointing back to `Owner`",
                   "field"}}),
      other_file("a model named like a built-in scalar",
                 "model String {\n  id Integer @id\n}\n"
                 "model Owner {\n  id Integer @id\n  «field:name «t:String»»\n}\n",
                 {{"korvel.singularRelationMustBeOptional",
                   "Singular relation `Owner.name` must be optional; use `String?` because "
                   "relation fields are unloaded by default.",
                   "t"},
                  {"korvel.missingOppositeRelation",
                   "Relation field `Owner.name` targets model `String`, but `String` has no "
                   "compatible opposite relation field pointing back to `Owner`",
                   "field"}}),
      other_file("an enum declared twice",
                 "enum Role { A }\nenum «role2:Role» { B }\n"
                 "model A {\n  id Integer @id\n  r Role\n  s «t:Rol»\n}\n",
                 {{"korvel.duplicateType", "Type `Role` is declared more than once.", "role2"},
                  {"korvel.unknownType", "Unknown type `Rol`.", "t"}}),
  };
  for (const DiagnosticsCase& c : cases) expect_diagnostics(c);
}

// Model User with `user_lines` after its key, then model Post whose relation field `author`
// carries `relation` (marked: «field» is the field, «relation» the attribute).
std::string user_and_post(const std::string& user_lines, const std::string& relation) {
  // The field marker spans the author line from the field name to the end of the attribute, and
  // the relation marker spans only the attribute. Because author is already optional,
  // singularRelationMustBeOptional never comes from this text. User's email String is the
  // non-unique field that the type-mismatch case references.
  return "model User {\n  id Integer @id\n  email String\n" + user_lines +
         "}\nmodel Post {\n  id Integer @id\n  authorId Integer\n  «field:author User? «relation:" +
         relation + "»»\n}\n";
}

// Returns an empty string for a count of zero or below; with 17 it turns one written entry into a
// list of 18.
std::string repeat(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// User gets an unnamed posts Post[] back-relation, so each case is a one-to-many pair and only the
// author field's arguments vary.
std::string author(const std::string& arguments) {
  return user_and_post("  posts Post[]\n", "@relation(" + arguments + ")");
}

TEST(DeclarationChecks, RelationArguments) {
  // authorId is Post's Integer and id is User's @id Integer, so these keys alone draw no
  // diagnostic.
  const std::string keys = "fields: [authorId], references: [id]";
  // Shared by both cases where a relation is given two names, whichever way they are written.
  const std::string name_message =
      "A relation accepts one name, either positionally or through `name:`, but not both.";
  // With onDelet given twice, both unknown reports and the duplicate report land on the first
  // occurrence, marked u. In the long list the first name and 17 repeats give 17 duplicate
  // reports, all on the first name, marked n. The two-positional case also has no keys, so the
  // pair check reports missingRelationKeys over the field.
  const DiagnosticsCase cases[] = {
      other_file("keys only", author(keys), {}),
      other_file(
          "an unknown argument given twice",
          author(keys + ", «u:onDelet»: Cascade, onDelet: Cascade"),
          {{"korvel.unknownRelationArgument", "Unknown @relation argument `onDelet`.", "u"},
           {"korvel.unknownRelationArgument", "Unknown @relation argument `onDelet`.", "u"},
           {"korvel.duplicateRelationArgument", "Duplicate @relation argument `onDelet`.", "u"}}),
      // Long argument lists are searched for repeats another way than short ones.
      other_file("a name repeated in a long argument list",
                 user_and_post(
                     "  posts Post[] @relation(\"A\")\n",
                     "@relation(«n:name»: \"A\"" + repeat(", name: \"A\"", 17) + ", " + keys + ")"),
                 std::vector<testing::Expected>(17, {"korvel.duplicateRelationArgument",
                                                     "Duplicate @relation argument `name`.", "n"})),
      other_file("a name given both ways",
                 user_and_post("  posts Post[] @relation(\"A\")\n",
                               "@relation(name: \"A\", \"B\", " + keys + ")"),
                 {{"korvel.invalidRelationName", name_message, "relation"}}),
      other_file("two positional names",
                 user_and_post("  posts Post[] @relation(\"A\")\n", "@relation(\"A\", \"B\")"),
                 {{"korvel.invalidRelationName", name_message, "relation"},
                  {"korvel.missingRelationKeys",
                   "One-to-many relation `User.posts` <-> `Post.author` requires "
                   "fields/references on the singular FK-owning side `Post.author`",
                   "field"}}),
      // Written positionally the name has no argument of its own and the field stands in.
      other_file("empty names",
                 user_and_post("  «posts:posts Post[] @relation(\"\")»\n",
                               "@relation(«name:name»: \"\", " + keys + ")"),
                 {{"korvel.invalidRelationName", "A relation name cannot be empty.", "posts"},
                  {"korvel.invalidRelationName", "A relation name cannot be empty.", "name"}}),
  };
  for (const DiagnosticsCase& c : cases) expect_diagnostics(c);
}

TEST(DeclarationChecks, RelationKeys) {
  // Empty lists are reported once, for fields only, with no references or arity report. A quoted
  // name in either list counts as no identifier. With x and id each repeated, the duplicate is
  // reported once per list, x is unknown at both positions, and id exists, so references draw no
  // unknown report. The long lists both hold 18 entries, so no arity report joins the two
  // duplicates.
  const DiagnosticsCase cases[] = {
      other_file("fields without references", author("fields: [authorId]"),
                 {{"korvel.incompleteRelationKeys",
                   "`fields` and `references` must be declared together.", "relation"}}),
      other_file("empty key lists", author("«f:fields»: [], references: []"),
                 {{"korvel.invalidRelationFields",
                   "`fields` must be a non-empty array of field identifiers.", "f"}}),
      other_file("a quoted local key", author("«f:fields»: [\"authorId\"], references: [id]"),
                 {{"korvel.invalidRelationFields",
                   "`fields` must be a non-empty array of field identifiers.", "f"}}),
      other_file("a quoted referenced key", author("fields: [authorId], «r:references»: [\"id\"]"),
                 {{"korvel.invalidRelationReferences",
                   "`references` must be a non-empty array of field identifiers.", "r"}}),
      other_file(
          "lists of different lengths", author("fields: [authorId, id], references: [id]"),
          {{"korvel.relationArity",
            "`fields` and `references` must contain the same number of fields.", "relation"}}),
      // The repeated name is reported once, and both positions are still checked.
      other_file(
          "a repeated unknown local key", author("fields: [«x:x», x], references: [«id:id», id]"),
          {{"korvel.duplicateRelationField", "Field `x` occurs more than once in `fields`.", "x"},
           {"korvel.duplicateRelationReference",
            "Field `id` occurs more than once in `references`.", "id"},
           {"korvel.unknownRelationField", "Field `Post.x` does not exist.", "x"},
           {"korvel.unknownRelationField", "Field `Post.x` does not exist.", "x"}}),
      other_file("a repeat in long key lists",
                 author("fields: [«a:authorId»" + repeat(", authorId", 17) +
                        "], references: [«id:id»" + repeat(", id", 17) + "]"),
                 {{"korvel.duplicateRelationField",
                   "Field `authorId` occurs more than once in `fields`.", "a"},
                  {"korvel.duplicateRelationReference",
                   "Field `id` occurs more than once in `references`.", "id"}}),
      other_file("an unknown referenced key", author("fields: [authorId], references: [«r:uid»]"),
                 {{"korvel.unknownReferenceField", "Field `User.uid` does not exist.", "r"}}),
      other_file("relation fields as keys", author("fields: [«a:author»], references: [«p:posts»]"),
                 {{"korvel.invalidRelationKey",
                   "Relation key `Post.author` must be a scalar or enum field.", "a"},
                  {"korvel.invalidReferenceKey",
                   "Referenced key `User.posts` must be a scalar or enum field.", "p"},
                  {"korvel.relationTypeMismatch",
                   "Relation fields have incompatible types: `Post.author` is `User` but "
                   "`User.posts` is `Post`.",
                   "a"},
                  // The pair checks see the keys too.
                  {"korvel.referenceMustBeUnique",
                   "Relation `Post.author` references `User.[posts]`, which must declare @id or "
                   "@unique, or match @@ids([...]) or @@uniques([...]).",
                   "p"}}),
      other_file("keys of different types",
                 author("fields: [«a:authorId»], references: [«e:email»]"),
                 {{"korvel.relationTypeMismatch",
                   "Relation fields have incompatible types: `Post.authorId` is `Integer` but "
                   "`User.email` is `String`.",
                   "a"},
                  {"korvel.referenceMustBeUnique",
                   "Relation `Post.author` references `User.[email]`, which must declare @id or "
                   "@unique, or match @@ids([...]) or @@uniques([...]).",
                   "e"}}),
  };
  // In the relation-fields-as-keys case both keys are relation fields, their types User and Post
  // differ, and posts carries no @id or @unique, so four reports come from one attribute.
  for (const DiagnosticsCase& c : cases) expect_diagnostics(c);
}

TEST(DeclarationChecks, ReferentialActions) {
  const std::string keys = "fields: [authorId], references: [id]";
  // Joined after a backtick and the argument's name, this suffix gives for onUpdate: `onUpdate`
  // must be Cascade, Restrict, NoAction, SetNull, or SetDefault.
  const std::string one_of = "` must be Cascade, Restrict, NoAction, SetNull, or SetDefault.";
  // Cascade() draws two reports on onDelete, one for not being a listed action and one for not
  // being an identifier, while the bare Foo draws only the first. A quoted "Cascade" passes just
  // as a bare NoAction does.
  const DiagnosticsCase cases[] = {
      other_file("a call, then a bare word that is no action",
                 author(keys + ", «d:onDelete»: Cascade(), «u:onUpdate»: Foo"),
                 {{"korvel.invalidReferentialAction", "`onDelete" + one_of, "d"},
                  {"korvel.invalidReferentialAction",
                   "`onDelete` must be a referential-action identifier.", "d"},
                  {"korvel.invalidReferentialAction", "`onUpdate" + one_of, "u"}}),
      other_file("quoted and bare actions",
                 author(keys + ", onDelete: \"Cascade\", onUpdate: NoAction"), {}),
      // Without keys the actions are left to the pair checks.
      other_file("no keys", author("onDelete: Foo"),
                 {{"korvel.missingRelationKeys",
                   "One-to-many relation `User.posts` <-> `Post.author` requires "
                   "fields/references on the singular FK-owning side `Post.author`",
                   "field"}}),
  };
  for (const DiagnosticsCase& c : cases) expect_diagnostics(c);
}

// The checks pair the tree's models and fields with the index's by walking both lists in step,
// which holds while the two come from one text; where the lists part, each is found by name.
// A tree and an index of different texts show that second way.
TEST(DeclarationChecks, IndexListingTheModelsOtherwise) {
  // The tree text is parsed into the schema, and the index text, with its markers removed, is
  // built into the index; expected ranges name markers of the index text, because the reported
  // ranges come from the index.
  struct Case {
    const char* name;
    const char* tree;
    const char* index;  // with range markers
    std::vector<testing::Expected> expected;
  };
  // In the first case First comes before Second in the tree but after it in the index, so each
  // model is found by name. The repeated name is reported at the index's first name, which there
  // comes before id, and the missing key is reported over index First's body. In the second case,
  // index model Extra makes the lists part at B.
  const Case cases[] = {
      {"models and fields in another order",
       "model First {\n  id Integer\n}\n"
       "model Second {\n  id Integer @id\n  name String\n  name String\n}\n",
       "model Second {«second:\n  «name:name» String\n  id Integer @id\n  name String\n»}\n"
       "model First {«first:\n  id Integer\n»}\n",
       {{"korvel.missingPrimaryKey",
         "Model `First` must declare exactly one primary key using @id or @@ids([...])", "first"},
        {"korvel.duplicateField", "Field `Second.name` is declared more than once.", "name"}}},
      // The lists part at the second model; both models named B stand on the first index B.
      {"an index model between, then two models of one name",
       "model A {\n  id Integer @id\n}\nmodel B {\n  x Integer\n}\nmodel B {\n  y Integer\n}\n",
       "model A {\n  id Integer @id\n}\nmodel Extra {}\nmodel B {«b:\n  x Integer\n»}\n"
       "model «b2:B» {\n  y Integer\n}\n",
       {{"korvel.duplicateType", "Type `B` is declared more than once.", "b2"},
        {"korvel.missingPrimaryKey",
         "Model `B` must declare exactly one primary key using @id or @@ids([...])", "b"},
        {"korvel.missingPrimaryKey",
         "Model `B` must declare exactly one primary key using @id or @@ids([...])", "b"}}},
      // The enums are paired the same way.
      {"enums in another order",
       "enum A {}\nenum B {\n  x\n  x\n}\n",
       "enum B {\n  x\n  «x2:x»\n}\nenum A {«a:»}\n",
       {{"korvel.emptyEnum", "Enum `A` must contain at least one value.", "a"},
        {"korvel.duplicateEnumValue", "Enum value `x` is declared more than once.", "x2"}}},
      // Both enums named B stand on the first index B, whose values are none.
      {"an index enum between, then two enums of one name",
       "enum A {\n  a\n}\nenum B {}\nenum B {\n  b\n}\n",
       "enum A {\n  a\n}\nenum Extra {\n  e\n}\nenum B {«b:»}\nenum «b2:B» {\n  b\n}\n",
       {{"korvel.duplicateType", "Type `B` is declared more than once.", "b2"},
        {"korvel.emptyEnum", "Enum `B` must contain at least one value.", "b"}}},
      // The index field of the first name is found by name once the fields part.
      {"fields parting after the first",
       "model A {\n  id Integer @id\n  b Bogus\n  c Other\n}\n",
       "model A {\n  id Integer @id\n  c «c:Other»\n  b «b:Bogus»\n}\n",
       {{"korvel.unknownType", "Unknown type `Bogus`.", "b"},
        {"korvel.unknownType", "Unknown type `Other`.", "c"}}},
      // A field with no index field of its name gets no diagnostic at all.
      {"a field the index does not list",
       "model A {\n  id Integer @id\n  b Bogus\n  b Integer\n  c Other\n}\n",
       "model A {\n  id Integer @id\n  c «c:Other»\n}\n",
       {{"korvel.unknownType", "Unknown type `Other`.", "c"}}},
  };
  // In the last case the tree's two b fields have no index field, so neither the repeat nor Bogus
  // is reported; only c, found by name, gets its unknown-type report.
  for (const Case& c : cases) {
    // Markers are stripped first; the stripped text is both built into the index and passed to the
    // checks, so offsets agree with the marked ranges.
    const testing::MarkedDocument index_text = testing::parse_markers(c.index);
    const DocumentIndex index = build_document_index(index_text.text);
    // A tree that fails to parse stops the test, since the checks need it.
    const Result<Schema> tree = parse_schema_text(c.tree);
    ASSERT_TRUE(tree) << c.name;
    // This overload takes the parsed tree beside the index, so the two can come from different
    // texts; the false flag is the one every other case in the file passes.
    EXPECT_EQ(compute_document_diagnostics(index_text.text, index, tree, false),
              testing::expected_diagnostics(index_text, c.expected))
        << c.name;
  }
}

}  // namespace
}  // namespace korvel
