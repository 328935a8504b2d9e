// Word- and line-level edits of valid schemas, so that many edited texts still parse and reach
// the rules: the checker never crashes, answers the same twice, and places every error at the
// first character of a node (an item's keyword, a key or field name, or an attribute's `@`).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "checker_fixture.hpp"
#include "korvel/checker.hpp"
#include "korvel/parser.hpp"
#include "korvel/schema_items.hpp"
#include "schema_printers.hpp"

namespace korvel {
namespace {

const char* const kSeeds[] = {
    R"(config {
  custom_derives = []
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
model Node {
  id Integer @id
  name String
  parentId Integer? @default(0)
  parent Node? @relation("Tree", fields: [parentId], references: [id], onUpdate: SetDefault)
  children Node[] @relation("Tree")
  @@uniques([name, parentId])
  @@fulltexts([name])
}
)",
    R"(config {
  database = mysql
  database_url = env("URL")
}
model User {
  id Integer @id
  code Integer @unique
  posts Post[] @relation("Wrote")
  edits Post[] @relation(name: Edited)
  profile Profile?
  followers User[] @relation("F")
  follows User[] @relation("F")
}
model Post {
  id Integer @id
  authorId Integer
  editorId Integer?
  slug String @fulltext
  author User? @relation("Wrote", fields: [authorId], references: [id], map: "fk")
  editor User? @relation(name: "Edited", fields: [editorId], references: [id])
  tags Tag[]
}
model Tag {
  id String @id @default(uuid())
  posts Post[]
}
model Profile {
  id Integer @id
  a Integer
  b Integer
  user User? @relation(fields: [a, b], references: [id, code])
  @@uniques([a, b])
  @@indexes([a])
}
)",
};

// Words that keep a line parseable more often than random characters would.
const char* const kWords[] = {
    "User",
    "Post",
    "Node",
    "Role",
    "id",
    "userId",
    "authorId",
    "name",
    "a",
    "Integer",
    "Integer?",
    "String",
    "DateTime",
    "Date",
    "User?",
    "User[]",
    "Post[]",
    "Node?",
    "Node[]",
    "Tag?",
    "Role[]",
    "type",
    "@id",
    "@unique",
    "@index",
    "@fulltext",
    "@default(now())",
    "@default(snowflake())",
    "@default(cuid())",
    "@relation(\"Tree\")",
    "@relation(name: \"\")",
    "@relation(fields: [id], references: [id])",
    "@relation(fields: [userId, a], references: [id, id])",
    "@relation(onDelete: SetNull)",
    "@relation(map: m)",
    "@@ids([id])",
    "@@uniques([id, a])",
    "@@indexes([name])",
    "@@fulltexts([id])",
    "@@table_name(\" \")",
    "@index(map: \"post_slug\")",
    "@index(x)",
    "database",
    "database_url",
    "imports",
    "snowflake_node_id",
    "min_connection",
    "=",
    "env(\"\")",
    "env(\"A\")",
    "sqlite",
    "pgbouncer",
    "0",
    "[]",
    "[\"a.korvel\"]",
};

// Whole lines that keep the braces balanced.
const char* const kLines[] = {
    "model X { x X? }",
    "enum E { A A }",
    "config { }",
    "  x X?",
    "  xs X[]",
    "  @@ids([id])",
    "database = \"sqlite\"",
    "imports = [\"a.korvel\"]",
    "import { A } from \"a.korvel\"",
};

bool opens_or_closes(const std::string& line) {
  return line.find_first_of("{}") != std::string::npos;
}

class Edits {
 public:
  explicit Edits(std::uint64_t seed) : state_(seed) {}

