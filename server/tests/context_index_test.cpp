// A request's index shares the document's index and keeps the imported declarations beside it;
// every lookup through it must answer as on the copy that with_imported_declarations makes. Checked
// at every position of a few documents whose names come partly from imports.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "analysis/index_queries.hpp"
#include "printers.hpp"

namespace korvel {
namespace {

struct Document {
  // The document whose own index is built and queried.
  std::string_view text;
  // Text whose declarations are copied in as if imported; it may declare a name the document also
  // uses, as Post in the first entry and B in the second.
  std::string_view imported;
};

TEST(ContextIndex, AnswersAsTheCopiedIndex) {
  // The third document is empty, so its own index holds nothing and anything found there comes
  // from the imported Lonely.
  const Document documents[] = {
      {"import { User, Role } from \"u.korvel\"\nmodel Post {\n  id Integer @id\n  author User "
       "@relation(fields: [authorId], references: [id])\n  authorId Integer\n  role Role "
       "@default(ADMIN)\n  @@ids([id, authorId])\n}\n",
       "enum Role {\n  ADMIN\n}\nmodel User {\n  id Integer @id\n}\nmodel Post {\n  x "
       "Integer\n}\n"},
      {"model A {\n  b B?\n}\nenum B {\n  X\n}\nmodel {\n  c A\n}\n", "model B {\n  y A\n}\n"},
      {"", "model Lonely {}\n"},
  };
  for (const Document& document : documents) {
    const DocumentIndex own = build_document_index(document.text);
    const DeclarationCopies imported = copy_declarations(build_document_index(document.imported));
    const DocumentIndex copy = with_imported_declarations(own, imported);
    // The context index holds the document's index through a shared pointer beside the imported
    // copies, instead of merging them as the copy does.
    const ContextIndex shared(std::make_shared<const DocumentIndex>(own), imported);
    EXPECT_EQ(shared.declarations, copy.declarations);
    EXPECT_EQ(shared.tokens, copy.tokens);
    EXPECT_EQ(shared.end(), copy.end());
    // Lines run one past the last line and characters run past the end of every line here, so
    // positions outside the text are compared too.
    for (std::uint32_t line = 0; line <= copy.end().line + 1; ++line) {
      for (std::uint32_t character = 0; character < 90; ++character) {
        const Position position{line, character};
        const std::optional<IndexSymbol> symbol = symbol_at_position(copy, position);
        // ASSERT ends the test at the first differing symbol, since the later checks reuse it; the
        // streamed line:character names the failing position.
        ASSERT_EQ(symbol_at_position(shared, position), symbol) << line << ":" << character;
        EXPECT_EQ(token_at_position(shared, position), token_at_position(copy, position));
        const auto field = field_at_position(copy, position);
        const auto shared_field = field_at_position(shared, position);
        EXPECT_EQ(shared_field.has_value(), field.has_value());
        // Field values are compared only when both sides found one; a one-sided result is already
        // reported by the presence check above.
        if (field && shared_field) {
          EXPECT_EQ(*shared_field->field, *field->field);
        }
        // Definitions and references are asked of a symbol, so positions without one stop here.
        if (!symbol) continue;
        EXPECT_EQ(find_definition_range(shared, *symbol), find_definition_range(copy, *symbol));
        EXPECT_EQ(find_references(shared, *symbol), find_references(copy, *symbol));
      }
    }
    // Nothing is declared nowhere, so absence is compared as well, and every name is tried against
    // every document.
    for (const std::string_view name : {"User", "Role", "Post", "A", "B", "Lonely", "Nothing"}) {
      // Enums are compared only by presence; models found on both sides are also compared by value
      // below.
      EXPECT_EQ(find_model(shared, name) == nullptr, find_model(copy, name) == nullptr) << name;
      EXPECT_EQ(find_enum(shared, name) == nullptr, find_enum(copy, name) == nullptr) << name;
      if (find_model(copy, name) != nullptr) {
        EXPECT_EQ(*find_model(shared, name), *find_model(copy, name));
      }
    }
  }
}

}  // namespace
}  // namespace korvel
