// The answers of the document road kept byte for byte while its speed and memory are worked on:
// the published diagnostics (as the JSON the editor receives) and the formatting of generated
// schemas and of a few hundred edited copies of them are folded into one digest, checked against
// the digest that the straightforward implementation gave. A change that is meant to alter an
// answer updates the stored digest in the same commit, saying why.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/schema_document.hpp"
#include "diagnostics/document_diagnostics.hpp"
#include "features/formatting.hpp"
#include "features/outline.hpp"
#include "features/semantic_tokens.hpp"
#include "korvel_testing/property_run.hpp"
#include "lsp/json.hpp"
#include "lsp/jsonrpc.hpp"
#include "printers.hpp"
#include "protocol/lsp_types.hpp"

namespace korvel {
namespace {

// Models with scalar fields, defaults, relations both ways (some named, some ambiguous, some
// pointing at missing models), enums, block attributes and comments; one config block.
std::string generate_schema(int models, int variant) {
  std::string text = "// generated " + std::to_string(variant) + "\n";
  text += "config {\n  database = postgresql\n  database_url = env(\"DATABASE_URL\")\n";
  if (variant % 3 == 0) text += "  snowflake_node_id = env(\"NODE\")\n";
  text += "}\n\n";
  for (int i = 0; i < models; ++i) {
    const std::string n = std::to_string(i);
    const std::string next = std::to_string((i + 1) % models);
    if (i % 4 == 0) text += "enum Kind" + n + " {\n  One\n  Two\n  Two\n}\n\n";
    text += "# Model " + n + "\nmodel Item" + n + " {\n";
    text += "  id     Integer @id @default(" +
            std::string(variant % 3 == 0 ? "snowflake" : "autoincrement") + "())\n";
    text += "  name   String  @unique\n";
    text += "  score  Float?  @default(1.5)\n";
    if (i % 4 == 0) text += "  kind   Kind" + n + "\n";
    text += "  nextId Integer?\n";
    text += "  next   Item" + next + "? @relation(" + (i % 5 == 0 ? "" : "\"Link" + n + "\", ") +
            "fields: [nextId], references: [id])\n";
    if (i % 7 == 0)
      text += "  other  Item" + next + "? @relation(fields: [nextId], references: [id])\n";
    if (i % 6 == 0) text += "  ghost  Missing" + n + "\n";
    text += "  back   Item" + std::to_string((i + models - 1) % models) + "[]" +
            (i % 5 == 1 ? ""
                        : " @relation(\"Link" + std::to_string((i + models - 1) % models) + "\")") +
            "\n";
    text += "  @@index([name, score])\n}\n\n";
  }
  return text;
}

// A small deterministic generator, so the edits are the same on every machine.
struct Lcg {
  std::uint64_t state;
  std::uint64_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
  }
};

// The text with one edit: a character typed, a span deleted or a line duplicated.
std::string edit(const std::string& text, Lcg& random) {
  if (text.empty()) return "x";
  const std::size_t at = random.next() % text.size();
  const char* const typed = "a{}()[]@\"\n ?:,=#1";
  switch (random.next() % 3) {
    case 0:
      return text.substr(0, at) + typed[random.next() % 17] + text.substr(at);
    case 1:
      return text.substr(0, at) + text.substr(std::min(text.size(), at + 1 + random.next() % 12));
    default: {
      const std::size_t start =
          text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
      const std::size_t end =
          text.find('\n', at) == std::string::npos ? text.size() : text.find('\n', at) + 1;
      return text.substr(0, end) + text.substr(start, end - start) + text.substr(end);
    }
  }
}

// FNV-1a over every answer, each followed by a separator.
struct Digest {
  std::uint64_t value = 14695981039346656037ULL;
  void add(std::string_view bytes) {
    for (const char c : bytes) {
      value ^= static_cast<unsigned char>(c);
      value *= 1099511628211ULL;
    }
    value ^= 0xFF;
    value *= 1099511628211ULL;
  }
};

// What the editor receives for the document: its diagnostics as published, then the formatting
// answer (the edits, or the error's text).
// Returns whether the text had a syntax error.
bool add_answers(Digest& digest, const std::string& text, const std::string& uri) {
  const SharedDocument document = analyze_document(text);
  const bool is_main = uri.ends_with("/schema.korvel");
  OrderedJson diagnostics = OrderedJson::array();
  bool syntax_error = false;
  for (const Diagnostic& diagnostic :
       compute_document_diagnostics(document->text, document->index, is_main)) {
    diagnostics.push_back(diagnostic);
    syntax_error = syntax_error || diagnostic.code == "korvel.syntax";
  }
  digest.add(diagnostics.dump());
  const Result<std::vector<TextEdit>> edits =
      format_document(*document, uri, format_options(Json::array(), FormattingOptions{2, true}));
  if (edits) {
    OrderedJson answer = OrderedJson::array();
    for (const TextEdit& edit : *edits) answer.push_back(edit);
    digest.add(answer.dump());
  } else {
    digest.add(format_schema_error(edits.error()));
  }
  return syntax_error;
}

TEST(AnswerDigest, DiagnosticsAndFormattingOfGeneratedAndEditedSchemasAreUnchanged) {
  Digest digest;
  Lcg random{20261214};
  int documents = 0;
  int broken = 0;
  for (int variant = 0; variant < 6; ++variant) {
    const std::string uri =
        variant % 2 == 0 ? "file:///p/korvel/schema.korvel" : "file:///p/korvel/part.korvel";
    const std::string generated = generate_schema(8 + variant * 5, variant);
    add_answers(digest, generated, uri);
    ++documents;
    // One to three edits each, as a few keystrokes make: some keep the schema readable, some
    // break it.
    for (int step = 0; step < 50; ++step) {
      std::string text = generated;
      for (int k = 0; k <= step % 3; ++k) text = edit(text, random);
      broken += add_answers(digest, text, uri) ? 1 : 0;
      ++documents;
    }
  }
  EXPECT_EQ(documents, 306);
  // Both roads of the pass are taken often: the checks of a parsed schema and the syntax error.
  EXPECT_GT(broken, 50);
  EXPECT_LT(broken, 250);
  EXPECT_EQ(digest.value, 11903676435389831679u);
}

// Long schemas: the tables of the pass grow and look ahead where short ones never reach. Their
// diagnostics and those of a few edited copies, as published, are kept like those above.
TEST(AnswerDigest, DiagnosticsOfLongSchemasAreUnchanged) {
  Digest digest;
  Lcg random{20261215};
  for (int variant = 0; variant < 4; ++variant) {
    const std::string uri =
        variant % 2 == 0 ? "file:///p/korvel/schema.korvel" : "file:///p/korvel/part.korvel";
    // 300 to 600 KB of text.
    const std::string generated = generate_schema(900 + variant * 300, variant);
    for (int step = 0; step < 6; ++step) {
      std::string text = generated;
      for (int k = 0; k < step; ++k) text = edit(text, random);
      const SharedDocument document = analyze_document(text);
      OrderedJson diagnostics = OrderedJson::array();
      for (const Diagnostic& diagnostic : compute_document_diagnostics(
               document->text, document->index, uri.ends_with("/schema.korvel"))) {
        diagnostics.push_back(diagnostic);
      }
      digest.add(diagnostics.dump());
    }
  }
  EXPECT_EQ(digest.value, 16574079083621573522u);
}

// The large answers written straight as JSON text, as whole response messages: the outline, the
// semantic tokens and the formatting of a long schema (about 2 MB of answers), and of a copy
// broken by an edit (the outline and tokens still answer; formatting gives its error). Folding
// ranges go the road of values, beside them.
TEST(AnswerDigest, WrittenAnswersOfALongSchemaAreUnchanged) {
  Digest digest;
  Lcg random{20261216};
  const std::string generated = generate_schema(1500, 2);
  for (const std::string& text : {generated, edit(edit(generated, random), random)}) {
    const SharedDocument document = analyze_document(text);
    const DocumentIndex& index = document->index;
    digest.add(
        encode_result(Json(1), RequestResult(written_json(document_symbols(index)))).joined());
    digest.add(encode_result(Json("2"), RequestResult(written_json(semantic_tokens_full(index))))
                   .joined());
    digest.add(encode_result(Json(3), RequestResult(OrderedJson(folding_ranges(index)))).joined());
    const Result<std::vector<TextEdit>> edits =
        format_document(*document, "file:///p/korvel/part.korvel",
                        format_options(Json::array(), FormattingOptions{4, true}));
    digest.add(edits ? encode_result(Json(4), RequestResult(written_json(*edits))).joined()
                     : format_schema_error(edits.error()));
  }
  EXPECT_EQ(digest.value, 11715415569206104242u);
}

// The server's road parses a changed text once and hands the tree to the diagnostic pass; it
// must give what the separate analysis and pass give, imports included.
TEST(AnswerDigest, OneParseForAnalysisAndDiagnosticsGivesTheSameDocumentAndDiagnostics) {
  Lcg random{7};
  const std::string generated = "import { Item1 } from \"./a.korvel\"\nimport { B } from \"b\n" +
                                generate_schema(6, 1) + "config { imports = [\"./c.korvel\"] }\n";
  testing::PropertyRun run;
  for (int step = 0; step < 60 && run.more(); ++step) {
    std::string text = generated;
    for (int k = 0; k < step % 3; ++k) text = edit(text, random);
    run.check(text, [](const std::string& text) {
      for (const bool is_main : {false, true}) {
        const SharedDocument separate = analyze_document(text);
        const AnalyzedDocument together = analyze_document_and_tree(text);
        EXPECT_EQ(together.document->text, separate->text);
        EXPECT_EQ(together.document->index, separate->index);
        EXPECT_EQ(together.document->imports, separate->imports);
        EXPECT_EQ(compute_document_diagnostics(text, together.document->index, together.parsed.tree,
                                               is_main),
                  compute_document_diagnostics(text, separate->index, is_main))
            << is_main;
      }
    });
  }
}

}  // namespace
}  // namespace korvel
