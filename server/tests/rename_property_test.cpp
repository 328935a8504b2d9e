// The rename property, over every rename target of small projects: applying the edits to the
// project's files gives the same diagnostics with the new name in place of the old, the old
// symbol is named nowhere any more, and the new one exactly where the edits put it. New names are
// as long as the old ones, so that no range moves and diagnostics compare range for range.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "analysis/file_url.hpp"
#include "analysis/index_queries.hpp"
#include "analysis/workspace.hpp"
#include "diagnostics/document_diagnostics.hpp"
#include "features/rename.hpp"
#include "index_fixture.hpp"
#include "korvel_testing/property_run.hpp"
#include "printers.hpp"
#include "temp_directory.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

using Texts = std::map<std::string, std::string>;  // relative path to text

// Two projects: a main schema importing two files (one of them also imports the other, and one
// comes through config.imports), with relations, key lists, block attributes, enum defaults and
// a few faults that diagnostics name.
const Texts kProjects[] = {
    {{"korvel/schema.korvel", R"(config {
  database = postgresql
  database_url = env("DATABASE_URL")
  imports = ["tags.korvel"]
}

import { User, Role } from "users.korvel"
import { Post } from "posts.korvel"

model Account {
  id      Integer @id @default(autoincrement())
  ownerId Integer
  owner   User    @relation(fields: [ownerId], references: [id], onDelete: Cascade)
  role    Role    @default(ADMIN)
  label   Tag?
  @@uniques([ownerId, role])
}
)"},
     {"korvel/users.korvel", R"(enum Role {
  MEMBER
  ADMIN
}

model User {
  id       Integer @id
  email    String  @unique
  role     Role    @default(MEMBER)
  posts    Post[]
  accounts Account[]
  @@indexes([email, role])
}
)"},
     {"korvel/posts.korvel", R"(import { User } from "users.korvel"

model Post {
  id       Integer @id
  authorId Integer
  author   User    @relation(fields: [authorId], references: [id])
  editor   Usr
  title    String  @default("untitled")
  @@fulltexts([title])
  @@ids([id, authorId])
}
)"},
     {"korvel/tags.korvel", R"(enum Tag {
  RED
  GREEN
}

model Label {
  id   Integer @id
  tag  Tag     @default(RED)
  name String
  name String
}
)"}},
    // Duplicates and a model without a key: names shared by two declarations and by fields of
    // different models.
    {{"korvel/schema.korvel", R"(import { Shared } from "other.korvel"

model Shared {
  id   Integer @id
  peer Shared?
}

model Holder {
  name   String
  shared Shared @relation(fields: [name], references: [id])
}
)"},
     {"korvel/other.korvel", R"(model Shared {
  id    Integer @id
  name  String
}

enum Level {
  LOW
  LOW
  HIGH
}

model Gauge {
  id    Integer @id
  level Level   @default(LOW)
}
)"}},
};

class RenameProperty : public ::testing::Test {
 protected:
  // A fresh directory holding the texts.
  void write(const Texts& texts) {
    directory_ = std::make_unique<testing::TempDirectory>();
    for (const auto& [name, text] : texts) directory_->write(name, text);
  }

  std::string relative(const std::string& url) const {
    return file_url_to_path(url)->lexically_relative(directory_->path()).generic_string();
  }

