// Signature help: which call is open before the cursor, and which parameter is being written.
#include "features/signature_help.hpp"

#include <gtest/gtest.h>

#include <string>

#include "completion_fixture.hpp"
#include "printers.hpp"

namespace korvel {
namespace {

// "<label> @<active parameter>" or "none".
std::string help_at(const char* annotated) {
  // The ^ in each case marks the cursor; every answer is expected to carry exactly one signature,
  // so the result folds into a single "<label> @<index>" string that a case table can compare, and
  // a missing answer becomes "none".
  const testing::CursorText cursor = testing::parse_cursor(annotated);
  const std::optional<SignatureHelp> help = signature_help_at(cursor.text, cursor.position);
  if (!help) return "none";
  EXPECT_EQ(help->signatures.size(), 1u);
  EXPECT_EQ(help->active_signature, 0u);
  return help->signatures.at(0).label + " @" +
         std::to_string(help->signatures.at(0).active_parameter);
}

// The full relation label, kept once so the expected strings of the many relation cases cannot
// drift apart.
constexpr const char* kRelation = "@relation(name, fields, references, onDelete, onUpdate)";

// Builds the string help_at returns for a relation, e.g. relation_at(2) gives the label followed
// by " @2".
std::string relation_at(int parameter) {
  return std::string(kRelation) + " @" + std::to_string(parameter);
}

TEST(SignatureHelp, SignatureAndActiveParameter) {
  struct Case {
    const char* text;
    std::string expected;
  };
  // The active parameter follows positions and names: "fields: [a, b], ^" is 2 because a named
  // argument moves the index past its parameter; six positional arguments stop at 4, the last
  // parameter; the unknown name "map" gives 0; the comma inside "a,b" is not counted; "=" counts
  // like ":". A call already closed, as in env("URL"), gives none, and the last case puts the
  // cursor just after "]" on the middle line of a multi-line text.
  const Case cases[] = {
      {"  a User @relation(^", relation_at(0)},
      {"  a User @relation(\"R\", ^", relation_at(1)},
      {"  a User @relation(fields: [a, b], references: [^", relation_at(2)},
      {"  a User @relation(fields: [a, b], ^", relation_at(2)},
      {"  a User @relation(a, b, c, d, e, f^", relation_at(4)},
      {"  a User @relation(map: ^", relation_at(0)},
      {"  a User @relation(onDelete = Cascade, onUpdate: ^", relation_at(4)},
      {"  a User @relation(name: \"a,b\", ^", relation_at(2)},
      {"  a String @default(^", "@default(value) @0"},
      {"  a String @default(\"a\", b, ^", "@default(value) @0"},
      {"  a String @default(uuid(), ^", "none"},
      {"  database_url = env(^", "env(name) @0"},
      {"  database_url = env(\"URL\")^", "none"},
      {"  @@uniques([a, b, ^", "@@uniques([fields]) @0"},
      {"  @@ids(^", "@@ids([fields]) @0"},
      {"  @@indexes([a], ^", "@@indexes([fields]) @0"},
      {"  @@fulltexts(^", "@@fulltexts([fields]) @0"},
      {"  @@ids([id]) @relation(^", relation_at(0)},
      {"  @@ids([id], @relation(^", "@@ids([fields]) @0"},
      {"  a String # @default(^", "@default(value) @0"},
      {"  a String @id^", "none"},
      {"^", "none"},
      {"model A {\n  b B @relation(fields: [x]^\n}\n", relation_at(1)},
  };
  // Streaming the case text labels a failure with the input that produced it.
  for (const Case& c : cases) {
    EXPECT_EQ(help_at(c.text), c.expected) << c.text;
  }
}

TEST(SignatureHelp, ExactTexts) {
  // "@relation(fields: " is 18 characters long, so {0, 18} is its end; the named argument makes
  // activeParameter 1.
  const std::optional<SignatureHelp> help = signature_help_at("@relation(fields: ", {0, 18});
  ASSERT_TRUE(help.has_value());
  // OrderedJson keeps key order, so this compares the whole payload, every documentation string
  // included, byte for byte.
  EXPECT_EQ(
      OrderedJson(*help).dump(),
      R"j({"signatures":[{"label":"@relation(name, fields, references, onDelete, onUpdate)",)j"
      R"j("documentation":{"kind":"markdown","value":"Defines the local and referenced keys )j"
      R"j(for a model relation."},"parameters":[)j"
      R"j({"label":"name","documentation":{"kind":"markdown","value":"Disambiguates multiple )j"
      R"j(relations between the same models."}},)j"
      R"j({"label":"fields","documentation":{"kind":"markdown","value":"Local foreign-key )j"
      R"j(fields."}},)j"
      R"j({"label":"references","documentation":{"kind":"markdown","value":"Fields on the )j"
      R"j(related model."}},)j"
      R"j({"label":"onDelete","documentation":{"kind":"markdown","value":"Referential action )j"
      R"j(when the related row is deleted."}},)j"
      R"j({"label":"onUpdate","documentation":{"kind":"markdown","value":"Referential action )j"
      R"j(when the related key is updated."}}],"activeParameter":1}],"activeSignature":0})j");

  // {0, 12}, {0, 8} and {0, 9} below are each the end of their one-line text, just after the open
  // parenthesis.
  const SignatureInformation ids = signature_help_at("@@fulltexts(", {0, 12})->signatures.at(0);
  EXPECT_EQ(ids.documentation.value, "Creates one composite full-text index for String fields.");
  EXPECT_EQ(ids.parameters, (std::vector<ParameterInformation>{parameter_information(
                                "fields", "Ordered model fields included in this declaration.")}));
  const SignatureInformation env = signature_help_at("x = env(", {0, 8})->signatures.at(0);
  EXPECT_EQ(env.documentation.value,
            "Reads a required Korvel configuration value from the environment.");
  EXPECT_EQ(env.parameters.at(0).documentation.value, "Environment variable name.");
  const SignatureInformation value = signature_help_at("@default(", {0, 9})->signatures.at(0);
  EXPECT_EQ(value.documentation.value,
            "Sets a literal, enum, or generated default value for this field.");
  EXPECT_EQ(value.parameters.at(0).documentation.value,
            "A literal, enum value, or supported generator function.");
}

