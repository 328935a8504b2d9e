// Completion away from `import` lines: which list the cursor's line and block choose, and the
// exact items of the lists (labels, kinds, details, insert texts, snippet marks and the insert
// mode of multi-line texts, in order).
#include "features/completion.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/document_index.hpp"
#include "analysis/index_queries.hpp"
#include "completion_fixture.hpp"
#include "printers.hpp"

namespace korvel {
namespace {

using testing::describe;
using testing::describe_all;
using testing::labels;
using testing::parse_cursor;

// One row of a table test; the name is streamed into the failure message so a failing row
// identifies itself, and an expected value of "" means an empty list, because labels() joins the
// items with ", ".
struct CompletionCase {
  const char* name;
  const char* text;      // with `^` for the cursor
  const char* imported;  // a file whose declarations the document's imports make visible
  const char* expected;  // the labels
};

// Builds the completion list at the `^` of the annotated text; the imported text is indexed on its
// own and only its declarations are copied in, which is how a case's declarations reach the list
// without any import line being resolved.
std::vector<CompletionItem> complete(const char* annotated, const char* imported = "") {
  const testing::CursorText cursor = parse_cursor(annotated);
  // The document's own index comes first and the imported declarations after it, which is why
  // local names precede imported ones in type lists (see the User, Role, User case further down).
  const ContextIndex index = owning_context_index(
      build_document_index(cursor.text), copy_declarations(build_document_index(imported)));
  return schema_completion_items(cursor.text, index, cursor.position);
}

// These strings are compared with labels() output, so both the order and the ", " separators must
// match the completion lists exactly.
constexpr const char* kTopLevel = "import, config, model, enum";
constexpr const char* kRelationArguments = "name, fields, references, onDelete, onUpdate";
constexpr const char* kActions = "Cascade, Restrict, NoAction, SetNull, SetDefault";
// The snippets of an empty model-body line, in the order the server returns them.
constexpr const char* kFieldSnippets = "id (UUID), id (autoincrement), relation";
constexpr const char* kBlockAttributes = "@@ids, @@uniques, @@indexes, @@fulltexts, @@table_name";
constexpr const char* kFieldAttributes = "@id, @unique, @index, @fulltext, @default, @relation";
constexpr const char* kConfigKeys =
    "workspace, database, connection, database_url, read_replicas, imports, snowflake_node_id, "
    "with_logger, min_connection, max_connection";

// A model with scalar, list, optional and relation fields, after an enum.
constexpr const char* kPost =
    "enum Role {\n  USER\n  ADMIN\n}\n"
    "model Post {\n"
    "  id Integer @id\n"
    "  tags String[]\n"
    "  note String?\n"
    "  author Post\n";

// Appends one line to the still-open Post model and then closes it, so the cursor line is the last
// body line of Post. For example, post_with("  @@ids(^") offers "id, tags, note": author, whose
// type is the model Post, is not among them.
std::string post_with(const char* line) {
  return std::string(kPost) + line + "\n}\n";
}

// Every annotated text is built as a named string first, so the c_str() pointers placed in the
// table stay valid while the loop reads them.
TEST(SchemaCompletion, TheBlockAndTheOpenCallChooseTheList) {
  const std::string ids = post_with("  @@ids(^");
  // @@ids( is closed by its `)`, so the only open call left on the line is @relation(, and its
  // argument names are offered.
  const std::string closed_ids = post_with("  @@ids([id]) @relation(^");
  // Both calls are still open, and the block-attribute list is the one chosen.
  const std::string open_ids_wins = post_with("  @@uniques([id, @relation(^");
  // fields is already written before the cursor, so it is dropped from the argument names.
  const std::string after_fields = post_with("  a User @relation(fields: [authorId], ^");
  // The comma sits inside the fields brackets; the expected list shows the cursor counting as a
  // new argument after fields, not as another list element.
  const std::string comma_in_list = post_with("  a User @relation(fields: [a, ^");
  const std::string fields = post_with("  a User @relation(fields: [^");
  const std::string references = post_with("  a User @relation(references: [^");
  const std::string on_update = post_with("  a User @relation(onUpdate = ^");
  const std::string unknown = post_with("  a User @relation(map: ^");
  const std::string unknown_after_name = post_with("  a User @relation(name: \"x\", foo: ^");
  const std::string name = post_with("  a User @relation(name: ^");
  // Missing is declared nowhere, so references: has no model whose fields it could offer.
  const std::string no_model = post_with("  a Missing @relation(references: [^");
  const std::string enum_default = post_with("  role Role @default(^");
  const std::string decimal_default = post_with("  price Decimal @default(^");
  const std::string integer_default = post_with("  n Integer @default(^");
  // The @relation( call is closed, so @default( decides the list, and the String field type
  // selects "string, uuid()".
  const std::string after_relation = post_with("  s String @relation(fields: [a]) @default(^");
  // The opener sits after a `#`, yet the Float default "float" is still offered.
  const std::string in_comment = post_with("  s Float # @default(^");
  const std::string date = post_with("  d Date @default(^");
  const std::string date_time = post_with("  d DateTime @default(^");
  const std::string json = post_with("  j Json @default(^");
  const std::string boolean = post_with("  b Boolean @default(^");
  const std::string closed_default = post_with("  s String @default(uuid()) ^");
  // Kind is declared only in the imported text of that case row, so its values come from the
  // copied declarations.
  const std::string imported_enum = post_with("  k Kind @default(^");

  // The brace cases fix the boundary: a cursor right after `}` is still inside the block and gets
  // nothing, while one a few characters later is outside and gets the top-level keywords.
  const CompletionCase cases[] = {
      {"empty document", "^", "", kTopLevel},
      {"between two blocks", "model A {\n}\n^\nenum B {\n  X\n}\n", "", kTopLevel},
      {"at the closing brace's end, inside", "model A {\n  id Integer\n}^\n", "", ""},
      {"one character after the brace, outside", "model A {\n}  ^\n", "", kTopLevel},
      {"block attribute list", ids.c_str(), "", "id, tags, note"},
      {"a closed @@ids( leaves @relation(", closed_ids.c_str(), "", kRelationArguments},
      {"@@uniques( is tried before @relation(", open_ids_wins.c_str(), "", "id, tags, note"},
      {"written arguments are left out", after_fields.c_str(), "",
       "name, references, onDelete, onUpdate"},
      {"a comma inside brackets ends the segment", comma_in_list.c_str(), "",
       "name, references, onDelete, onUpdate"},
      {"fields: offers the enclosing model's fields", fields.c_str(), "", "id, tags, note, a"},
      {"references: offers the imported model's fields", references.c_str(),
       "model User {\n  uid String @id\n  posts Post[]\n  email String?\n}\n", "uid, email"},
      {"references: on a type that is no model", no_model.c_str(), "", ""},
      {"an = counts like a colon", on_update.c_str(), "", kActions},
      {"unknown argument", unknown.c_str(), "", ""},
      {"unknown argument after a named one", unknown_after_name.c_str(), "", ""},
      {"name: offers the relation name", name.c_str(), "", "relation name"},
      {"@default( on an enum field", enum_default.c_str(), "", "USER, ADMIN"},
      {"@default( on an imported enum field", imported_enum.c_str(),
       "enum Kind {\n  SMALL\n  LARGE\n}\n", "SMALL, LARGE"},
      {"@default( on an unknown type", decimal_default.c_str(), "", ""},
      {"@default( on an Integer field", integer_default.c_str(), "",
       "autoincrement(), snowflake(), integer"},
      {"@default( after a closed @relation(", after_relation.c_str(), "", "string, uuid()"},
      {"a # does not hide an opener", in_comment.c_str(), "", "float"},
      {"@default( on a Date", date.c_str(), "", "now()"},
      {"@default( on a DateTime", date_time.c_str(), "", "now()"},
      {"@default( on Json", json.c_str(), "", "JSON string"},
      {"@default( on a Boolean", boolean.c_str(), "", "true, false"},
      {"@default( outside every field", "@default(^", "", "true, false"},
      {"@default( in an enum", "enum E {\n  A @default(^\n}\n", "", "true, false"},
      {"a closed call gives the body rules", closed_default.c_str(), "", kFieldAttributes},
      {"@@ids( outside every block", "@@ids(^", "", ""},
      {"@@ids( in a config block", "config {\n  @@ids(^\n}\n", "", ""},
  };
  // Each row is checked on its own, so one failing row does not hide the others.
  for (const CompletionCase& c : cases) {
    EXPECT_EQ(labels(complete(c.text, c.imported)), c.expected) << c.name;
  }
}

TEST(SchemaCompletion, ModelBodyReadsTheWordsOfTheLine) {
  // Seven built-in scalars, then the declarations of the surrounding text in document order; the
  // config block in that text adds no entry.
  const std::string types =
      "String, Boolean, Integer, Float, DateTime, Date, Json, Role, Post, Other";
  const CompletionCase cases[] = {
      {"empty line", "^", "", kFieldSnippets},
      {"line of spaces", "    ^", "", kFieldSnippets},
      {"only a comment", "  # note^", "", kFieldSnippets},
      {"@@", "  @@^", "", kBlockAttributes},
      {"a word beginning with @@", "  @@ind^", "", kBlockAttributes},
      {"@@ after a field", "  name String @@^", "", kBlockAttributes},
      {"@", "  @^", "", kFieldAttributes},
      {"@ after a field", "  name String @^", "", kFieldAttributes},
      {"a word beginning with @", "  name String @def^", "", kFieldAttributes},
      {"after a finished attribute", "  name String @id ^", "", kFieldAttributes},
      {"one word and a space", "  name ^", "", types.c_str()},
      {"two words", "  name Str^", "", types.c_str()},
      {"two words and a space", "  name String ^", "", types.c_str()},
      {"one word", "  name^", "", ""},
      {"a closing brace", "  }^", "", ""},
      {"three words", "  name String? extra^", "", kFieldAttributes},
      {"a line beginning with @", "  @@ids([a, b]) ^", "", kFieldAttributes},
      {"an = skips the type rules", "  name = value^", "", kFieldAttributes},
      {"an = in one word", "  x=1^", "", ""},
      {"cut at the comment", "  name #^", "", types.c_str()},
      {"a no-break space ends a word", "  name\u00a0^", "", types.c_str()},
      {"an ideographic space between words", "  name\u3000Str^", "", types.c_str()},
      {"a line separator is no word", "\u2028^", "", kFieldSnippets},
  };
  for (const CompletionCase& c : cases) {
    // Each case becomes the only body line of Post, between an enum, a config block and a second
    // model, so the type list holds Role, Post and Other.
    const std::string text = "enum Role {\n  A\n}\nmodel Post {\n" + std::string(c.text) +
                             "\n}\nconfig {\n}\nmodel Other {\n}\n";
    EXPECT_EQ(labels(complete(text.c_str(), c.imported)), c.expected) << c.name;
  }

  // The header line of the model is in the model: three words.
  EXPECT_EQ(labels(complete("model User {^\n}\n")), kFieldAttributes);
  // Local declarations first, then the imported ones, repeats kept.
  EXPECT_EQ(labels(complete("model User {\n  a ^\n}\n", "enum Role {\n}\nmodel User {\n}\n")),
            "String, Boolean, Integer, Float, DateTime, Date, Json, User, Role, User");
}

TEST(SchemaCompletion, ConfigAndEnumBodies) {
  // The "a written value" row expects "2" even though 5 is already typed, so a written value does
  // not change the suggestion. In "the first = decides the key" the key is url, which has no
  // values, so the later "database =" after `#` is ignored.
  const CompletionCase cases[] = {
      {"empty line", "config {\n  ^\n}\n", "", kConfigKeys},
      {"the closing line of a workspace group",
       "config {\n  workspace {\n    dev {\n    }^\n  }\n}\n", "", kConfigKeys},
      {"a key typed inside a workspace group", "config {\n  workspace {\n    dev {\n      data^",
       "", kConfigKeys},
      {"database values", "config {\n    database = ^\n}\n", "", "postgresql, mysql, sqlite"},
      {"a begun value does not narrow", "config {\n  database = \"po^\n}\n", "",
       "postgresql, mysql, sqlite"},
      {"no spaces", "config {\n  database=^\n}\n", "", "postgresql, mysql, sqlite"},
      {"keys are case-sensitive", "config {\n  Database = ^\n}\n", "", ""},
      {"connection", "config {\n  connection = ^\n}\n", "", "direct, pgbouncer"},
      {"imports", "config {\n  imports = ^\n}\n", "", "schema files"},
      {"database_url", "config {\n  database_url = ^\n}\n", "", "env(...) "},
      {"snowflake_node_id", "config {\n  snowflake_node_id = ^\n}\n", "", "env(...) "},
      {"read_replicas", "config {\n  read_replicas = ^\n}\n", "", "[env(...)]"},
      {"with_logger", "config {\n  with_logger = ^\n}\n", "", "true, false"},
      {"a written value", "config {\n  min_connection = 5^\n}\n", "", "2"},
      {"max_connection", "config {\n  max_connection = ^\n}\n", "", "10"},
      {"workspace has no values", "config {\n  workspace = ^\n}\n", "", ""},
      {"the first = decides the key", "config {\n  url = env(\"X\") # database = ^\n}\n", "", ""},
      {"enum, empty line", "enum Role {\n^\n}\n", "", "enum value"},
      {"enum, spaces", "enum Role {\n    ^\n}\n", "", "enum value"},
      {"enum, a begun value", "enum Role {\n  ADM^\n}\n", "", ""},
  };
  for (const CompletionCase& c : cases) {
    EXPECT_EQ(labels(complete(c.text, c.imported)), c.expected) << c.name;
  }
}

// describe() prints each item as "label | kind | detail | insert text", with kind as the
// protocol's number and a trailing mark for snippets and for multi-line texts inserted as is.
TEST(SchemaCompletion, ItemsCarryTheirExactTexts) {
  const std::vector<CompletionItem> top = complete("^");
  // import is a one-line snippet and has no "as is" mark; the three multi-line block snippets
  // carry it.
  EXPECT_EQ(describe_all(top), (std::vector<std::string>{
                                   "import | 9 | Import models or enums from another schema file | "
                                   "import { ${1:Symbol} } from \"${2:./models.korvel}\" | snippet",
                                   "config | 9 | Database configuration | config {\n"
                                   "    database = \"${1|postgresql,mysql,sqlite|}\"\n"
                                   "    database_url = env(\"${2:DATABASE_URL}\")\n"
                                   "    read_replicas = []\n"
                                   "}\n | snippet | as is",
                                   "model | 7 | Define a persisted model | model ${1:ModelName} {\n"
                                   "    id String @id @default(uuid())\n"
                                   "    $0\n"
                                   "} | snippet | as is",
                                   "enum | 13 | Define a database enum | enum ${1:EnumName} {\n"
                                   "    ${2:VALUE}\n"
                                   "    $0\n"
                                   "} | snippet | as is",
                               }));
  // The detail is dereferenced, so each top-level item must carry one; its documentation is
  // exactly that detail as markup, and none of these items uses a text edit.
  for (const CompletionItem& item : top) {
    EXPECT_EQ(item.documentation, MarkupContent{*item.detail}) << item.label;
    EXPECT_EQ(item.text_edit, std::nullopt);
  }

  // A field item's detail is the field's written type, with its `[]` or `?` kept.
  EXPECT_EQ(describe_all(complete(post_with("  @@ids(^").c_str())),
            (std::vector<std::string>{"id | 5 | Integer | id", "tags | 5 | String[] | tags",
                                      "note | 5 | String? | note"}));
  EXPECT_EQ(describe_all(complete(post_with("  role Role @default(^").c_str())),
            (std::vector<std::string>{"USER | 20 | Role value | USER",
                                      "ADMIN | 20 | Role value | ADMIN"}));
  // Only the integer literal is a snippet: its insert text is a placeholder whose default is 0.
  EXPECT_EQ(describe_all(complete(post_with("  n Integer @default(^").c_str())),
            (std::vector<std::string>{
                "autoincrement() | 3 | Database-generated integer | autoincrement()",
                "snowflake() | 3 | Library-generated Snowflake ID | snowflake()",
                "integer | 12 | Integer literal | ${1:0} | snippet"}));
  // fields is written, so the remaining four argument snippets follow in the order of
  // kRelationArguments.
  EXPECT_EQ(describe_all(complete(post_with("  a User @relation(fields: [x], ^").c_str())),
            (std::vector<std::string>{
                "name | 10 | Disambiguate repeated relations | name: \"${1:RelationName}\" | "
                "snippet",
                "references | 10 | Referenced model fields | references: [${1:id}] | snippet",
                "onDelete | 10 | Action when a related row is deleted | onDelete: ${1:Cascade} | "
                "snippet",
                "onUpdate | 10 | Action when a referenced key changes | onUpdate: ${1:Cascade} | "
                "snippet"}));
  EXPECT_EQ(describe(complete(post_with("  a User @relation(name: ^").c_str()).at(0)),
            "relation name | 12 | Unique relation name | \"${1:RelationName}\" | snippet");
  // Index 3 follows the order of kActions: Cascade, Restrict, NoAction, SetNull.
  EXPECT_EQ(describe(complete(post_with("  a User @relation(onDelete: ^").c_str()).at(3)),
            "SetNull | 20 | Set the optional local foreign key to null | SetNull");
  // The label ends in a space, as in the config rows above, so describe() shows two spaces before
  // the first bar.
  EXPECT_EQ(describe(complete("config {\n  snowflake_node_id = ^\n}\n").at(0)),
            "env(...)  | 3 | Read from the environment | env(\"${1:DATABASE_URL}\") | snippet");
  // workspace is the first config key and its snippet spans several lines, hence "as is".
  EXPECT_EQ(describe(complete("config {\n  ^\n}\n").at(0)),
            "workspace | 9 | Named database configurations | workspace {\n"
            "    ${1:dev} {\n"
            "        database = \"${2|postgresql,mysql,sqlite|}\"\n"
            "        database_url = env(\"${3:DATABASE_URL}\")\n"
            "    }\n"
            "} | snippet | as is");
  EXPECT_EQ(describe(complete("config {\n  database = ^\n}\n").at(0)),
            "postgresql | 20 | PostgreSQL adapter | \"postgresql\"");
  EXPECT_EQ(describe(complete("enum E {\n  ^\n}\n").at(0)),
            "enum value | 20 | Add an enum value | ${1:VALUE} | snippet");
  EXPECT_EQ(describe_all(complete("model A {\n  ^\n}\n")).at(2),
            "relation | 5 | Relation field with a local foreign key | ${1:relation} ${2:Model}? "
            "@relation(fields: [${3:model_id}], references: [${4:id}]) | snippet");
  // Index 4 is the fifth block attribute; the insert text leaves out the `@@` that the label
  // shows.
  EXPECT_EQ(describe_all(complete("model A {\n  @@^\n}\n")).at(4),
            "@@table_name | 3 | Mapped database table name | table_name(\"${1:table_name}\") | "
            "snippet");
  // Field attributes likewise insert their name without the `@`; only @default and @relation are
  // snippets, with kind 3 instead of 10.
  EXPECT_EQ(describe_all(complete("model A {\n  a String @^\n}\n")),
            (std::vector<std::string>{
                "@id | 10 | Primary key | id", "@unique | 10 | Unique constraint | unique",
                "@index | 10 | Database index | index",
                "@fulltext | 10 | Full-text search index | fulltext",
                "@default | 3 | Default value | default(${1}) | snippet",
                "@relation | 3 | Model relation | relation(fields: [${1:field_id}], references: "
                "[${2:id}], onDelete: ${3:Cascade}, onUpdate: ${4:Cascade}) | snippet"}));
  // After the seven built-in scalars (indexes 0 to 6), index 7 is the enum R and index 8 the model
  // A, in declaration order.
  const std::vector<std::string> types =
      describe_all(complete("enum R {\n}\nmodel A {\n  a ^\n}\n"));
  EXPECT_EQ(types.at(0), "String | 25 | UTF-8 text | String");
  EXPECT_EQ(types.at(5), "Date | 25 | Calendar date without time | Date");
  EXPECT_EQ(types.at(7), "R | 13 | Schema enum | R");
  EXPECT_EQ(types.at(8), "A | 7 | Relation model | A");
}

TEST(SchemaCompletion, OpenCallArgumentsAndPresentNames) {
  // The result is the text after the opener, empty when nothing has been typed yet.
  EXPECT_EQ(open_call_arguments("@default(", "@default("), "");
  // The last opener counts: the closed @default(a) is skipped and "b, " is returned.
  EXPECT_EQ(open_call_arguments("@default(a) @default(b, ", "@default("), "b, ");
  // A nested call already written inside the arguments makes the result empty of any value.
  EXPECT_EQ(open_call_arguments("@default(uuid(), ", "@default("), std::nullopt);
  // The opener is matched case-sensitively.
  EXPECT_EQ(open_call_arguments("@Default(", "@default("), std::nullopt);
  // Only names followed by `:` or `=` count, even with no value after them; map, followed by a
  // comma, does not.
  EXPECT_EQ(present_argument_names("fields: [a, b], references = [c], map , name:"),
            (std::set<std::string, std::less<>>{"fields", "references", "name"}));
  // A type name that is no known scalar gets the generic description.
  EXPECT_EQ(scalar_type_description("Decimal"), "Korvel scalar");
  // ASCII whitespace and the Unicode spaces U+00A0 and U+3000 all split words, and leading and
  // trailing spaces leave no empty words.
  EXPECT_EQ(split_words("\u00a0 a\tbc\u3000d "), (std::vector<std::string_view>{"a", "bc", "d"}));
}

// Positions past the line, past the text, inside a surrogate pair or a malformed character
// change the list but never fail.
TEST(SchemaCompletion, AnyPositionAnswers) {
  // The second line holds a four-byte character that takes two UTF-16 units, and the third line
  // holds bytes that form no valid character.
  const std::string text = "model A {\n  n\xF0\x9F\x98\x80 String\n  b \xFF\xC3\n}\n";
  // One index is built once and reused for every position in the sweep.
  const ContextIndex index = owning_context_index(build_document_index(text));
  for (std::uint32_t line = 0; line < 7; ++line) {
    for (std::uint32_t character = 0; character < 24; ++character) {
      schema_completion_items(text, index, {line, character});
    }
  }
  // Past the end of a line: the whole line is the prefix.
  EXPECT_EQ(labels(schema_completion_items(
                "model A {\n  a \n}",
                owning_context_index(build_document_index("model A {\n  a \n}")), {1, 90})),
            "String, Boolean, Integer, Float, DateTime, Date, Json, A");
  // Past the text: outside every block.
  EXPECT_EQ(
      labels(schema_completion_items(
          "model A {\n}\n", owning_context_index(build_document_index("model A {\n}\n")), {40, 3})),
      kTopLevel);
  // Inside the surrogate pair, the prefix holds the whole character: one word, no space.
  EXPECT_EQ(labels(schema_completion_items(text, index, {1, 4})), "");
}

}  // namespace
}  // namespace korvel
