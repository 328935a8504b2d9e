// Hover texts over a small schema whose `Profile` model comes from an import: each row places the
// cursor with `^` in a snippet that occurs once in the schema and gives the whole expected
// Markdown (empty for no answer). The answer's range is the word under the cursor.
#include "features/hover.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "index_fixture.hpp"

namespace korvel {
namespace {

constexpr std::string_view kSchema = R"(config {
  database = postgresql
  database_url = env("DATABASE_URL")
}

import { Profile } from "profile.korvel"

enum Role {
  USER
  ADMIN
}

enum Empty {}

model User {
  id      Integer  @id @default(autoincrement())
  role    Role     @default(USER)
  posts   Post[]
  profile Profile?
  nick    string
}

model Post {
  id       Integer @id
  authorId Integer
  author   User    @relation(fields: [authorId], references: [id], onDelete: Cascade)
  editor   User    @relation(fields: [authorId])
  tags     String[]
  created  DateTime @default(now())
  @@indexes([authorId])
}
)";

constexpr std::string_view kImported = R"(model Profile {
  id   Integer
  user User
  bio  String
}
)";

// The position of the `^` in the one occurrence of the snippet (without its `^`) in the text.
Position cursor_in(std::string_view text, std::string_view snippet) {
  const std::size_t caret = snippet.find('^');
  const std::string plain =
      std::string(snippet.substr(0, caret)) + std::string(snippet.substr(caret + 1));
  const std::size_t at = text.find(plain);
  EXPECT_NE(at, std::string_view::npos) << snippet;
  EXPECT_EQ(text.find(plain, at + 1), std::string_view::npos) << "not unique: " << snippet;
  const std::size_t offset = at + caret;
  const std::size_t line_start = text.rfind('\n', offset == 0 ? 0 : offset - 1);
  Position position;
  position.line = static_cast<std::uint32_t>(std::count(text.begin(), text.begin() + offset, '\n'));
  position.character = static_cast<std::uint32_t>(
      line_start == std::string_view::npos || offset == 0 ? offset : offset - line_start - 1);
  return position;
}

ContextIndex context_index(std::string_view text, std::string_view imported) {
  return ContextIndex{std::make_shared<const DocumentIndex>(build_document_index(text)),
                      copy_declarations(build_document_index(imported))};
}

std::string fenced(std::string_view code) {
  return "```korvel\n" + std::string(code) + "\n```";
}

struct HoverCase {
  std::string_view snippet;
  std::string expected;
};