// Extra commas past the last parameter, or a call with no parameters, still give an index in
// range; no-break spaces around a name still let "b:" select parameter 1; three positional
// arguments against two names stop at 1.
TEST(SignatureHelp, ActiveParameterIndex) {
  const std::string_view none[] = {"x"};
  EXPECT_EQ(active_parameter_index(", , , ", none), 0u);
  EXPECT_EQ(active_parameter_index(", ", std::span<const std::string_view>()), 0u);
  const std::string_view two[] = {"a", "b"};
  EXPECT_EQ(active_parameter_index("\u00a0b\u00a0: ", two), 1u);
  EXPECT_EQ(active_parameter_index("x, y, z", two), 1u);
}

// Every position on five lines, most of them past the text's end or inside bytes that are not
// ASCII, must give an answer or none without failing.
TEST(SignatureHelp, AnyPositionAnswers) {
  const std::string text = "@relation(\xF0\x9F\x98\x80, \xFF\n\n@default(";
  for (std::uint32_t line = 0; line < 5; ++line) {
    for (std::uint32_t character = 0; character < 20; ++character) {
      signature_help_at(text, {line, character});
    }
  }
  // Position 11 is still in the first argument, so the index is 0.
  EXPECT_EQ(signature_help_at(text, {0, 11})->signatures.at(0).active_parameter, 0u);
  // A character far past the line's end gives the answer for the line's end, after the comma, so
  // the index is 1.
  EXPECT_EQ(signature_help_at(text, {0, 99})->signatures.at(0).active_parameter, 1u);
  EXPECT_EQ(signature_help_at(text, {9, 0}), std::nullopt);
}

}  // namespace
}  // namespace korvel
