// Relations as pairs of fields: the opposite of each relation field, then once per pair its
// kind, owner and keys. The documents are not main schemas, so no config or compile diagnostics
// mix in.
#include <gtest/gtest.h>

#include <string>

#include "diagnostics_fixture.hpp"
#include "korvel/parser.hpp"

namespace korvel {
namespace {

using testing::DiagnosticsCase;
using testing::Expected;

// Wraps a case whose fourth member is false. Every case in this file except the last test is built
// through here, so all of them share that flag. The document and the expectations are moved in, so
// the caller's copies are left unspecified.
DiagnosticsCase other_file(const char* name, std::string document, std::vector<Expected> expected) {
  return DiagnosticsCase{name, std::move(document), std::move(expected), false};
}

// User with `user_lines` after its key `id`, then Post with `post_lines` after its key.
std::string user_and_post(const std::string& user_lines, const std::string& post_lines) {
  // The «user: and «post: markers open right after each `{` and close right before each `}`, so an
  // expectation can point at a whole model body. Since the closing marker follows the lines
  // directly, each argument must end in a newline. For example, user_and_post("  posts Post[]\n",
  // kAuthor) gives User with id and posts, then Post with id, authorId and author.
  return "model User {«user:\n  id Integer @id\n" + user_lines +
         "»}\nmodel Post {«post:\n  id Integer @id\n" + post_lines + "»}\n";
}

// The owning side used across the tests: a required scalar authorId and a singular relation keyed
// fields: [authorId], references: [id]. The field is not unique, so it pairs as one-to-many with a
// list opposite. It draws oneToOneRequiresUnique when the opposite is singular, as in
// OneToOneAndManyToMany. Its «author:» marker reports nothing by itself when no expectation names
// it.
const std::string kAuthor =
    "  authorId Integer\n  «author:author User? @relation(fields: [authorId], references: [id])»\n";

// Covers how each relation field finds its opposite: none at all, several unnamed candidates,
// names that separate pairs, and self relations. A name matches whether it is given positionally,
// through `name:`, quoted or bare, as "Edited" and Edited show.
TEST(RelationPairChecks, Opposites) {
  // In the ambiguous case, every one of the four fields is reported, on both models, because each
  // side sees two unnamed candidates. In the self relation cases, the unnamed pair draws
  // unnamedSelfRelation only at `parent`, the side with keys, and a named pair of a singular and a
  // list field gives a clean one-to-many.
  const DiagnosticsCase cases[] = {
      other_file("a one-to-many pair, met from both sides once",
                 user_and_post("  posts Post[]\n", kAuthor), {}),
      other_file(
          "no opposite, with and without a relation name",
          user_and_post("  «posts:posts Post[]»\n",
                        "  «editor:editor User? @relation(\"Edits\")»\n"),
          {{"korvel.missingOppositeRelation",
            "Relation field `User.posts` targets model `Post`, but `Post` has no compatible "
            "opposite relation field pointing back to `User`",
            "posts"},
           {"korvel.missingOppositeRelation",
            "Relation field `Post.editor` targets model `User` using @relation(name: \"Edits\"), "
            "but `User` has no compatible opposite relation field pointing back to `Post`",
            "editor"}}),
      other_file(
          "two relations each way without names",
          user_and_post("  «posts:posts Post[]»\n  «edits:edits Post[]»\n",
                        "  «author:author User?»\n  «editor:editor User?»\n"),
          {{"korvel.ambiguousRelation",
            "Ambiguous relation field `User.posts`: model `Post` has multiple possible opposite "
            "fields pointing back to `User`; add matching @relation(name: \"...\") attributes to "
            "both sides",
            "posts"},
           {"korvel.ambiguousRelation",
            "Ambiguous relation field `User.edits`: model `Post` has multiple possible opposite "
            "fields pointing back to `User`; add matching @relation(name: \"...\") attributes to "
            "both sides",
            "edits"},
           {"korvel.ambiguousRelation",
            "Ambiguous relation field `Post.author`: model `User` has multiple possible opposite "
            "fields pointing back to `Post`; add matching @relation(name: \"...\") attributes to "
            "both sides",
            "author"},
           {"korvel.ambiguousRelation",
            "Ambiguous relation field `Post.editor`: model `User` has multiple possible opposite "
            "fields pointing back to `Post`; add matching @relation(name: \"...\") attributes to "
            "both sides",
            "editor"}}),
      // A name given positionally on one side and through `name:` on the other still matches.
      other_file("names tell two relations apart",
                 user_and_post("  posts Post[] @relation(\"Wrote\")\n"
                               "  edits Post[] @relation(name: Edited)\n",
                               "  authorId Integer\n  editorId Integer\n"
                               "  author User? @relation(name: \"Wrote\", fields: [authorId], "
                               "references: [id])\n"
                               "  editor User? @relation(\"Edited\", fields: [editorId], "
                               "references: [id])\n"),
                 {}),
      other_file("an unnamed self relation",
                 "model Node {«body:\n  id Integer @id\n  parentId Integer?\n"
                 "  «parent:parent Node? @relation(fields: [parentId], references: [id])»\n"
                 "  children Node[]\n»}\n",
                 {{"korvel.unnamedSelfRelation",
                   "Self relation `Node.parent` must declare the same non-empty @relation(name: "
                   "\"...\") on both sides",
                   "parent"}}),
      other_file("a named self relation is one-to-many",
                 "model Node {\n  id Integer @id\n  parentId Integer?\n"
                 "  parent Node? @relation(\"Tree\", fields: [parentId], references: [id])\n"
                 "  children Node[] @relation(\"Tree\")\n}\n",
                 {}),
      // The field does not stand opposite itself: `next` alone has no opposite.
      other_file("a self relation without a second field",
                 "model Node {\n  id Integer @id\n  «next:next Node? @relation(\"Chain\")»\n}\n",
                 {{"korvel.missingOppositeRelation",
                   "Relation field `Node.next` targets model `Node` using @relation(name: "
                   "\"Chain\"), but `Node` has no compatible opposite relation field pointing back "
                   "to `Node`",
                   "next"}}),
      // Keys that the declaration checks refuse leave the pair alone.
      other_file("invalid keys",
                 user_and_post("  posts Post[]\n",
                               "  authorId Integer\n  author User? «rel:@relation(fields: "
                               "[authorId])»\n"),
                 {{"korvel.incompleteRelationKeys",
                   "`fields` and `references` must be declared together.", "rel"}}),
  };
  // Runs each case through the shared fixture check; the cases do not depend on one another.
  for (const DiagnosticsCase& c : cases) expect_diagnostics(c);
}

// A model of many fields has the opposites among its fields looked up through a table instead
// of searched in place; the answers are the same.
TEST(RelationPairChecks, OppositesInALongModel) {
  // Sixteen plain scalar fields, p0 through p15, put ahead of the relation fields so every model
  // in these cases is long. That sends the opposite lookup down the table path that the comment
  // above the test speaks of.
  std::string many;
  // Each line looks like "  p3 Integer\n", so the block can be pasted into user_and_post or into a
  // hand-written model.
  for (int i = 0; i < 16; ++i) many += "  p" + std::to_string(i) + " Integer\n";
  // Builds the ambiguous-relation message from its three varying names. For example,
  // ambiguous("User.posts", "Post", "User") yields "Ambiguous relation field `User.posts`: model
  // `Post` has multiple possible opposite fields pointing back to `User`; add matching …".
  const auto ambiguous = [](const std::string& field, const char* target, const char* back) {
    // The concatenation starts from a literal but meets `field`, a std::string, right away, so the
    // whole expression is a std::string.
    return "Ambiguous relation field `" + field + "`: model `" + target +
           "` has multiple possible opposite fields pointing back to `" + back +
           "`; add matching @relation(name: \"...\") attributes to both sides";
  };
  // Trace of the first case: User.posts is unnamed and sees two unnamed Post fields, so it is
  // ambiguous. User.edits is named "E" and no Post field has that name, so it has no opposite.
  // From Post's side, author and editor each find only User.posts, so each forms a one-to-many
  // pair that lacks keys, giving two missingRelationKeys.
  const DiagnosticsCase cases[] = {
      other_file("two relations to Post, one named, and two unnamed back",
                 user_and_post(many + "  «posts:posts Post[]»\n"
                                      "  «edits:edits Post[] @relation(\"E\")»\n",
                               many + "  «author:author User?»\n  «editor:editor User?»\n"),
                 {{"korvel.ambiguousRelation", ambiguous("User.posts", "Post", "User"), "posts"},
                  {"korvel.missingOppositeRelation",
                   "Relation field `User.edits` targets model `Post` using @relation(name: \"E\"), "
                   "but `Post` has no compatible opposite relation field pointing back to `User`",
                   "edits"},
                  // Each field of Post has one opposite: `User.edits` bears a name.
                  {"korvel.missingRelationKeys",
                   "One-to-many relation `User.posts` <-> `Post.author` requires fields/references "
                   "on the singular FK-owning side `Post.author`",
                   "author"},
                  {"korvel.missingRelationKeys",
                   "One-to-many relation `User.posts` <-> `Post.editor` requires fields/references "
                   "on the singular FK-owning side `Post.editor`",
                   "editor"}}),
      other_file("names tell two relations apart",
                 user_and_post(many + "  posts Post[] @relation(\"Wrote\")\n"
                                      "  edits Post[] @relation(name: Edited)\n",
                               many + "  authorId Integer\n  editorId Integer\n"
                                      "  author User? @relation(name: \"Wrote\", fields: "
                                      "[authorId], references: [id])\n"
                                      "  editor User? @relation(\"Edited\", fields: [editorId], "
                                      "references: [id])\n"),
                 {}),
      other_file("a self relation without a second field",
                 "model Node {\n  id Integer @id\n" + many +
                     "  «next:next Node? @relation(\"Chain\")»\n}\n",
                 {{"korvel.missingOppositeRelation",
                   "Relation field `Node.next` targets model `Node` using @relation(name: "
                   "\"Chain\"), but `Node` has no compatible opposite relation field pointing back "
                   "to `Node`",
                   "next"}}),
  };
  // Same fixture loop as above; the answers here must equal those of the short models.
  for (const DiagnosticsCase& c : cases) expect_diagnostics(c);
}

// Checks a list side paired with a singular owner. The cases cover options placed on the list
// side, a unique foreign key, keys on the list side, missing or non-unique keys, and referential
// actions.
TEST(RelationPairChecks, OneToMany) {
  // In "list keys that do not mirror the owner", the list gives fields [id], references [id],
  // while kAuthor owns fields [authorId], references [id]. The mirror expected is the owner's pair
  // swapped, fields [id], references [authorId], which the message quotes and the next case
  // supplies. With the storage options case, `map` and `onDelete` are each reported at their own
  // attribute name.
  const DiagnosticsCase cases[] = {
      other_file("storage options on the list side",
                 user_and_post("  posts Post[] @relation(«map:map»: \"fk\", «del:onDelete»: "
                               "Cascade)\n",
                               kAuthor),
                 {{"korvel.referentialOptionOnInverse",
                   "Relation `User.posts` does not own a foreign key, so `map` must be declared on "
                   "the singular side with fields/references.",
                   "map"},
                  {"korvel.referentialOptionOnInverse",
                   "Relation `User.posts` does not own a foreign key, so `onDelete` must be "
                   "declared on the singular side with fields/references.",
                   "del"}}),
      other_file("a unique foreign key",
                 user_and_post("  posts Post[]\n",
                               "  authorId Integer @unique\n  «author:author User? "
                               "@relation(fields: [authorId], references: [id])»\n"),
                 {{"korvel.relationCardinalityMismatch",
                   "Relation `Post.author` is unique, so its opposite `User.posts` must be "
                   "singular instead of a list",
                   "author"}}),
      other_file("list keys that do not mirror the owner",
                 user_and_post("  «posts:posts Post[] @relation(fields: [id], references: [id])»\n",
                               kAuthor),
                 {{"korvel.invalidInverseRelationKeys",
                   "List relation `User.posts` must mirror the owning side: expected fields: [id], "
                   "references: [authorId]",
                   "posts"}}),
      // The owner's fields [authorId] and references [id], swapped.
      other_file("list keys that mirror the owner",
                 user_and_post("  posts Post[] @relation(fields: [id], references: [authorId])\n",
                               kAuthor),
                 {}),
      other_file("no keys on the singular side",
                 user_and_post("  posts Post[]\n", "  «author:author User?»\n"),
                 {{"korvel.missingRelationKeys",
                   "One-to-many relation `User.posts` <-> `Post.author` requires fields/references "
                   "on the singular FK-owning side `Post.author`",
                   "author"}}),
      other_file("a reference that is not unique",
                 user_and_post("  code Integer\n  posts Post[]\n",
                               "  authorCode Integer\n  «author:author User? @relation(fields: "
                               "[authorCode], references: [«code:code»])»\n"),
                 {{"korvel.referenceMustBeUnique",
                   "Relation `Post.author` references `User.[code]`, which must declare @id or "
                   "@unique, or match @@ids([...]) or @@uniques([...]).",
                   "code"}}),
      other_file("references covered by a block key",
                 user_and_post("  a Integer\n  b Integer\n  posts Post[]\n  @@uniques([a, b])\n",
                               "  ua Integer\n  ub Integer\n  author User? @relation(fields: [ua, "
                               "ub], references: [a, b])\n"),
                 {}),
      other_file(
          "SetNull on a required key and SetDefault on a key without a default",
          user_and_post("  posts Post[]\n",
                        "  authorId Integer\n  author User? @relation(fields: [authorId], "
                        "references: [id], «del:onDelete»: \"SetNull\", «upd:onUpdate»: "
                        "SetDefault)\n"),
          {{"korvel.setNullRequiresOptionalField",
            "`onDelete: SetNull` requires every local foreign-key field to be optional.", "del"},
           {"korvel.setDefaultRequiresDefault",
            "`onUpdate: SetDefault` requires every local foreign-key field to define "
            "`@default(...)`.",
            "upd"}}),
      other_file("SetNull on an optional key and SetDefault on a key with a default",
                 user_and_post("  posts Post[]\n",
                               "  authorId Integer? @default(1)\n  author User? @relation(fields: "
                               "[authorId], references: [id], onDelete: SetNull, onUpdate: "
                               "SetDefault)\n"),
                 {}),
  };
  // Runs the one-to-many cases.
  for (const DiagnosticsCase& c : cases) expect_diagnostics(c);
}

// Checks singular-to-singular pairs, then composite one-to-one keys, then list-to-list pairs, each
// group in its own array and loop.
TEST(RelationPairChecks, OneToOneAndManyToMany) {
  // Both the "keys on both sides" and "keys on neither side" cases report at User.post, the first
  // field of the pair in the document. In "an owner without a unique key", kAuthor's authorId has
  // no @unique, so pairing it with the singular `post Post?` draws oneToOneRequiresUnique at the
  // owner.
  const DiagnosticsCase cases[] = {
      other_file("keys on both sides",
                 user_and_post("  postId Integer @unique\n  «upost:post Post? @relation(fields: "
                               "[postId], references: [id])»\n",
                               "  authorId Integer @unique\n  author User? @relation(fields: "
                               "[authorId], references: [id])\n"),
                 {{"korvel.multipleRelationOwners",
                   "One-to-one relation `User.post` <-> `Post.author` declares fields/references "
                   "on both sides; only one side may own the foreign key",
                   "upost"}}),
      other_file("keys on neither side",
                 user_and_post("  «upost:post Post?»\n", "  author User?\n"),
                 {{"korvel.missingRelationKeys",
                   "One-to-one relation `User.post` <-> `Post.author` requires fields/references "
                   "on exactly one FK-owning side",
                   "upost"}}),
      other_file("a unique key on the owner, options on the other side",
                 user_and_post("  post Post? @relation(«del:onDelete»: Cascade)\n",
                               "  authorId Integer @unique\n  author User? @relation(fields: "
                               "[authorId], references: [id])\n"),
                 {{"korvel.referentialOptionOnInverse",
                   "Relation `User.post` does not own a foreign key, so `onDelete` must be "
                   "declared on the singular side with fields/references.",
                   "del"}}),
      other_file("an owner without a unique key", user_and_post("  post Post?\n", kAuthor),
                 {{"korvel.oneToOneRequiresUnique",
                   "One-to-one relation `Post.author` requires @unique on the relation field or "
                   "its local foreign-key field",
                   "author"}}),
  };
  // Runs the plain one-to-one cases before the composite ones.
  for (const DiagnosticsCase& c : cases) expect_diagnostics(c);

  // A composite key: @unique on the relation field is refused, a block key in key order is
  // enough, one in the other order is not.
  const std::string user = "  a Integer\n  b Integer\n  post Post?\n  @@uniques([a, b])\n";
  // `unique` goes just before @relation, so it carries its own trailing space, as in "@unique ".
  // `block` is appended after the author line, inside Post. For example, composite("", "
  // @@uniques([ub, ua])\n") gives Post a block key whose order differs from fields [ua, ub].
  const auto composite = [&](const std::string& unique, const std::string& block) {
    // User's @@uniques([a, b]) covers the references [a, b], so the reference check passes in
    // every composite case. Only how the owner is made unique varies.
    return user_and_post(user, "  ua Integer\n  ub Integer\n  «author:author User? " + unique +
                                   "@relation(fields: [ua, ub], references: [a, b])»\n" + block);
  };
  // Per the expectations, only @@uniques([ua, ub]), in the same order as `fields`, satisfies
  // one-to-one. @unique on the field draws compositeRelationUnique, and the reversed block key
  // draws oneToOneRequiresUnique.
  const DiagnosticsCase composites[] = {
      other_file("@unique on a composite owner", composite("@unique ", ""),
                 {{"korvel.compositeRelationUnique",
                   "Composite one-to-one relation `Post.author` cannot place @unique on the "
                   "relation field; declare @@uniques([...]) for the complete local foreign-key "
                   "tuple",
                   "author"}}),
      other_file("a block key in key order", composite("", "  @@uniques([ua, ub])\n"), {}),
      other_file("a block key in the other order", composite("", "  @@uniques([ub, ua])\n"),
                 {{"korvel.oneToOneRequiresUnique",
                   "One-to-one relation `Post.author` requires @unique on the relation field or "
                   "its local foreign-key field",
                   "author"}}),
  };
  // Runs the composite cases.
  for (const DiagnosticsCase& c : composites) expect_diagnostics(c);

  // Two plain lists pass because each model has a single Integer @id. In the second case, User's
  // key is @@ids([a, b]) and Post's only @id is optional, and each draws manyToManyRequiresId at
  // its model body. The `map` on the list also draws referentialOptionOnInverse, next to
  // mappedManyToMany. The self many-to-many over the shared name "R" is reported for Tag once.
  const DiagnosticsCase many[] = {
      other_file("two lists", user_and_post("  posts Post[]\n", "  users User[]\n"), {}),
      other_file(
          "two lists, one with keys and options, models without a single key",
          "model User {«user:\n  a Integer\n  b Integer\n  «posts:posts Post[] @relation(fields: "
          "[a], references: [id], «map:map»: \"x\")»\n  @@ids([a, b])\n»}\n"
          "model Post {«post:\n  id Integer? @id\n  users User[]\n»}\n",
          {{"korvel.mappedManyToMany",
            "Many-to-many relation `User.posts` <-> `Post.users` cannot declare fields/references; "
            "implicit join relations require two unmapped list fields",
            "posts"},
           {"korvel.referentialOptionOnInverse",
            "Relation `User.posts` does not own a foreign key, so `map` must be declared on the "
            "singular side with fields/references.",
            "map"},
           {"korvel.manyToManyRequiresId",
            "Implicit many-to-many relations require model `User` to have exactly one scalar @id "
            "field.",
            "user"},
           {"korvel.manyToManyRequiresId",
            "Implicit many-to-many relations require model `Post` to have exactly one scalar @id "
            "field.",
            "post"}}),
      other_file("a self many-to-many is checked once",
                 "model Tag {«body:\n  name String\n  @@ids([name])\n"
                 "  related Tag[] @relation(\"R\")\n  relatedBy Tag[] @relation(\"R\")\n»}\n",
                 {{"korvel.manyToManyRequiresId",
                   "Implicit many-to-many relations require model `Tag` to have exactly one scalar "
                   "@id field.",
                   "body"}}),
  };
  // Runs the many-to-many cases.
  for (const DiagnosticsCase& c : many) expect_diagnostics(c);
}

// A pair is told by the names of its models and fields: models of one name and fields of one
// name in a model stand for one side, so their pairs are checked once, and a self relation of a
// repeated model finds its opposites among the fields of the first model of the name.
TEST(RelationPairChecks, SidesOfOneName) {
  // Same sixteen filler fields as in OppositesInALongModel, used by the last case so that the
  // repeated names are also met on the table path.
  std::string many;
  // Builds p0 through p15, one "  pN Integer\n" line each.
  for (int i = 0; i < 16; ++i) many += "  p" + std::to_string(i) + " Integer\n";
  // Builds a missingRelationKeys message from its kind, its quoted pair and its tail. For example,
  // missing_keys("One-to-one", "`Node.parent` <-> `Node.parent`", "exactly one FK-owning side")
  // gives "One-to-one relation `Node.parent` <-> `Node.parent` requires fields/references on
  // exactly one FK-owning side".
  const auto missing_keys = [](const char* kind, const char* pair, const char* tail) {
    // Converting `kind` to std::string first makes the rest of the chain string concatenation
    // rather than pointer arithmetic on literals.
    return std::string(kind) + " relation " + pair + " requires fields/references on " + tail;
  };
  // Builds an unnamedSelfRelation message for a field given as "Model.field".
  const auto unnamed_self = [](const char* field) {
    // Starts from std::string for the same reason as in missing_keys.
    return std::string("Self relation `") + field +
           "` must declare the same non-empty @relation(name: \"...\") on both sides";
  };
  // Each case pairs the duplicate diagnostics with relation results counted per name. Two User
  // models give one missingRelationKeys, not two. Two `posts` and two `w` fields give one pair,
  // although their names "A" and "B" differ. The duplicate field is reported at the later name,
  // while the pair diagnostic points into the first declaration. In the unnamed self case, the
  // expected list carries Node.next twice and Node.prev once, all at the first Node's fields.
  const DiagnosticsCase cases[] = {
      other_file("two models of one name with the same relation",
                 "model User {\n  id Integer @id\n  posts Post[]\n}\n"
                 "model «type:User» {\n  id Integer @id\n  posts Post[]\n}\n"
                 "model Post {\n  id Integer @id\n  «author:author User?»\n}\n",
                 {{"korvel.duplicateType", "Type `User` is declared more than once.", "type"},
                  {"korvel.missingRelationKeys",
                   missing_keys("One-to-many", "`User.posts` <-> `Post.author`",
                                "the singular FK-owning side `Post.author`"),
                   "author"}}),
      // Both `posts` fields meet a `w` field: one pair of names, checked once.
      other_file(
          "two fields of one name, each with its own opposite",
          user_and_post("  «posts:posts» Post[] @relation(\"A\")\n"
                        "  posts Post[] @relation(\"B\")\n",
                        "  «w:«w name:w» User? @relation(\"A\")»\n"
                        "  w User? @relation(\"B\")\n"),
          {{"korvel.duplicateField", "Field `User.posts` is declared more than once.", "posts"},
           {"korvel.duplicateField", "Field `Post.w` is declared more than once.", "w name"},
           {"korvel.missingRelationKeys",
            missing_keys("One-to-many", "`User.posts` <-> `Post.w`",
                         "the singular FK-owning side `Post.w`"),
            "w"}}),
      other_file(
          "a model of repeated fields paired with a plain one",
          user_and_post("  «name:name» String\n  name String\n  posts Post[]\n",
                        "  «author:author User?»\n"),
          {{"korvel.duplicateField", "Field `User.name` is declared more than once.", "name"},
           {"korvel.missingRelationKeys",
            missing_keys("One-to-many", "`User.posts` <-> `Post.author`",
                         "the singular FK-owning side `Post.author`"),
            "author"}}),
      // The second `Node.children` leaves out the field at its own position in the first Node,
      // `parent`, and meets the first `children`.
      other_file("self relations in two models of one name",
                 "model Node {\n  id Integer @id\n  «parent:parent Node? @relation(\"T\")»\n"
                 "  children Node[] @relation(\"T\")\n}\n"
                 "model «type:Node» {\n  id Integer @id\n  children Node[] @relation(\"T\")\n"
                 "  parent Node? @relation(\"T\")\n}\n",
                 {{"korvel.duplicateType", "Type `Node` is declared more than once.", "type"},
                  {"korvel.missingRelationKeys",
                   missing_keys("One-to-many", "`Node.children` <-> `Node.parent`",
                                "the singular FK-owning side `Node.parent`"),
                   "parent"},
                  {"korvel.missingRelationKeys",
                   missing_keys("One-to-one", "`Node.parent` <-> `Node.parent`",
                                "exactly one FK-owning side"),
                   "parent"}}),
      other_file("an unnamed self relation in two models of one name",
                 "model Node {\n  id Integer @id\n  «next:next Node?»\n  «prev:prev Node?»\n}\n"
                 "model «type:Node» {\n  id Integer @id\n  prev Node?\n  next Node?\n}\n",
                 {{"korvel.duplicateType", "Type `Node` is declared more than once.", "type"},
                  {"korvel.unnamedSelfRelation", unnamed_self("Node.next"), "next"},
                  {"korvel.unnamedSelfRelation", unnamed_self("Node.prev"), "prev"},
                  {"korvel.unnamedSelfRelation", unnamed_self("Node.next"), "next"}}),
      other_file(
          "a self relation over two fields of one name",
          "model Node {\n  id Integer @id\n  «link:«link name:link» Node? @relation(\"L\")»\n"
          "  link Node[] @relation(\"L\")\n}\n",
          {{"korvel.duplicateField", "Field `Node.link` is declared more than once.", "link name"},
           {"korvel.missingRelationKeys",
            missing_keys("One-to-many", "`Node.link` <-> `Node.link`",
                         "the singular FK-owning side `Node.link`"),
            "link"}}),
      other_file(
          "long models of one name",
          "model User {\n  id Integer @id\n" + many + "  «posts:posts» Post[]\n}\n" +
              "model «type:User» {\n  id Integer @id\n" + many +
              "  posts Post[]\n  posts Post[]\n}\n" + "model Post {\n  id Integer @id\n" + many +
              "  «author:author User?»\n}\n",
          {{"korvel.duplicateType", "Type `User` is declared more than once.", "type"},
           {"korvel.duplicateField", "Field `User.posts` is declared more than once.", "posts"},
           {"korvel.missingRelationKeys",
            missing_keys("One-to-many", "`User.posts` <-> `Post.author`",
                         "the singular FK-owning side `Post.author`"),
            "author"}}),
  };
  // Runs the cases over repeated model and field names.
  for (const DiagnosticsCase& c : cases) expect_diagnostics(c);
}

// The owner of a relation reports at its index field; an owner that the index does not list
// reports nothing, and the checks of the pair go on without it.
TEST(RelationPairChecks, OwnerTheIndexDoesNotList) {
  // One schema, parsed once, is shared by both cases below. Its owner Post.author references the
  // non-unique `email` and asks SetNull of a required authorId, so it has two problems to report.
  const std::string tree =
      "model User {\n  id Integer @id\n  email Integer\n  posts Post[]\n}\n"
      "model Post {\n  id Integer @id\n  authorId Integer\n"
      "  author User? @relation(fields: [authorId], references: [email], onDelete: SetNull)\n}\n";
  // A local case type, since each case brings its own index text while the parsed schema stays the
  // same.
  struct Case {
    // Label streamed out with a failing comparison.
    const char* name;
    std::string index;  // with range markers
    // Each entry names its range by the marker label in `index`.
    std::vector<Expected> expected;
  };
  // The first index text is `tree` with markers added, so both problems are reported at the marked
  // ranges. The second drops authorId and author from Post, and nothing is reported even though
  // the parsed schema still holds the faulty relation.
  const Case cases[] = {
      {"the index lists the owner",
       "model User {\n  id Integer @id\n  email Integer\n  posts Post[]\n}\n"
       "model Post {\n  id Integer @id\n  authorId Integer\n"
       "  author User? @relation(fields: [authorId], references: [«email:email»], "
       "«delete:onDelete»: SetNull)\n}\n",
       {{"korvel.referenceMustBeUnique",
         "Relation `Post.author` references `User.[email]`, which must declare @id or @unique, or "
         "match @@ids([...]) or @@uniques([...]).",
         "email"},
        {"korvel.setNullRequiresOptionalField",
         "`onDelete: SetNull` requires every local foreign-key field to be optional.", "delete"}}},
      {"the index does not list the owner",
       "model User {\n  id Integer @id\n  email Integer\n  posts Post[]\n}\n"
       "model Post {\n  id Integer @id\n  authorId Integer\n}\n",
       {}},
  };
  // Parsed without markers; the marked texts are used only for the index and the expected ranges.
  const Result<Schema> parsed = parse_schema_text(tree);
  // Ends this test before the loop if `parsed` tests false, since every case depends on it.
  ASSERT_TRUE(parsed);
  for (const Case& c : cases) {
    // Separates the marker-free text from the marked ranges that the expected diagnostics are
    // placed by.
    const testing::MarkedDocument index_text = testing::parse_markers(c.index);
    // The index is built from the marker-free text, so its positions line up with the ranges that
    // parse_markers found.
    const DocumentIndex index = build_document_index(index_text.text);
    // Pairs the shared parsed schema with this case's index, passing false as the last argument,
    // and compares the result with the expected list. The case name labels any mismatch.
    EXPECT_EQ(compute_document_diagnostics(index_text.text, index, parsed, false),
              testing::expected_diagnostics(index_text, c.expected))
        << c.name;
  }
}

}  // namespace
}  // namespace korvel