  // The diagnostics of every file as lines, sorted; `back` turns the new name into the old one
  // in the messages.
  static std::vector<std::string> diagnostics(const Texts& texts,
                                              const std::pair<std::string, std::string>& back) {
    std::vector<std::string> lines;
    for (const auto& [name, text] : texts) {
      const bool is_main = name == "korvel/schema.korvel";
      for (const Diagnostic& diagnostic :
           compute_document_diagnostics(text, build_document_index(text), is_main)) {
        std::string message = diagnostic.message;
        if (!back.first.empty()) {
          for (std::size_t at = message.find(back.first); at != std::string::npos;
               at = message.find(back.first, at + back.second.size())) {
            message.replace(at, back.first.size(), back.second);
          }
        }
        lines.push_back(name + " " + testing::format_range(diagnostic.range) + " " +
                        diagnostic.code + " " + message);
      }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  std::unique_ptr<testing::TempDirectory> directory_;
};

// A name as long as `old`, of the same case at its start, found in none of the texts.
std::optional<std::string> fresh_name(const std::string& old, const Texts& texts) {
  for (char fill = 'q'; fill <= 'z'; ++fill) {
    std::string name(old.size(), fill);
    name[0] = old[0] >= 'A' && old[0] <= 'Z' ? static_cast<char>(fill - 'a' + 'A') : old[0];
    if (name == old) continue;
    const bool used = std::any_of(texts.begin(), texts.end(), [&](const auto& entry) {
      return entry.second.find(name) != std::string::npos;
    });
    if (!used) return name;
  }
  return std::nullopt;
}

std::string apply(std::string text, const std::vector<TextEdit>& edits) {
  // Lines of the text, each edit replacing the same number of characters on one line.
  std::vector<std::size_t> starts = {0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') starts.push_back(i + 1);
  }
  for (const TextEdit& edit : edits) {
    EXPECT_EQ(edit.range.start.line, edit.range.end.line);
    const std::size_t at = starts.at(edit.range.start.line) + edit.range.start.character;
    text.replace(at, edit.range.end.character - edit.range.start.character, edit.new_text);
  }
  return text;
}

TEST_F(RenameProperty, RenamesChangeOnlyTheSymbolsName) {
  int renamed = 0;
  testing::PropertyRun run;
  for (const Texts& original : kProjects) {
    write(original);
    for (const auto& [file, text] : original) {
      const DocumentIndex index = build_document_index(text);
      for (const IndexToken& token : index.tokens) {
        if (!run.more()) return;  // the run reports the failures when it ends
        if (token.kind() != IndexTokenKind::Identifier) continue;
        Workspace workspace;
        const fs::path path = *directory_ / file;
        const Project context_project = load_project(workspace, path, {});
        const SharedDocument document = context_project.documents.at(path);
        const ContextIndex context(std::shared_ptr<const DocumentIndex>(document, &document->index),
                                   imported_declarations(context_project, path));
        const Range range = index.range_of(token);
        const std::optional<IndexSymbol> symbol = symbol_at_position(context, range.start);
        if (!symbol) continue;
        const std::string old_name(index.text_of(token));
        const std::optional<std::string> new_name = fresh_name(old_name, original);
        if (!new_name) continue;
        const std::string what =
            file + " " + testing::format_range(range) + " " + old_name + " -> " + *new_name;

        run.check_case(what, [&] {
          const Project project = load_project(workspace, *directory_ / "korvel/schema.korvel", {});
          WorkspaceChanges changes;
          rename_edits_by_file(project, *symbol, *new_name, changes, FileNaming{});
          Texts edited = original;
          std::map<std::string, std::vector<Range>> edited_ranges;
          for (const auto& [url, edits] : changes) {
            const std::string name = relative(url);
            edited[name] = apply(edited.at(name), edits);
            for (const TextEdit& edit : edits) edited_ranges[name].push_back(edit.range);
          }

          EXPECT_EQ(diagnostics(edited, {*new_name, old_name}), diagnostics(original, {})) << what;

          // The old symbol is named nowhere; the new one exactly where the edits put it.
          IndexSymbol renamed_symbol = *symbol;
          std::visit(
              [&](auto& kind) {
                using Kind = std::decay_t<decltype(kind)>;
                if constexpr (std::is_same_v<Kind, IndexSymbol::Type>) {
                  kind.name = *new_name;
                } else if constexpr (std::is_same_v<Kind, IndexSymbol::Field>) {
                  kind.field = *new_name;
                } else {
                  kind.value = *new_name;
                }
              },
              renamed_symbol.kind);
          for (const auto& [name, text] : edited) {
            const DocumentIndex after = build_document_index(text);
            EXPECT_TRUE(find_references(after, *symbol).empty()) << what << " in " << name;
            EXPECT_EQ(find_references(after, renamed_symbol), edited_ranges[name])
                << what << " in " << name;
          }
          ++renamed;
        });
      }
    }
  }
  EXPECT_GT(renamed, 40);
}

}  // namespace
}  // namespace korvel