TEST(Hover, TextsOfDeclarationsKeywordsAndMisses) {
  const HoverCase cases[] = {
      // Declarations, counted from what this file sees: `Profile` is imported.
      {"model ^User {",
       fenced("model User") + "\n\nPersisted model with **5 fields** and **2 relations**."},
      {"posts   ^Post[]",
       fenced("model Post") + "\n\nPersisted model with **6 fields** and **2 relations**."},
      {"profile ^Profile?",
       fenced("model Profile") + "\n\nPersisted model with **3 fields** and **1 relations**."},
      {"import { ^Profile }",
       fenced("model Profile") + "\n\nPersisted model with **3 fields** and **1 relations**."},
      {"role    ^Role", fenced("enum Role") + "\n\nAllowed values: `USER`, `ADMIN`"},
      {"enum ^Empty", fenced("enum Empty") + "\n\nAllowed values: "},
      // Fields: the type text, and for relations the key lists when both are named.
      {"^author   User",
       fenced("Post.author: User") + "\n\nModel relation: `[authorId]` references `User.[id]`."},
      {"^editor", fenced("Post.editor: User") + "\n\nModel relation"},
      {"^posts", fenced("User.posts: Post[]") + "\n\nModel relation"},
      {"^profile Profile?", fenced("User.profile: Profile?") + "\n\nModel relation"},
      {"^tags", fenced("Post.tags: String[]")},
      {"fields: [^authorId], references", fenced("Post.authorId: Integer")},
      {"references: [^id]", fenced("User.id: Integer")},
      {"@@indexes([^authorId])", fenced("Post.authorId: Integer")},
      // Enum values, in their enum and in a default of a field of that enum.
      {"@default(^USER)", fenced("Role.USER") + "\n\nEnum value."},
      {"  ^ADMIN", fenced("Role.ADMIN") + "\n\nEnum value."},
      // Fixed texts.
      {"id      ^Integer", fenced("Integer") + "\n\nSigned 64-bit integer."},
      {"created  ^DateTime",
       fenced("DateTime") +
           "\n\nDate and time represented as a UTC `DateTime` in generated Rust models."},
      {"tags     ^String[]",
       fenced("String") +
           "\n\nUTF-8 text. Maps to `TEXT` on PostgreSQL/SQLite and `VARCHAR(255)` on MySQL."},
      {"User    @^relation(fields: [authorId], references",
       "`@relation(...)` defines foreign keys, references, relation names, and referential "
       "actions."},
      {"onDelete: ^Cascade", "Propagates the referenced update or deletion to related rows."},
      {"@default(^autoincrement",
       "`autoincrement()` delegates integer ID generation to the database."},
      {"@default(^now", "`now()` uses the current date or UTC timestamp."},
      {"Integer  @^id", "`@id` marks this field as the model's primary key."},
      {"@@^indexes", "`@@indexes([...])` creates a composite standard index."},
      {"^model Post", "Defines a persisted database model and its relations."},
      {"^database_url", "Primary database URL. It must be loaded through `env(...)`."},
      {"= ^env(", "Reads a configuration value from an environment variable."},
      // Nothing to say: a lower-case scalar, a string, punctuation, white space, a word outside
      // the tables, the end of a word.
      {"nick    ^string", ""},
      {"env(^\"DATABASE_URL\")", ""},
      {"posts   Post^[]", ""},
      {"model User ^{", ""},
      {"^  nick", ""},
      {"onDelete^: Cascade", ""},
      {"= ^postgresql", ""},
  };
  const ContextIndex index = context_index(kSchema, kImported);
  for (const HoverCase& row : cases) {
    const Position cursor = cursor_in(kSchema, row.snippet);
    const std::optional<HoverText> hover = hover_at(index, cursor);
    EXPECT_EQ(hover ? hover->markdown : "", row.expected) << row.snippet;
    if (!hover || row.expected.empty()) continue;
    // The range is that of the word under the cursor, which every row places at its start.
    const std::string_view word = [&] {
      const std::string_view rest = row.snippet.substr(row.snippet.find('^') + 1);
      return rest.substr(0, rest.find_first_not_of(
                                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"));
    }();
    const Range expected{cursor,
                         {cursor.line, cursor.character + static_cast<std::uint32_t>(word.size())}};
    EXPECT_EQ(testing::format_range(hover->range), testing::format_range(expected)) << row.snippet;
  }
}

// Every word of the fixed tables, each answered exactly; a scalar type's text is fenced.
TEST(Hover, KeywordTable) {
  const std::pair<std::string_view, std::string_view> words[] = {
      {"Boolean", "```korvel\nBoolean\n```\n\nBoolean value."},
      {"Float", "```korvel\nFloat\n```\n\nDouble-precision floating-point number."},
      {"Date",
       "```korvel\nDate\n```\n\nCalendar date represented as `NaiveDate` in generated Rust "
       "models."},
      {"Json", "```korvel\nJson\n```\n\nStructured JSON value."},
      {"enum", "Defines a database enum and generates a matching Rust enum."},
      {"config", "Configures the database adapter, primary URL, replicas, and ID generation."},
      {"unique", "`@unique` creates a unique constraint for this field."},
      {"index", "`@index` creates a standard database index for this field."},
      {"fulltext", "`@fulltext` enables native full-text search for this String field."},
      {"default", "`@default(...)` supplies a literal, enum, or generated default value."},
      {"ids", "`@@ids([...])` defines the model's composite primary key."},
      {"uniques", "`@@uniques([...])` creates a composite unique constraint."},
      {"fulltexts", "`@@fulltexts([...])` creates a composite full-text index for String fields."},
      {"table_name", "`@@table_name(\"...\")` maps the model to a database table name."},
      {"uuid", "`uuid()` generates a UUID value in the Korvel library."},
      {"snowflake",
       "`snowflake()` generates a distributed Snowflake ID using `snowflake_node_id`."},
      {"Restrict", "Rejects the update or deletion while related rows exist."},
      {"NoAction", "Leaves enforcement timing and behavior to the database."},
      {"SetNull", "Sets optional local foreign-key fields to null."},
      {"SetDefault", "Sets local foreign-key fields to their declared defaults."},
      {"database", "Selects `postgresql`, `mysql`, or `sqlite`."},
      {"read_replicas", "Optional environment-backed URLs used in round-robin reads."},
      {"connection", "Selects PostgreSQL `direct` or `pgbouncer` connection behavior."},
      {"min_connection", "Minimum PostgreSQL Direct pool size. Defaults to `2`."},
      {"max_connection", "Maximum PostgreSQL Direct pool size. Defaults to `10`."},
      {"with_logger", "Enables SQL query logging when set to `true`. Defaults to `false`."},
      {"snowflake_node_id", "Environment-backed node ID required by `snowflake()`."},
      {"imports",
       "Imports every declaration from schema files listed by the main `schema.korvel`."},
  };
  for (const auto& [word, text] : words) {
    EXPECT_EQ(keyword_hover_text(word).value_or("none"), text) << word;
  }
  for (const std::string_view word : {"json", "Model", "STRING", "relations", ""}) {
    EXPECT_FALSE(keyword_hover_text(word).has_value()) << word;
  }
}

// A type that the context does not know answers nothing; once imported, a name of both a model
// and an enum is described as the model.
TEST(Hover, DeclarationsOutOfReach) {
  const std::string_view text = "model A {\n  b B\n}\n";
  const ContextIndex alone = context_index(text, "");
  EXPECT_FALSE(hover_at(alone, cursor_in(text, "b ^B")).has_value());
  const ContextIndex with_b = context_index(text, "enum B { ONE }\nmodel B { x Integer }\n");
  EXPECT_EQ(hover_at(with_b, cursor_in(text, "b ^B"))->markdown,
            fenced("model B") + "\n\nPersisted model with **1 fields** and **0 relations**.");
  EXPECT_EQ(hover_at(with_b, cursor_in(text, "^b B"))->markdown,
            fenced("A.b: B") + "\n\nModel relation");
}

}  // namespace
}  // namespace korvel
