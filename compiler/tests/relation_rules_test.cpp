// @relation arguments and the pairing of relation fields, through the single-file compile.
#include <gtest/gtest.h>

#include <string>

#include "../src/checker/rules.hpp"
#include "checker_fixture.hpp"
#include "korvel/parser.hpp"

namespace korvel {
namespace {

using testing::compile_outcome;
using testing::CompileCase;

// Model User (key on line 2, `user_lines` from line 3) followed by model Post (key on the line
// after its header, then `post_lines`). With one line each, User's line stands on 3:3, Post
// opens on line 5 and its line stands on 7:3.
std::string user_and_post(const std::string& user_lines, const std::string& post_lines) {
  // The post_lines text is spliced right after Post's key, following a two-space indent. A second
  // line inside user_lines or post_lines must bring its own "\n  " to keep its field on column 3.
  // Each extra line in user_lines also pushes every Post line down by one.
  return "model User {\n  id Integer @id\n  " + user_lines +
         "\n}\nmodel Post {\n  id Integer @id\n  " + post_lines + "\n}\n";
}

// One-to-many with `arguments` on the owning side Post.author, whose @relation is at 8:16.
std::string author_relation(const std::string& arguments) {
  return user_and_post("posts Post[]",
                       "authorId Integer\n  author User? @relation(" + arguments + ")");
}

// A singular relation must be optional whether or not it carries @relation, and the error points
// at the field. In the second row, User.post is required while Post.user is optional, so only
// User.post is reported. @relation on a field whose type is a scalar or an enum is rejected. The
// enum declaration in the last row shifts User down one line, putting role on 4:3.
TEST(RelationAttributes, PlacementOfRelation) {
  const CompileCase cases[] = {
      {"a required singular relation",
       user_and_post(
           "posts Post[]",
           "authorId Integer\n  author User @relation(fields: [authorId], references: [id])"),
       "Singular relation `Post.author` must be optional; use `User?` because relation fields are "
       "unloaded by default\n --> schema.korvel:8:3"},
      {"a required singular relation without @relation",
       user_and_post("post Post", "userId Integer @unique\n  user User?"),
       "Singular relation `User.post` must be optional; use `Post?` because relation fields are "
       "unloaded by default\n --> schema.korvel:3:3"},
      {"@relation on a scalar", user_and_post("name String @relation(\"n\")", "title String"),
       "Field `User.name` uses @relation, but `String` is not a model\n --> schema.korvel:3:3"},
      {"@relation on an enum",
       "enum Role { Admin }\n" + user_and_post("role Role @relation(name: \"r\")", "title String"),
       "Field `User.role` uses @relation, but `Role` is not a model\n --> schema.korvel:4:3"},
  };
  // Each row compiles independently; a failure prints the row name.
  for (const CompileCase& c : cases) EXPECT_EQ(compile_outcome(c.text), c.expected) << c.name;
}

TEST(RelationAttributes, Arguments) {
  // This is the minimal valid key pair, Post.authorId referencing User.id, and most rows append to
  // it.
  const std::string keys = "fields: [authorId], references: [id]";
  // Errors of the argument list stand at the @relation, those of one argument's value at the
  // field.
  const std::string at_relation = "\n --> schema.korvel:8:16";
  // Both locations follow from author_relation: the field starts at 8:3 and its @relation at 8:16.
  const std::string at_field = "\n --> schema.korvel:8:3";
  // The "every argument" row shows that a name given as a bare word on one side matches the same
  // name given as a string on the other. A map and an action may each be a bare word or a string.
  // Its key is Integer? because SetNull is present. Action names are case-sensitive, so "cascade"
  // is rejected. Errors in the shape of the list itself (unknown, duplicate, doubled name,
  // unpaired or unequal key lists, bad action word) point at @relation; errors in one value point
  // at the field.
  const CompileCase cases[] = {
      {"keys only", author_relation(keys), "ok"},
      {"every argument",
       user_and_post("posts Post[] @relation(\"Wrote\")",
                     "authorId Integer?\n  author User? @relation(name: Wrote, " + keys +
                         ", map: \"fk_author\", onDelete: SetNull, onUpdate: \"NoAction\")"),
       "ok"},
      {"a bare-word constraint map", author_relation(keys + ", map: fk_author"), "ok"},

      {"unknown argument", author_relation(keys + ", onDelet: Cascade"),
       "Unknown @relation argument `onDelet` on `Post.author`" + at_relation},
      {"duplicate argument",
       author_relation("fields: [authorId], fields: [authorId], references: [id]"),
       "Duplicate @relation argument `fields` on `Post.author`" + at_relation},
      {"two positional names", author_relation("\"a\", \"b\""),
       "Relation `Post.author` accepts at most one positional name" + at_relation},
      {"a positional array", author_relation("[a]"),
       "relation name on `Post.author` must be a string or identifier" + at_field},
      {"a blank positional name", author_relation("\" \""),
       "relation name on `Post.author` cannot be empty" + at_field},
      {"an empty name", author_relation("name: \"\""),
       "relation name on `Post.author` cannot be empty" + at_field},
      {"a call as the name", author_relation("name: wrote()"),
       "relation name on `Post.author` must be a string or identifier" + at_field},
      {"a name given twice over", author_relation("\"a\", name: \"a\""),
       "Relation `Post.author` declares its name both positionally and with `name:`" + at_relation},
      {"fields as a bare word", author_relation("fields: authorId, references: [id]"),
       "@relation(fields: ...) on `Post.author` must be a non-empty array of field identifiers" +
           at_field},
      {"empty fields", author_relation("fields: [], references: [id]"),
       "@relation(fields: ...) on `Post.author` cannot be empty" + at_field},
      {"a string among the fields", author_relation("fields: [\"authorId\"], references: [id]"),
       "@relation(fields: ...) on `Post.author` only accepts field identifiers" + at_field},
      {"a repeated field", author_relation("fields: [authorId, authorId], references: [id, id]"),
       "@relation(fields: ...) on `Post.author` contains duplicate field `authorId`" + at_field},
      {"empty references", author_relation("fields: [authorId], references: []"),
       "@relation(references: ...) on `Post.author` cannot be empty" + at_field},
      {"fields without references", author_relation("fields: [authorId]"),
       "Relation `Post.author` must declare `fields` and `references` together" + at_relation},
      {"references without fields", author_relation("references: [id]"),
       "Relation `Post.author` must declare `fields` and `references` together" + at_relation},
      {"lists of different lengths", author_relation("fields: [authorId], references: [id, x]"),
       "Relation `Post.author` must have the same number of fields and references" + at_relation},
      {"an empty constraint map", author_relation(keys + ", map: \"\""),
       "constraint map on `Post.author` cannot be empty" + at_field},
      {"a constraint map array", author_relation(keys + ", map: [fk]"),
       "constraint map on `Post.author` must be a string or identifier" + at_field},
      {"an action in lower case", author_relation(keys + ", onDelete: cascade"),
       "onDelete on `Post.author` must be one of: Cascade, Restrict, NoAction, SetNull, "
       "SetDefault" +
           at_relation},
      {"a blank action", author_relation(keys + ", onUpdate: \" \""),
       "onUpdate on `Post.author` cannot be empty" + at_field},

      // The arguments are read in order, then name, keys, map and actions in turn.
      {"an unknown argument before a later duplicate",
       author_relation("foo: 1, name: \"a\", name: \"b\""),
       "Unknown @relation argument `foo` on `Post.author`" + at_relation},
      {"a positional value is checked where it stands", author_relation("\" \", foo: 1"),
       "relation name on `Post.author` cannot be empty" + at_field},
      {"the argument list before the name", author_relation("name: \"\", \"a\", \"b\""),
       "Relation `Post.author` accepts at most one positional name" + at_relation},
      {"the keys before the map", author_relation("map: \"\", fields: [], references: [id]"),
       "@relation(fields: ...) on `Post.author` cannot be empty" + at_field},
      {"the map before the actions", author_relation("onDelete: cascade, map: \"\""),
       "constraint map on `Post.author` cannot be empty" + at_field},
      {"onDelete before onUpdate", author_relation("onUpdate: Nope, onDelete: \"\""),
       "onDelete on `Post.author` cannot be empty" + at_field},
  };
  // Each row compiles independently; a failure prints the row name.
  for (const CompileCase& c : cases) EXPECT_EQ(compile_outcome(c.text), c.expected) << c.name;
}

// The field rules reject a repeated @relation before the relation rules run, so this rule is
// checked on the phase alone.
TEST(RelationAttributes, RepeatedRelationOnTheRelationPhase) {
  // The argument text closes the first @relation's parentheses and opens a second @relation("x"),
  // and author_relation supplies the final ")". The result is that Post.author carries two
  // @relation attributes.
  Result<Schema> parsed =
      parse_schema_text(author_relation("fields: [authorId], references: [id]) @relation(\"x\""));
  // Parsing must succeed here, so that the duplicate reaches the checker rather than failing as a
  // syntax error.
  ASSERT_TRUE(parsed.ok());
  // The relation phase is run directly on the parsed items, without the earlier field rules that
  // would reject the repeated attribute first in a full compile.
  const checker::SchemaItems items(parsed->items);
  Status status = checker::check_relation_attributes(items);
  ASSERT_FALSE(status.ok());
  // format_schema_error renders the same message-plus-location form that compile_outcome returns.
  // The location is the field at 8:3, not either @relation.
  EXPECT_EQ(format_schema_error(status.error()),
            "Relation field `Post.author` declares @relation more than once\n"
            " --> schema.korvel:8:3");
}

// Each relation field needs exactly one field on the target model pointing back with an equal
// relation name, and an unnamed field matches only an unnamed one. Names compare equal across the
// string and bare-word forms (Edited against "Edited"). The error adds "using @relation(name:
// ...)" only for a named field. Two unnamed candidates are ambiguous, and a self relation needs
// the same non-empty name on both sides. A field is never its own opposite. The last row has both
// a missing opposite and a bad action, and only the action error is reported.
TEST(RelationPairs, FindingTheOpposite) {
  const CompileCase cases[] = {
      {"named pairs between the same models",
       "model User {\n  id Integer @id\n  posts Post[] @relation(\"Wrote\")\n"
       "  edits Post[] @relation(name: Edited)\n}\n"
       "model Post {\n  id Integer @id\n  authorId Integer\n  editorId Integer\n"
       "  author User? @relation(\"Wrote\", fields: [authorId], references: [id])\n"
       "  editor User? @relation(name: \"Edited\", fields: [editorId], references: [id])\n}\n",
       "ok"},
      {"a named self relation",
       "model Node {\n  id Integer @id\n  parentId Integer?\n"
       "  parent Node? @relation(\"Tree\", fields: [parentId], references: [id])\n"
       "  children Node[] @relation(\"Tree\")\n}\n",
       "ok"},

      {"a relation declared on one side only",
       user_and_post(
           "name String",
           "authorId Integer\n  author User? @relation(fields: [authorId], references: [id])"),
       "Relation field `Post.author` targets model `User`, but `User` has no compatible opposite "
       "relation field pointing back to `Post`\n --> schema.korvel:8:3"},
      {"relation names must match",
       user_and_post(
           "posts Post[] @relation(name: \"Wrote\")",
           "authorId Integer\n  author User? @relation(fields: [authorId], references: [id])"),
       "Relation field `User.posts` targets model `Post` using @relation(name: \"Wrote\"), but "
       "`Post` has no compatible opposite relation field pointing back to `User`\n"
       " --> schema.korvel:3:3"},
      {"an unnamed field does not match a named one",
       user_and_post("posts Post[]",
                     "authorId Integer\n  author User? @relation(\"Wrote\", fields: "
                     "[authorId], references: [id])"),
       "Relation field `User.posts` targets model `Post`, but `Post` has no compatible opposite "
       "relation field pointing back to `User`\n --> schema.korvel:3:3"},
      {"two unnamed relations between the same models",
       "model User {\n  id Integer @id\n  posts Post[]\n  edits Post[]\n}\n"
       "model Post {\n  id Integer @id\n  authorId Integer\n  editorId Integer\n"
       "  author User? @relation(fields: [authorId], references: [id])\n"
       "  editor User? @relation(fields: [editorId], references: [id])\n}\n",
       "Ambiguous relation field `User.posts`: model `Post` has multiple possible opposite fields "
       "pointing back to `User`; add matching @relation(name: \"...\") attributes to both sides\n"
       " --> schema.korvel:3:3"},
      {"an unnamed self relation",
       "model Node {\n  id Integer @id\n  parentId Integer?\n"
       "  parent Node? @relation(fields: [parentId], references: [id])\n  children Node[]\n}\n",
       "Self relation `Node.parent` must declare the same non-empty @relation(name: \"...\") on "
       "both sides\n --> schema.korvel:4:3"},
      {"a field never pairs with itself", "model Node {\n  id Integer @id\n  next Node?\n}\n",
       "Relation field `Node.next` targets model `Node`, but `Node` has no compatible opposite "
       "relation field pointing back to `Node`\n --> schema.korvel:3:3"},
      {"a named field never pairs with itself",
       "model Node {\n  id Integer @id\n  next Node[] @relation(\"Chain\")\n}\n",
       "Relation field `Node.next` targets model `Node` using @relation(name: \"Chain\"), but "
       "`Node` has no compatible opposite relation field pointing back to `Node`\n"
       " --> schema.korvel:3:3"},
      {"argument errors anywhere come before pairing errors",
       user_and_post("name String", "authorId Integer\n  author User? @relation(onDelete: Drop)"),
       "onDelete on `Post.author` must be one of: Cascade, Restrict, NoAction, SetNull, "
       "SetDefault\n --> schema.korvel:8:16"},
  };
  // Each row compiles independently; a failure prints the row name.
  for (const CompileCase& c : cases) EXPECT_EQ(compile_outcome(c.text), c.expected) << c.name;
}

// Two unkeyed list fields form an implicit join. Keys on either list are reported at Post.tags,
// 3:3, even when they sit on Tag. A map or an action on a list is reported at the list that
// carries it. Both models need a single scalar @id: a composite @@ids on the target is reported at
// Tag's header, and the source is checked first.
TEST(RelationPairs, ManyToMany) {
  // Post on lines 1 to 4 (its list on line 3), then Tag from line 5 (its list on line 7).
  auto posts_and_tags = [](const std::string& post_list, const std::string& tag_model) {
    return "model Post {\n  id Integer @id\n  " + post_list + "\n}\n" + tag_model;
  };
  const std::string tag = "model Tag {\n  id Integer @id\n  posts Post[]\n}\n";
  const CompileCase cases[] = {
      {"two unmapped lists", posts_and_tags("tags Tag[]", tag), "ok"},
      {"a named self relation",
       "model User {\n  id Integer @id\n  follows User[] @relation(\"F\")\n"
       "  followers User[] @relation(\"F\")\n}\n",
       "ok"},
      {"keys on a list",
       posts_and_tags("tags Tag[] @relation(fields: [id], references: [id])", tag),
       "Many-to-many relation `Post.tags` <-> `Tag.posts` cannot declare fields/references; "
       "implicit join relations require two unmapped list fields\n --> schema.korvel:3:3"},
      {"keys on the opposite list",
       posts_and_tags("tags Tag[]",
                      "model Tag {\n  id Integer @id\n  posts Post[] @relation(fields: [id], "
                      "references: [id])\n}\n"),
       "Many-to-many relation `Post.tags` <-> `Tag.posts` cannot declare fields/references; "
       "implicit join relations require two unmapped list fields\n --> schema.korvel:3:3"},
      // Post.next cannot pair: the errors below come from visiting Post.tags, for both sides.
      {"a map on a list", posts_and_tags("tags Tag[] @relation(map: \"x\")\n  next Post?", tag),
       "Relation `Post.tags` does not own a foreign key, so map/onDelete/onUpdate must be "
       "declared on the singular side with fields/references\n --> schema.korvel:3:3"},
      {"an action on the opposite list stands there",
       posts_and_tags(
           "tags Tag[]\n  next Post?",
           "model Tag {\n  id Integer @id\n  posts Post[] @relation(onDelete: Cascade)\n}\n"),
       "Relation `Tag.posts` does not own a foreign key, so map/onDelete/onUpdate must be "
       "declared on the singular side with fields/references\n --> schema.korvel:8:3"},
      {"the target without a single @id",
       posts_and_tags("tags Tag[]\n  next Post?",
                      "model Tag {\n  id Integer\n  name String\n  posts Post[]\n  @@ids([id, "
                      "name])\n}\n"),
       "Implicit many-to-many relations require model `Tag` to have exactly one scalar @id field\n"
       " --> schema.korvel:6:1"},
      {"the source is checked before the target",
       "model Post {\n  a Integer\n  b Integer\n  tags Tag[]\n  @@ids([a, b])\n}\n"
       "model Tag {\n  x Integer\n  y Integer\n  posts Post[]\n  @@ids([x, y])\n}\n",
       "Implicit many-to-many relations require model `Post` to have exactly one scalar @id field\n"
       " --> schema.korvel:1:1"},
  };
  // Each row compiles independently; a failure prints the row name.
  for (const CompileCase& c : cases) EXPECT_EQ(compile_outcome(c.text), c.expected) << c.name;
}

// The singular side owns the key, and the list may repeat it only mirrored (fields: [id],
// references: [authorId]). Key types compare by type name, so Integer? and Integer match in either
// direction. SetNull needs every local key field to be optional, and SetDefault needs @default on
// each one. Key errors come before action errors. A unique local key or a unique relation field
// makes the pair one-to-one, so the list opposite is rejected.
TEST(RelationPairs, OneToMany) {
  // The owning side Post.author stands on 8:3, the list User.posts on 3:3.
  auto owner = [](const std::string& key_field, const std::string& arguments) {
    return user_and_post("posts Post[]",
                         key_field + "\n  author User? @relation(" + arguments + ")");
  };
  // This is the valid key pair that most rows reuse or extend with actions.
  const std::string keys = "fields: [authorId], references: [id]";
  const CompileCase cases[] = {
      {"keys on the singular side", owner("authorId Integer", keys), "ok"},
      {"the list mirrors the keys",
       user_and_post("posts Post[] @relation(fields: [id], references: [authorId])",
                     "authorId Integer\n  author User? @relation(" + keys + ")"),
       "ok"},
      {"SetNull on an optional key", owner("authorId Integer?", keys + ", onDelete: SetNull"),
       "ok"},
      {"SetDefault on a key with a default",
       owner("authorId Integer @default(0)", keys + ", onUpdate: SetDefault"), "ok"},
      {"an optional key referencing a required field", owner("authorId Integer?", keys), "ok"},
      {"key types are compared by name",
       "model User {\n  id Integer @id\n  code Integer? @unique\n  posts Post[]\n}\n"
       "model Post {\n  id Integer @id\n  userCode Integer\n"
       "  author User? @relation(fields: [userCode], references: [code])\n}\n",
       "ok"},

      {"no keys on the singular side",
       user_and_post("posts Post[]", "authorId Integer\n  author User?"),
       "One-to-many relation `User.posts` <-> `Post.author` requires fields/references on the "
       "singular FK-owning side `Post.author`\n --> schema.korvel:8:3"},
      {"a missing local field", owner("authorId Integer", "fields: [writerId], references: [id]"),
       "Relation `Post.author` refers to missing local field `Post.writerId`\n"
       " --> schema.korvel:8:3"},
      {"a missing target field", owner("authorId Integer", "fields: [authorId], references: [uid]"),
       "Relation `Post.author` refers to missing target field `User.uid`\n --> schema.korvel:8:3"},
      {"a relation as the local key",
       owner("authorId Integer", "fields: [author], references: [id]"),
       "Relation key `Post.author` must be a scalar or enum field, not a relation/list field\n"
       " --> schema.korvel:8:3"},
      {"a relation list as the referenced key stands at that field",
       owner("authorId Integer", "fields: [authorId], references: [posts]"),
       "Referenced key `User.posts` must be a scalar or enum field, not a relation/list field\n"
       " --> schema.korvel:3:3"},
      {"incompatible key types", owner("authorId String", keys),
       "Relation `Post.author` has incompatible key types: `Post.authorId` is `String`, but "
       "`User.id` is `Integer`\n --> schema.korvel:8:3"},
      {"a referenced key that is not unique",
       "model User {\n  id Integer @id\n  email String\n  posts Post[]\n}\n"
       "model Post {\n  id Integer @id\n  authorEmail String\n"
       "  author User? @relation(fields: [authorEmail], references: [email])\n}\n",
       "Relation `Post.author` references `User.[email]`, which must declare @id or @unique, or "
       "match @@ids([...]) or @@uniques([...])\n --> schema.korvel:9:3"},
      {"SetNull on a required key", owner("authorId Integer", keys + ", onDelete: SetNull"),
       "onDelete: SetNull on relation `Post.author` requires every local foreign-key field to be "
       "optional\n --> schema.korvel:8:3"},
      {"SetDefault on a key without a default",
       owner("authorId Integer", keys + ", onDelete: Cascade, onUpdate: SetDefault"),
       "onUpdate: SetDefault on `Post.author` requires every local foreign-key field to define "
       "@default(...)\n --> schema.korvel:8:3"},
      {"the keys are checked before the actions",
       owner("authorId String", keys + ", onDelete: SetNull"),
       "Relation `Post.author` has incompatible key types: `Post.authorId` is `String`, but "
       "`User.id` is `Integer`\n --> schema.korvel:8:3"},
      {"a unique key field on the singular side", owner("authorId Integer @unique", keys),
       "Relation `Post.author` is unique, so its opposite `User.posts` must be singular instead "
       "of a list\n --> schema.korvel:8:3"},
      {"@unique on the singular relation field",
       user_and_post("posts Post[]",
                     "authorId Integer\n  author User? @unique @relation(" + keys + ")"),
       "Relation `Post.author` is unique, so its opposite `User.posts` must be singular instead "
       "of a list\n --> schema.korvel:8:3"},
      {"an action on the list",
       user_and_post("posts Post[] @relation(onDelete: Cascade)",
                     "authorId Integer\n  author User? @relation(" + keys + ")"),
       "Relation `User.posts` does not own a foreign key, so map/onDelete/onUpdate must be "
       "declared on the singular side with fields/references\n --> schema.korvel:3:3"},
      {"the list repeats the keys unmirrored",
       user_and_post("posts Post[] @relation(" + keys + ")",
                     "authorId Integer\n  author User? @relation(" + keys + ")"),
       "List relation `User.posts` must mirror the owning side: expected fields: [id], "
       "references: [authorId]\n --> schema.korvel:3:3"},
  };
  // Each row compiles independently; a failure prints the row name.
  for (const CompileCase& c : cases) EXPECT_EQ(compile_outcome(c.text), c.expected) << c.name;
}

// A referenced tuple must match a @@uniques in the same order, or each of its fields must be
// unique on its own, like [id, x] here. Referencing [y, x] against @@uniques([x, y]) fails at
// 12:3.
TEST(RelationPairs, CompositeKeys) {
  // User lists x and y as a unique pair; Post.author (line 12) keys on its a and b.
  auto schema = [](const std::string& post_fields, const std::string& arguments) {
    return "model User {\n  id Integer @id\n  x Integer\n  y Integer\n  posts Post[]\n"
           "  @@uniques([x, y])\n}\n"
           "model Post {\n  id Integer @id\n  " +
           post_fields + "\n  author User? @relation(" + arguments + ")\n}\n";
  };
  // The last row shows that a local @@uniques over the complete key tuple makes the relation
  // unique, so the list opposite is rejected.
  const CompileCase cases[] = {
      {"keys matching a @@uniques",
       schema("a Integer\n  b Integer", "fields: [a, b], references: [x, y]"), "ok"},
      {"individually unique referenced fields",
       "model User {\n  id Integer @id\n  x Integer @unique\n  posts Post[]\n}\n"
       "model Post {\n  id Integer @id\n  a Integer\n  b Integer\n"
       "  author User? @relation(fields: [a, b], references: [id, x])\n}\n",
       "ok"},
      {"keys in another order than the @@uniques",
       schema("a Integer\n  b Integer", "fields: [b, a], references: [y, x]"),
       "Relation `Post.author` references `User.[y, x]`, which must declare @id or @unique, or "
       "match @@ids([...]) or @@uniques([...])\n --> schema.korvel:12:3"},
      {"a unique local tuple makes the pair one-to-one",
       schema("a Integer\n  b Integer\n  @@uniques([a, b])", "fields: [a, b], references: [x, y]"),
       "Relation `Post.author` is unique, so its opposite `User.posts` must be singular instead "
       "of a list\n --> schema.korvel:13:3"},
  };
  // Each row compiles independently; a failure prints the row name.
  for (const CompileCase& c : cases) EXPECT_EQ(compile_outcome(c.text), c.expected) << c.name;
}

// Exactly one side carries fields/references, and uniqueness comes from @unique on either the key
// field or the relation field. Actions belong only on the owner. Missing keys are reported at
// User.profile. Keys on both sides are reported at 4:3, because profileId pushes profile down one
// line. The owner's key-type error is reported before the inverse side's map error.
TEST(RelationPairs, OneToOne) {
  // User.profile stands on 3:3, the key field of Profile on 7:3 and Profile.user on 8:3.
  auto pair = [](const std::string& user_side, const std::string& key_field,
                 const std::string& profile_side) {
    return "model User {\n  id Integer @id\n  " + user_side +
           "\n}\nmodel Profile {\n"
           "  id Integer @id\n  " +
           key_field + "\n  " + profile_side + "\n}\n";
  };
  // This owner line keys Profile.userId to User.id; the rows vary only the uniqueness of userId
  // around it.
  const std::string owner = "user User? @relation(fields: [userId], references: [id])";
  // The "owner may carry actions" row makes userId optional because it uses SetNull.
  const CompileCase cases[] = {
      {"a unique key field", pair("profile Profile?", "userId Integer @unique", owner), "ok"},
      {"@unique on the relation field",
       pair("profile Profile?", "userId Integer",
            "user User? @unique @relation(fields: [userId], references: [id])"),
       "ok"},
      {"the owner may carry actions",
       pair("profile Profile?", "userId Integer? @unique",
            "user User? @relation(fields: [userId], references: [id], onDelete: SetNull)"),
       "ok"},

      {"no side owns the key", pair("profile Profile?", "userId Integer @unique", "user User?"),
       "One-to-one relation `User.profile` <-> `Profile.user` requires fields/references on "
       "exactly one FK-owning side\n --> schema.korvel:3:3"},
      {"both sides own a key",
       pair("profileId Integer @unique\n  profile Profile? @relation(fields: [profileId], "
            "references: [id])",
            "userId Integer @unique", owner),
       "One-to-one relation `User.profile` <-> `Profile.user` declares fields/references on both "
       "sides; only one side may own the foreign key\n --> schema.korvel:4:3"},
      {"a key field that is not unique stands at the owner",
       pair("profile Profile?", "userId Integer", owner),
       "One-to-one relation `Profile.user` requires @unique on the relation field or its local "
       "foreign-key field\n --> schema.korvel:8:3"},
      {"an action on the inverse side",
       pair("profile Profile? @relation(onDelete: Cascade)", "userId Integer @unique", owner),
       "Relation `User.profile` does not own a foreign key, so map/onDelete/onUpdate must be "
       "declared on the singular side with fields/references\n --> schema.korvel:3:3"},
      {"the owner's keys come before the inverse side",
       pair("profile Profile? @relation(map: \"x\")", "userId String @unique", owner),
       "Relation `Profile.user` has incompatible key types: `Profile.userId` is `String`, but "
       "`User.id` is `Integer`\n --> schema.korvel:8:3"},
  };
  // Each row compiles independently; a failure prints the row name.
  for (const CompileCase& c : cases) EXPECT_EQ(compile_outcome(c.text), c.expected) << c.name;
}

// When the key spans several fields, uniqueness must come from a @@uniques over the whole local
// tuple. @unique on the relation field is rejected with its own message. A missing @@uniques gives
// the general one-to-one message.
TEST(RelationPairs, CompositeOneToOne) {
  // Profile.user stands on 12:3 and keys on a and b towards User's unique pair x, y.
  auto schema = [](const std::string& profile_lines) {
    return "model User {\n  id Integer @id\n  x Integer\n  y Integer\n  profile Profile?\n"
           "  @@uniques([x, y])\n}\nmodel Profile {\n  id Integer @id\n  a Integer\n  b Integer\n "
           " " +
           profile_lines + "\n}\n";
  };
  const CompileCase cases[] = {
      {"a unique local tuple",
       schema("user User? @relation(fields: [a, b], references: [x, y])\n  @@uniques([a, b])"),
       "ok"},
      {"@unique on a composite relation field",
       schema("user User? @unique @relation(fields: [a, b], references: [x, y])"),
       "Composite one-to-one relation `Profile.user` cannot place @unique on the relation field; "
       "declare @@uniques([...]) for the complete local foreign-key tuple\n"
       " --> schema.korvel:12:3"},
      {"a local tuple without @@uniques",
       schema("user User? @relation(fields: [a, b], references: [x, y])"),
       "One-to-one relation `Profile.user` requires @unique on the relation field or its local "
       "foreign-key field\n --> schema.korvel:12:3"},
  };
  // Each row compiles independently; a failure prints the row name.
  for (const CompileCase& c : cases) EXPECT_EQ(compile_outcome(c.text), c.expected) << c.name;
}

}  // namespace
}  // namespace korvel
