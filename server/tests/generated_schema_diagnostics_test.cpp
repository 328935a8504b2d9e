// Generated schemas full of relations: models and fields that share names, relations named in
// every way, keys on either side, lists and optional fields. Every generated document parses, so
// the whole pass runs on each; its list must be deterministic and well formed, and the opposite
// search of the relation pair checks must agree with a plain scan over the syntax tree.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/document_diagnostics.hpp"
#include "korvel/parser.hpp"
#include "korvel_testing/property_run.hpp"
#include "printers.hpp"

namespace korvel {
namespace {

class SchemaGenerator {
 public:
  explicit SchemaGenerator(unsigned seed) : random_(seed) {}

  std::string document() {
    std::string text;
    if (pick(3) == 0)
      text += "config {\n  database = \"postgresql\"\n  database_url = env(\"U\")\n}\n";
    if (pick(3) == 0) text += "enum Role {\n  Admin\n}\n";
    const int models = 1 + pick(4);
    for (int m = 0; m < models; ++m) text += model();
    return text;
  }

 private:
  int pick(int count) { return static_cast<int>(random_() % static_cast<unsigned>(count)); }

  template <std::size_t N>
  const char* one_of(const char* const (&words)[N]) {
    return words[pick(static_cast<int>(N))];
  }

  std::string model() {
    static const char* const kModels[] = {"A", "B", "C"};
    std::string text = std::string("model ") + one_of(kModels) + " {\n";
    if (pick(4) != 0) text += "  id Integer @id\n";
    text += "  k Integer" + std::string(pick(2) == 0 ? " @unique" : "") + "\n";
    const int fields = pick(8);
    for (int f = 0; f < fields; ++f) text += field();
    if (pick(4) == 0) text += "  @@uniques([k, id])\n";
    if (pick(6) == 0) text += "  @@ids([k])\n";
    return text + "}\n";
  }

  std::string field() {
    static const char* const kNames[] = {"f", "g", "h", "k"};
    static const char* const kTypes[] = {"A", "B", "A", "B", "C", "Role", "Integer", "D"};
    static const char* const kShapes[] = {"", "?", "[]"};
    // Fields without a relation name are the likeliest, so that opposites often compete.
    static const char* const kRelations[] = {
        "",
        "",
        "",
        " @relation",
        " @relation(\"R\")",
        " @relation(name: \"R\")",
        " @relation(name: S)",
        " @relation(\"\")",
        " @relation(\"R\", \"S\")",
        " @relation(name: \"S\", \"R\")",
        " @relation(fields: [k], references: [k])",
        " @relation(\"R\", fields: [k], references: [id], onDelete: SetNull)",
        " @relation(fields: [k, id], references: [id, k], onUpdate: SetDefault, map: \"m\")",
        " @relation(fields: [k], references: [k, id])",
        " @relation(fields: [k])",
        " @relation(name: \"R\", onDelete: Cascade()) @relation",
    };
    std::string text = std::string("  ") + one_of(kNames) + " " + one_of(kTypes) + one_of(kShapes) +
                       one_of(kRelations);
    if (pick(4) == 0) text += " @unique";
    return text + "\n";
  }