  std::size_t below(std::size_t bound) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(state_ >> 33) % bound;
  }

  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

  // One to four edits: a line dropped, repeated or added, or one word of a line dropped,
  // replaced or added. Lines with braces are left alone so that most texts still parse.
  void apply(std::vector<std::string>& lines) {
    for (std::size_t edits = 1 + below(4); edits > 0; --edits) {
      const std::size_t at = below(lines.size());
      const auto position = lines.begin() + static_cast<std::ptrdiff_t>(at);
      const std::size_t kind = below(8);
      if (kind == 2) {
        lines.insert(position, pick(kLines));
        continue;
      }
      if (opens_or_closes(lines[at])) continue;
      if (kind == 0) {
        lines.erase(position);
        continue;
      }
      if (kind == 1) {
        lines.insert(position, lines[at]);
        continue;
      }
      std::vector<std::string> words;
      std::istringstream in(lines[at]);
      for (std::string word; in >> word;) words.push_back(word);
      const auto word_at = [&](std::size_t index) {
        return words.begin() + static_cast<std::ptrdiff_t>(index);
      };
      if (kind == 3 && !words.empty()) {
        words.erase(word_at(below(words.size())));
      } else if (kind <= 5 && !words.empty()) {
        words[below(words.size())] = pick(kWords);
      } else {
        words.insert(word_at(below(words.size() + 1)), pick(kWords));
      }
      std::string line = " ";
      for (const std::string& word : words) line += " " + word;
      lines[at] = line;
    }
  }

 private:
  std::uint64_t state_;
};

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The character at a 1-based line and column of an ASCII text, or NUL outside it.
char char_at(const std::vector<std::string>& lines, std::uint64_t line, std::uint64_t column) {
  if (line < 1 || line > lines.size()) return '\0';
  const std::string& text = lines[line - 1];
  if (column < 1 || column > text.size()) return '\0';
  return text[column - 1];
}

bool starts_a_node(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '@';
}

TEST(CheckerFuzz, EditedSchemasGetOneWellPlacedError) {
  for (const char* seed : kSeeds) {
    ASSERT_EQ(testing::compile_outcome(seed), "ok");
  }
  Edits edits(20240611);
  int reached_rules = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> lines = split_lines(edits.pick(kSeeds));
    edits.apply(lines);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    if (!parse_schema_text(text).ok()) continue;
    ++reached_rules;

    const Result<Schema> compiled = compile_schema_text(text);
    const Result<Schema> again = compile_schema_text(text);
    ASSERT_EQ(compiled.ok(), again.ok()) << text;
    if (compiled.ok()) continue;
    const SchemaError& error = compiled.error();
    ASSERT_EQ(error, again.error()) << text;
    ASSERT_FALSE(error.message.empty()) << text;
    if (!error.file) {
      // The settings rules name no place.
      ASSERT_EQ(error.line, 1u) << text;
      ASSERT_EQ(error.column, 1u) << text;
      ASSERT_TRUE(error.notes.empty()) << text;
      continue;
    }
    ASSERT_EQ(*error.file, "schema.korvel") << text;
    ASSERT_TRUE(starts_a_node(char_at(lines, error.line, error.column)))
        << format_schema_error(error) << "\n"
        << text;
    ASSERT_LE(error.notes.size(), 1u) << text;
    for (const ErrorNote& note : error.notes) {
      ASSERT_TRUE(note.message == "first declaration is here" ||
                  note.message == "first config block is here")
          << text;
      ASSERT_EQ(note.file, "schema.korvel") << text;
      ASSERT_TRUE(starts_a_node(char_at(lines, note.line, note.column))) << text;
      // The first occurrence stands before the repeat.
      ASSERT_TRUE(note.line < error.line || (note.line == error.line && note.column < error.column))
          << format_schema_error(error) << "\n"
          << text;
    }
  }
  // A good share of the edits must reach the rules, or the test says little about them.
  EXPECT_GT(reached_rules, 600);
}

// The rules run on batches of models as the facts are read (one model at a time, a few, all at
// once) find what the phases find one after the other over the whole schema, error for error:
// each phase's first error in model order, an earlier phase's winning wherever it stands.
TEST(CheckerFuzz, RulesRunAsTheModelsAreReadAnswerAsThePhasesInTurn) {
  const std::size_t kBatches[] = {1, 3, 8, checker::SchemaItems::kCheckBatchFields};
  Edits edits(20261214);
  int failed = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> lines = split_lines(edits.pick(kSeeds));
    edits.apply(lines);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    const Result<Schema> parsed = parse_schema_text(text);
    if (!parsed.ok()) continue;
    const Status in_turn = validate_schema(checker::SchemaItems(parsed->items));
    failed += !in_turn.ok();
    for (std::size_t batch : kBatches) {
      const checker::SchemaItems items(parsed->items, nullptr, true, batch);
      ASSERT_TRUE(items.checked().has_value());
      const Status& checked = *items.checked();
      ASSERT_EQ(checked.ok(), in_turn.ok()) << "batch " << batch << "\n" << text;
      if (!checked.ok()) {
        ASSERT_EQ(checked.error(), in_turn.error()) << "batch " << batch << "\n" << text;
      }
    }
  }
  // Both outcomes must be common, or the comparison says little.
  EXPECT_GT(failed, 300);
}

}  // namespace
}  // namespace korvel
