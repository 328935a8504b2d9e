// The plain-text forms of snippets and Markdown that an editor without either receives, and the
// fitting of completion items and signature help to what an editor announced.
#include "protocol/plain_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/completion.hpp"
#include "features/signature_help.hpp"
#include "printers.hpp"
#include "protocol/completion.hpp"

namespace korvel {
namespace {

// name labels a failing case, text is the input and plain is the expected output.
struct TextCase {
  const char* name;
  const char* text;
  const char* plain;
};

TEST(SnippetPlainText, InsertsWhatTheSnippetWouldWithItsDefaults) {
  const TextCase cases[] = {
      {"placeholders",
       "${1:relation} ${2:Model}? @relation(fields: [${3:model_id}], references: [${4:id}])",
       "relation Model? @relation(fields: [model_id], references: [id])"},
      {"tab stops and a closing brace of the text",
       "enum ${1:EnumName} {\n    ${2:VALUE}\n    $0\n}", "enum EnumName {\n    VALUE\n    \n}"},
      {"an empty tab stop in braces", "default(${1})", "default()"},
      {"tab stops of several digits", "a$12b${10}c$0", "abc"},
      {"nested placeholders", "${1:outer ${2:inner ${3:deepest}} end}!",
       "outer inner deepest end!"},
      {"a choice gives its first option", "database = \"${1|postgresql,mysql,sqlite|}\"",
       "database = \"postgresql\""},
      {"escapes inside a choice", "${1|a\\,b\\|c,d|} x", "a,b|c x"},
      {"a brace in a placeholder closes it", "\"${1:{}}\"", "\"{}\""},
      {"escapes", "\\$1 \\} \\\\ ${1:a\\}b}", "$1 } \\ a}b"},
      {"an escaped backslash before a tab stop", "\\\\$1", "\\"},
      {"a backslash before anything else stays", "a\\nb\\,c", "a\\nb\\,c"},
      {"a dollar before anything but a digit or brace stays", "cost $ 5, $name, a$",
       "cost $ 5, $name, a$"},
      {"a brace without a digit is text", "${name} ${:x}", "${name} ${:x}"},
      {"a brace at the end is text", "${", "${"},
      {"a tab stop cut short is text", "x ${1", "x ${1"},
      {"a placeholder left open keeps its text", "x ${1:abc", "x abc"},
      {"a choice left open keeps its first option", "x ${1|a,b", "x a"},
      {"no snippet syntax", "id String @id @default(uuid())", "id String @id @default(uuid())"},
      {"empty", "", ""},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(snippet_plain_text(c.text), c.plain) << c.name;
  }
}

// Fence lines are dropped and their contents kept exactly as written. Inline backticks and double
// asterisks are removed, while single asterisks and underscores stay.
TEST(MarkdownPlainText, KeepsTheWordsWithoutMarkup) {
  const TextCase cases[] = {
      {"model summary",
       "```korvel\nmodel User\n```\n\nPersisted model with **3 fields** and **2 relations**.",
       "model User\n\nPersisted model with 3 fields and 2 relations."},
      {"scalar type",
       "```korvel\nString\n```\n\nUTF-8 text. Maps to `TEXT` on PostgreSQL/SQLite and "
       "`VARCHAR(255)` on MySQL.",
       "String\n\nUTF-8 text. Maps to TEXT on PostgreSQL/SQLite and VARCHAR(255) on MySQL."},
      {"relation field",
       "```korvel\nPost.author: User?\n```\n\nModel relation: `[author_id]` references "
       "`User.[id]`.",
       "Post.author: User?\n\nModel relation: [author_id] references User.[id]."},
      {"code stands as written inside a fence", "```korvel\na `b` **c** *d*\n```",
       "a `b` **c** *d*"},
      {"inline code", "`@@table_name(\"...\")` maps the model",
       "@@table_name(\"...\") maps the model"},
      {"single asterisks and underscores stay", "a * b_c_d", "a * b_c_d"},
      {"plain text", "Role value", "Role value"},
      {"a final line break stays", "a\n", "a\n"},
      {"empty", "", ""},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(markdown_plain_text(c.text), c.plain) << c.name;
  }
}

// A MarkupContent built without a kind is treated as Markdown here. Content already marked as
// plain text is never stripped, even when it looks like Markdown.
TEST(MarkdownPlainText, ConvertsOnlyWhenPlainTextIsAsked) {
  const MarkupContent markdown{"**x**"};
  EXPECT_EQ(in_kind(markdown, MarkupKind::Markdown), markdown);
  EXPECT_EQ(in_kind(markdown, MarkupKind::PlainText), (MarkupContent{"x", MarkupKind::PlainText}));
  const MarkupContent plain{"**x**", MarkupKind::PlainText};
  EXPECT_EQ(in_kind(plain, MarkupKind::PlainText), plain);
}

// This client accepts snippets and a per-signature active parameter, and leaves the documentation
// kinds at their defaults.
ClientCapabilities takes_everything() {
  ClientCapabilities client;
  client.completion_snippets = true;
  client.signature_active_parameter = true;
  return client;
}

// This client asks for plain text in completion, hover and signature documentation, and leaves
// snippets and the per-signature active parameter unset.
ClientCapabilities takes_plain_text() {
  ClientCapabilities client;
  client.completion_documentation = MarkupKind::PlainText;
  client.hover_content = MarkupKind::PlainText;
  client.signature_documentation = MarkupKind::PlainText;
  return client;
}

TEST(FitToClient, SnippetsBecomePlainTextWhereTheyAreNotTaken) {
  // This item's insert text is dropped and a snippet text edit takes its place, so the conversion
  // must also reach the edit's new text.
  CompletionItem edit = snippet_completion_item("x", CompletionItemKind::Value, "**d**", "");
  edit.insert_text.reset();
  edit.text_edit = TextEdit{Range{{0, 1}, {0, 2}}, "f(${1:a}, ${2|b,c|})$0"};
  const std::vector<CompletionItem> built = {
      snippet_completion_item("s", CompletionItemKind::Value, "d", "${1:name}: ${2:Type}"),
      completion_item("p", CompletionItemKind::Value, "d", "${1:stays}"),
      edit,
  };

  // For a client that takes everything, the only change is the sort text, which becomes the item's
  // index. With three items, that gives "0", "1" and "2".
  std::vector<CompletionItem> snippets = built;
  fit_to_client(snippets, takes_everything());
  for (std::size_t i = 0; i < built.size(); ++i) {
    CompletionItem expected = built[i];
    expected.sort_text = std::to_string(i);
    EXPECT_EQ(snippets[i], expected) << built[i].label;
  }

  std::vector<CompletionItem> plain = built;
  fit_to_client(plain, takes_plain_text());
  EXPECT_EQ(plain[0].insert_text, "name: Type");
  EXPECT_EQ(plain[0].insert_text_format, InsertTextFormat::PlainText);
  // A plain item keeps its text, even one that looks like a snippet, and its absent format.
  EXPECT_EQ(plain[1].insert_text, "${1:stays}");
  EXPECT_FALSE(plain[1].insert_text_format.has_value());
  // ${1:a} leaves "a", the choice leaves its first option "b" and $0 vanishes, giving "f(a, b)".
  EXPECT_EQ(plain[2].text_edit->new_text, "f(a, b)");
  EXPECT_FALSE(plain[2].insert_text.has_value());
  // The "**d**" documentation also turns into plain text here, as "d".
  EXPECT_EQ(plain[2].documentation, (MarkupContent{"d", MarkupKind::PlainText}));
}

// Sorted as texts, the sort texts give back the list's order, whatever its length.
TEST(FitToClient, SortTextsKeepTheListsOrder) {
  // The lengths sit on both sides of powers of ten. With length 10 the largest index "9" is one
  // digit wide. With length 11 the width is two ("00" to "10"), so string order still matches list
  // order.
  for (const std::size_t length : {1u, 9u, 10u, 11u, 100u, 101u, 1234u}) {
    std::vector<CompletionItem> items(length);
    fit_to_client(items, ClientCapabilities{});
    // The width is the number of digits of the largest index. For length 101, the last index "100"
    // gives 3, so the items run from "000" to "100".
    const std::size_t width = std::to_string(length - 1).size();
    for (std::size_t i = 0; i < length; ++i) {
      ASSERT_TRUE(items[i].sort_text.has_value());
      EXPECT_EQ(items[i].sort_text->size(), width) << length;
      if (i > 0) {
        EXPECT_LT(*items[i - 1].sort_text, *items[i].sort_text) << length;
      }
    }
  }
  // An empty list is checked separately and stays empty. The width computation above, which uses
  // length - 1, is not run for it.
  std::vector<CompletionItem> none;
  fit_to_client(none, ClientCapabilities{});
  EXPECT_TRUE(none.empty());
}

TEST(FitToClient, SignatureHelp) {
  // The text before the cursor, "@relation(name: \"x\", ", is 21 characters long. It holds one
  // finished argument, so the second parameter, index 1, is active.
  const SignatureHelp built = *signature_help_at("@relation(name: \"x\", ", {0, 21});
  ASSERT_EQ(built.signatures.at(0).active_parameter, 1u);

  SignatureHelp announced = built;
  // For a client that takes everything, nothing in the help changes.
  fit_to_client(announced, takes_everything());
  EXPECT_EQ(announced, built);

  // Without the signature's own active parameter the help-wide one repeats it; plain text
  // reaches the signature's and each parameter's documentation.
  SignatureHelp plain = built;
  fit_to_client(plain, takes_plain_text());
  // The help-wide active parameter is set to the signature's value 1, and the signature keeps its
  // own.
  EXPECT_EQ(plain.active_parameter, 1u);
  EXPECT_EQ(plain.signatures[0].active_parameter, 1u);
  EXPECT_EQ(plain.signatures[0].documentation.kind, MarkupKind::PlainText);
  for (const ParameterInformation& parameter : plain.signatures[0].parameters) {
    EXPECT_EQ(parameter.documentation.kind, MarkupKind::PlainText) << parameter.label;
  }
}

}  // namespace
}  // namespace korvel