  std::mt19937 random_;
};

// The relation name of a field: its first `relation` attribute's `name:` string or bare word,
// else that attribute's first positional string or bare word.
std::optional<std::string> relation_name_of(const ModelField& field) {
  for (const Attribute& attribute : field.attributes) {
    if (attribute.name != "relation") continue;
    const auto is_word = [](const AttributeValue& value) {
      return value.kind == AttributeValue::Kind::String || value.kind == AttributeValue::Kind::Bare;
    };
    for (const AttributeArgument& argument : attribute.arguments) {
      if (argument.kind == AttributeArgument::Kind::Named && argument.name == "name") {
        if (is_word(argument.value)) return std::string(argument.value.text);
        break;
      }
    }
    for (const AttributeArgument& argument : attribute.arguments) {
      if (argument.kind == AttributeArgument::Kind::Positional && is_word(argument.value)) {
        return std::string(argument.value.text);
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// The messages of the missing and ambiguous opposites, in the order of the models and fields,
// found by scanning the target model's fields for every relation field.
std::vector<std::string> expected_opposite_messages(const Schema& schema) {
  std::vector<const ModelBlock*> models;
  for (const SchemaItem& item : schema.items) {
    if (const auto* model = std::get_if<ModelBlock>(&item)) models.push_back(model);
  }
  const auto first_model = [&](std::string_view name) -> const ModelBlock* {
    for (const ModelBlock* model : models) {
      if (model->name == name) return model;
    }
    return nullptr;
  };
  std::vector<std::string> messages;
  for (const ModelBlock* model : models) {
    for (std::size_t position = 0; position < model->fields.size(); ++position) {
      const ModelField& field = model->fields[position];
      const ModelBlock* target = first_model(field.field_type);
      if (target == nullptr) continue;
      const std::optional<std::string> name = relation_name_of(field);
      int candidates = 0;
      for (std::size_t i = 0; i < target->fields.size(); ++i) {
        const ModelField& other = target->fields[i];
        if (other.field_type != model->name) continue;
        if (target->name == model->name && i == position) continue;
        if (relation_name_of(other) != name) continue;
        ++candidates;
      }
      const std::string model_name(model->name);
      const std::string target_name(target->name);
      const std::string side = "`" + model_name + "." + std::string(field.name) + "`";
      if (candidates == 0) {
        messages.push_back(
            "Relation field " + side + " targets model `" + target_name + "`" +
            (name ? " using @relation(name: \"" + *name + "\")" : "") + ", but `" + target_name +
            "` has no compatible opposite relation field pointing back to `" + model_name + "`");
      } else if (candidates > 1) {
        messages.push_back("Ambiguous relation field " + side + ": model `" + target_name +
                           "` has multiple possible opposite fields pointing back to `" +
                           model_name +
                           "`; add matching @relation(name: \"...\") attributes to both sides");
      }
    }
  }
  return messages;
}

TEST(GeneratedSchemaDiagnostics, WellFormedAndOppositesAgreeWithAScan) {
  SchemaGenerator generator(20261214);
  int reported = 0;
  testing::PropertyRun run;
  for (int round = 0; round < 300 && run.more(); ++round) {
    run.check(generator.document(), [&](const std::string& text) {
      const Result<Schema> schema = parse_schema_text(text);
      ASSERT_TRUE(schema.ok());
      const DocumentIndex index = build_document_index(text);
      for (bool is_main : {true, false}) {
        const std::vector<Diagnostic> diagnostics =
            compute_document_diagnostics(text, index, is_main);
        EXPECT_EQ(diagnostics, compute_document_diagnostics(text, index, is_main)) << is_main;
        std::vector<std::string> opposites;
        for (const Diagnostic& d : diagnostics) {
          EXPECT_NE(d.code, "korvel.syntax");
          EXPECT_EQ(d.source, "korvel") << d.code;
          EXPECT_EQ(d.severity == DiagnosticSeverity::Warning, d.code == "korvel.unknownConfigKey")
              << d.code;
          // Names are identifiers, so a brace pair left in a message is an unfilled placeholder.
          EXPECT_EQ(d.message.find("{}"), std::string::npos) << d.message;
          EXPECT_LE(d.range.start, d.range.end) << d.code;
          EXPECT_LE(d.range.end, index.end()) << d.code;
          if (d.code == "korvel.missingOppositeRelation" ||
              (d.code == "korvel.ambiguousRelation" && d.message.starts_with("Ambiguous"))) {
            opposites.push_back(d.message);
          }
        }
        EXPECT_EQ(opposites, expected_opposite_messages(*schema)) << is_main;
        reported += static_cast<int>(opposites.size());
      }
    });
  }
  // The generator meets both outcomes of the search often.
  if (!run.stopped()) {
    EXPECT_GT(reported, 100);
  }
}

}  // namespace
}  // namespace korvel
