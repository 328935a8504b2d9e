// Quick fixes. Fixes of the server's own diagnostics are applied to their documents, and the
// fixed documents are checked again: the diagnostic must be gone. Hand-written diagnostics cover
// what the editor may send (other codes, numeric codes, foreign sources) and the choice of a
// replacement type name.
#include "features/code_actions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "analysis/index_queries.hpp"
#include "diagnostics/document_diagnostics.hpp"
#include "index_fixture.hpp"
#include "printers.hpp"

namespace korvel {
namespace {

using testing::format_range;

// Every fix is expected to edit this one URI, and the tests check that its changes carry exactly
// this key.
const char* const kUri = "file:///w/korvel/schema.korvel";

// The document's own index with the declarations of `imported` made visible.
RequestContext context_of(const std::string& text, const std::string& imported = "") {
  // The index of `imported` is built only for its declarations, which are copied in beside the
  // document's own. No path and an empty Project are given, so the fixes can see nothing beyond
  // these two texts.
  return RequestContext{
      ContextIndex(std::make_shared<const DocumentIndex>(build_document_index(text)),
                   copy_declarations(build_document_index(imported))),
      std::nullopt, Project{}};
}

// A diagnostic the way the editor sends it back: through its JSON form.
ContextDiagnostic sent_back(const Diagnostic& diagnostic) {
  // The diagnostic is written out as JSON and read back, so the fix receives what an editor would
  // return. The later comparison of the action's diagnostics with these checks that the round trip
  // keeps them equal.
  return Json::parse(OrderedJson(diagnostic).dump()).get<ContextDiagnostic>();
}

// Hand-written JSON is read directly, so members can be left out or given other types than the
// server would write.
ContextDiagnostic sent(const Json& json) {
  return json.get<ContextDiagnostic>();
}

// The byte offset of a position, counting UTF-16 code units; the end of its line (or of the
// text) when the position lies past it.
std::size_t offset_of(const std::string& text, Position position) {
  // The first loop checks each byte before its own increment, so it stops just past the position's
  // line-th line break, or at the end of the text.
  std::size_t offset = 0;
  for (std::uint32_t line = 0; line < position.line && offset < text.size(); ++offset) {
    if (text[offset] == '\n') ++line;
  }
  // Only '\n' ends a line here, so a '\r' before it is counted as a character, as CR LF documents
  // need.
  for (std::uint32_t units = 0;
       units < position.character && offset < text.size() && text[offset] != '\n';) {
    const auto byte = static_cast<unsigned char>(text[offset]);
    // The lead byte gives the UTF-8 length, and only four-byte sequences take two UTF-16 units.
    // For example, "é😀" is C3 A9 F0 9F 98 80: character 1 is offset 2, and character 3 is offset
    // 6.
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    units += length == 4 ? 2 : 1;
    offset += length;
  }
  return offset;
}

std::string apply(std::string text, const TextEdit& edit) {
  // Both offsets are taken on the unedited text before the replacement. This requires that the
  // edit's end does not lie before its start.
  const std::size_t start = offset_of(text, edit.range.start);
  const std::size_t end = offset_of(text, edit.range.end);
  return text.replace(start, end - start, edit.new_text);
}

bool has_code(const std::vector<Diagnostic>& diagnostics, std::string_view code) {
  return std::any_of(diagnostics.begin(), diagnostics.end(),
                     [&](const Diagnostic& d) { return d.code == code; });
}

// `code` picks the one server diagnostic to fix. `fixed` is the whole document after applying the
// single edit.
struct FixCase {
  const char* name;
  std::string text;
  const char* code;
  std::string title;
  std::string fixed;
};

TEST(QuickFixes, MakeTheirDiagnosticGoAway) {
  const std::string user = "model User {\n  id Integer @id\n}\n";
  const std::string config =
      "config {\n  database = \"postgresql\"\n  database_url = env(\"DATABASE_URL\")\n}\n";
  // The non-ASCII comment and the CR LF endings make a wrong UTF-16 position land off the misspelt
  // word. In that case the applied text would differ from `fixed`.
  const FixCase cases[] = {
      {"a missing config block", user, "korvel.missingConfig", "Add Korvel config block",
       "config {\n    database = \"postgresql\"\n    database_url = env(\"DATABASE_URL\")\n"
       "    read_replicas = []\n}\n\n" +
           user},
      {"a missing database URL", "config {\n  database = \"postgresql\"\n}\n" + user,
       "korvel.missingDatabaseUrl", "Add environment-backed database URL",
       "config {\n    database_url = env(\"DATABASE_URL\")\n  database = \"postgresql\"\n}\n" +
           user},
      {"a misspelt model", config + user + "model Post {\n  id Integer @id\n  owner Usr?\n}\n",
       "korvel.unknownType", "Replace with `User`",
       config + user + "model Post {\n  id Integer @id\n  owner User?\n}\n"},
      {"a model name in the wrong case",
       config + user + "model Post {\n  id Integer @id\n  owner USER?\n}\n", "korvel.unknownType",
       "Replace with `User`", config + user + "model Post {\n  id Integer @id\n  owner User?\n}\n"},
      {"a misspelt scalar after non-ASCII text",
       config + "model Post {\n  id Integer @id // \xC3\xA9\xF0\x9F\x98\x80\n  title Strng\n}\n",
       "korvel.unknownType", "Replace with `String`",
       config + "model Post {\n  id Integer @id // \xC3\xA9\xF0\x9F\x98\x80\n  title String\n}\n"},
      {"CR LF line ends", config + "model Post {\r\n  id Integer @id\r\n  n Integr\r\n}\r\n",
       "korvel.unknownType", "Replace with `Integer`",
       config + "model Post {\r\n  id Integer @id\r\n  n Integer\r\n}\r\n"},
  };
  for (const FixCase& c : cases) {
    const DocumentIndex index = build_document_index(c.text);
    std::vector<ContextDiagnostic> diagnostics;
    // Only diagnostics with the case's code are kept, and exactly one must remain. That way each
    // fix is judged against a single diagnostic.
    for (const Diagnostic& d : compute_document_diagnostics(c.text, index, true)) {
      if (d.code == c.code) diagnostics.push_back(sent_back(d));
    }
    ASSERT_EQ(diagnostics.size(), 1u) << c.name;
    const std::vector<CodeAction> actions = quick_fixes(context_of(c.text), kUri, diagnostics);
    ASSERT_EQ(actions.size(), 1u) << c.name;
    EXPECT_EQ(actions[0].title, c.title) << c.name;
    // The fix must carry its diagnostic back exactly as it was received.
    EXPECT_EQ(actions[0].diagnostics, diagnostics) << c.name;
    ASSERT_EQ(actions[0].edit.changes.size(), 1u) << c.name;
    const std::vector<TextEdit>& edits = actions[0].edit.changes.begin()->second;
    EXPECT_EQ(actions[0].edit.changes.begin()->first, kUri) << c.name;
    ASSERT_EQ(edits.size(), 1u) << c.name;
    const std::string fixed = apply(c.text, edits[0]);
    EXPECT_EQ(fixed, c.fixed) << c.name;
    // The fixed text is indexed and checked again from scratch. This shows that the edit really
    // removes the problem, not just that it matches a string.
    EXPECT_FALSE(
        has_code(compute_document_diagnostics(fixed, build_document_index(fixed), true), c.code))
        << c.name;
  }
}

// One line per fix: its title, the message of its diagnostic, and its edit (the new text only
// when short: the inserted config texts are checked where they are applied).
std::string describe(const std::vector<CodeAction>& actions) {
  // The lines take the form "title <- message @range new text", with ranges printed as in the
  // expected strings, such as "@9:4-7". New text longer than 12 bytes is left out, which is why
  // the config fixes and long names show only their range.
  std::string out;
  for (const CodeAction& action : actions) {
    // Only the first diagnostic of each fix is printed, since each fix answers a single
    // diagnostic.
    out += action.title + " <- " + action.diagnostics.at(0).message;
    for (const auto& [uri, edits] : action.edit.changes) {
      for (const TextEdit& edit : edits) {
        out += " @" + format_range(edit.range) +
               (edit.new_text.size() > 12 ? "" : " " + edit.new_text);
      }
    }
    out += "\n";
  }
  return out;
}

Json unknown_type(const std::string& name) {
  return {{"range",
           {{"start", {{"line", 9}, {"character", 4}}}, {"end", {{"line", 9}, {"character", 7}}}}},
          {"code", "korvel.unknownType"},
          {"message", "Unknown type `" + name + "`."}};
}

Json coded(const Json& code, const std::string& message = "m") {
  Json diagnostic = {
      {"range",
       {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}},
      {"message", message}};
  // A null code leaves the member out altogether, so coded(nullptr) stands for a diagnostic
  // without a code.
  if (!code.is_null()) diagnostic["code"] = code;
  return diagnostic;
}

struct ActionCase {
  const char* name;
  std::string text;
  std::vector<Json> diagnostics;
  std::string expected;
  std::string imported = "";
};

// Each case turns diagnostics as an editor might send them into a description of the fixes
// returned, and an empty string means that no fix was given.
TEST(QuickFixes, AnswerTheDiagnosticsTheEditorSends) {
  const ActionCase cases[] = {
      {"a config block is offered even when there is one",
       "config {\n}",
       {coded("korvel.missingConfig")},
       "Add Korvel config block <- m @0:0-0\n"},
      {"the URL goes into the first config block of the document",
       "model A {}\nconfig {}\nconfig {\n}",
       {coded("korvel.missingDatabaseUrl")},
       "Add environment-backed database URL <- m @1:8-8\n"},
      {"no URL fix when the only config block is imported",
       "model A {}",
       {coded("korvel.missingDatabaseUrl")},
       "",
       "config {\n}"},
      {"codes that are numbers or missing, and other codes, get nothing",
       "",
       {coded(7), coded(nullptr), coded("korvel.unknownConfigKey"), coded("missingConfig")},
       ""},
      {"the source is not looked at",
       "",
       {[] {
         // Only the source differs from a plain missing-config diagnostic, and the fix is still
         // given.
         Json d = coded("korvel.missingConfig");
         d["source"] = "another-server";
         return d;
       }()},
       "Add Korvel config block <- m @0:0-0\n"},
      {"one fix per diagnostic, in their order",
       "model User {}",
       {unknown_type("Usr"), coded("korvel.missingConfig", "first"), unknown_type("Uzer")},
       "Replace with `User` <- Unknown type `Usr`. @9:4-7 User\n"
       "Add Korvel config block <- first @0:0-0\n"
       "Replace with `User` <- Unknown type `Uzer`. @9:4-7 User\n"},
      {"messages of another form",
       "model User {}",
       {[] {
          // Without the final period, or with a lower-case first letter, the message no longer has
          // the form the name is read from, so neither diagnostic gets a fix.
          Json d = unknown_type("Usr");
          d["message"] = "Unknown type `Usr`";
          return d;
        }(),
        [] {
          Json d = unknown_type("Usr");
          d["message"] = "unknown type `Usr`.";
          return d;
        }()},
       ""},
      {"imported names are candidates",
       "model A {}",
       {unknown_type("Usr")},
       "Replace with `User` <- Unknown type `Usr`. @9:4-7 User\n",
       "model User {}"},
      {"declarations without a name and config blocks are no candidates",
       "model {}\nconfig {}",
       {unknown_type("confi")},
       ""},
      {"a declared name wins a tie with a scalar",
       "model Stringy {}",
       {unknown_type("Strings")},
       "Replace with `Stringy` <- Unknown type `Strings`. @9:4-7 Stringy\n"},
      {"the first declared name wins a tie",
       "model Postx {}\nmodel Post {}",
       {unknown_type("Posts")},
       "Replace with `Postx` <- Unknown type `Posts`. @9:4-7 Postx\n"},
      {"local names come before imported ones",
       "enum Roles { A }",
       {unknown_type("Role")},
       "Replace with `Roles` <- Unknown type `Role`. @9:4-7 Roles\n",
       "model Rolex {}"},
      // The limit is a third of the name's bytes, at least 2.
      {"8 bytes allow 2 edits",
       "model abcdef {}",
       {unknown_type("XYabcdef")},
       "Replace with `abcdef` <- Unknown type `XYabcdef`. @9:4-7 abcdef\n"},
      {"8 bytes do not allow 3", "model abcde {}", {unknown_type("XYZabcde")}, ""},
      {"9 bytes allow 3",
       "model abcdef {}",
       {unknown_type("XYZabcdef")},
       "Replace with `abcdef` <- Unknown type `XYZabcdef`. @9:4-7 abcdef\n"},
      {"12 bytes allow 4",
       "model abcdefgh {}",
       {unknown_type("WXYZabcdefgh")},
       "Replace with `abcdefgh` <- Unknown type `WXYZabcdefgh`. @9:4-7 abcdefgh\n"},
      {"non-ASCII letters count one edit each, their bytes toward the limit",
       "model User {}",
       {unknown_type("\xC3\x9C"
                     "s\xC3\xA9r")},
       "Replace with `User` <- Unknown type `\xC3\x9C"
       "s\xC3\xA9r`. @9:4-7 User\n"},
      {"the Kelvin sign lowers to k",
       "model Kind {}",
       {unknown_type("\xE2\x84\xAA"
                     "IND")},
       "Replace with `Kind` <- Unknown type `\xE2\x84\xAA"
       "IND`. @9:4-7 Kind\n"},
      {"a long name far from every candidate",
       "model Post {}\nmodel User {}",
       {unknown_type(std::string(300, 'x'))},
       ""},
      {"a long name close to a long candidate",
       "model " + std::string(30, 'a') + "b {}",
       {unknown_type(std::string(30, 'a') + "cd")},
       "Replace with `" + std::string(30, 'a') + "b` <- Unknown type `" + std::string(30, 'a') +
           "cd`. @9:4-7\n"},
      {"an empty name",
       "model A {}",
       {unknown_type("")},
       "Replace with `A` <- Unknown type ``. @9:4-7 A\n"},
  };
  // Each case builds its own context, so imported declarations from one case never reach another.
  for (const ActionCase& c : cases) {
    std::vector<ContextDiagnostic> diagnostics;
    for (const Json& d : c.diagnostics) diagnostics.push_back(sent(d));
    EXPECT_EQ(describe(quick_fixes(context_of(c.text, c.imported), kUri, diagnostics)), c.expected)
        << c.name;
  }
}

// These cases show that the distance is case-sensitive: "a" against "A" costs 1. Lowering happens
// in the choice of a name, not here. A four-byte emoji or a two-byte "é" still counts as a single
// edit.
TEST(QuickFixes, EditDistanceCountsUnicodeScalarValues) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t expected;
  };
  const Case cases[] = {
      {"", "", 0},
      {"abc", "", 3},
      {"kitten", "sitting", 3},
      {"a", "A", 1},
      {"\xF0\x9F\x98\x80"
       "a",
       "a", 1},
      {"\xC3\xA9", "e", 1},
      {"flaw", "lawn", 2},
  };
  for (const Case& c : cases) {
    // Each pair is measured in both orders, so the distance must also be symmetric.
    EXPECT_EQ(edit_distance(c.a, c.b), c.expected) << c.a << " / " << c.b;
    EXPECT_EQ(edit_distance(c.b, c.a), c.expected) << c.b << " / " << c.a;
  }
}

// The plain full table, over texts given as lists of characters.
std::size_t full_table_distance(const std::vector<std::string>& a,
                                const std::vector<std::string>& b) {
  // Row i and column j hold the distance between the first i characters of `a` and the first j
  // characters of `b`. The first row and column are pure insertions or deletions.
  std::vector<std::vector<std::size_t>> table(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) table[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) table[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Characters are compared as whole strings. A multi-byte character therefore costs one edit,
      // the same as edit_distance is expected to give.
      table[i][j] = std::min({table[i - 1][j] + 1, table[i][j - 1] + 1,
                              table[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    }
  }
  return table[a.size()][b.size()];
}

std::string joined(const std::vector<std::string>& characters) {
  std::string text;
  for (const std::string& c : characters) text += c;
  return text;
}

// Random texts over a few characters (some of several bytes), and texts a few random edits away
// from them, so that distances below, at and above every limit all occur.
class RandomNames {
 public:
  // A fixed seed makes every round, and any failure it reports, the same on every run.
  explicit RandomNames(std::uint32_t seed) : random_(seed) {}

  // The result lies in 0 to n - 1. Every caller here passes n of at least 1, and draws from
  // `spelt` happen only once it holds an element.
  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }

  std::vector<std::string> text(std::size_t longest, std::span<const std::string> alphabet) {
    // Lengths run from 0 to `longest` inclusive, so empty texts occur.
    std::vector<std::string> characters(below(longest + 1));
    for (std::string& c : characters) c = alphabet[below(alphabet.size())];
    return characters;
  }

  std::vector<std::string> edited(std::vector<std::string> characters,
                                  std::span<const std::string> alphabet) {
    // Zero to four edits are made, so the distance from the input is at most four. A position
    // equal to the size allows an insertion at the end, while a deletion or replacement there does
    // nothing.
    for (std::size_t edits = below(5); edits > 0; --edits) {
      const std::size_t at = below(characters.size() + 1);
      const std::string c = alphabet[below(alphabet.size())];
      switch (below(3)) {
        case 0:
          characters.insert(characters.begin() + static_cast<std::ptrdiff_t>(at), c);
          break;
        case 1:
          if (at < characters.size())
            characters.erase(characters.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        default:
          if (at < characters.size()) characters[at] = c;
      }
    }
    return characters;
  }

 private:
  std::mt19937 random_;
};

TEST(QuickFixes, DistanceWithinALimitAgreesWithTheFullTable) {
  const std::vector<std::string> alphabet = {"a", "b", "c", "A", "\xC3\xA9", "\xF0\x9F\x98\x80"};
  // Rounds where round % 4 == 0 use only "a" and "b", and rounds where round % 50 == 0 allow up to
  // 400 characters. One round in three compares two unrelated texts, and the others compare a text
  // with an edit of it.
  RandomNames names(38);
  for (int round = 0; round < 4000; ++round) {
    // Two letters only now and then, so that long runs of equal characters occur; long texts
    // now and then, so that the band is much narrower than the table.
    const std::span<const std::string> letters(alphabet.data(),
                                               round % 4 == 0 ? 2 : alphabet.size());
    const std::size_t longest = round % 50 == 0 ? 400 : 16;
    const std::vector<std::string> a = names.text(longest, letters);
    const std::vector<std::string> b =
        round % 3 == 0 ? names.text(longest, letters) : names.edited(a, letters);
    const std::size_t full = full_table_distance(a, b);
    const std::string ta = joined(a);
    const std::string tb = joined(b);
    // Without a limit, the distance must match the full table exactly.
    ASSERT_EQ(edit_distance(ta, tb), full) << ta << " / " << tb;
    // Limits at the distance, one above it, one below it, at half of it, a random small one and
    // the largest value test both sides of the rule that follows. full - 1 is only added when full
    // > 0, so it cannot wrap around. full / 2 is only added when full > 1, where it lies below
    // full.
    std::vector<std::size_t> limits = {full, full + 1, names.below(24),
                                       std::numeric_limits<std::size_t>::max()};
    if (full > 0) limits.push_back(full - 1);
    if (full > 1) limits.push_back(full / 2);
    for (const std::size_t limit : limits) {
      const std::size_t within = edit_distance_within(ta, tb, limit);
      // The limited distance must be exact whenever it fits within the limit. Past the limit, any
      // value above it is accepted, so the search may stop early.
      if (full <= limit) {
        ASSERT_EQ(within, full) << ta << " / " << tb << " within " << limit;
      } else {
        ASSERT_GT(within, limit) << ta << " / " << tb << " within " << limit;
      }
    }
  }
}

// The closest name, measured against every candidate in order with the full table.
std::optional<std::pair<std::string, std::size_t>> closest_by_full_tables(
    const std::vector<std::string>& candidates, const std::string& unknown, std::size_t limit) {
  // Only ASCII capitals are lowered, one byte per character. This is enough for the ASCII
  // alphabets this reference is used with.
  const auto lowered_characters = [](const std::string& text) {
    std::vector<std::string> characters;
    for (const char c : text) {
      characters.emplace_back(1, static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    return characters;
  };
  std::optional<std::pair<std::string, std::size_t>> best;
  for (const std::string& candidate : candidates) {
    const std::size_t distance =
        full_table_distance(lowered_characters(candidate), lowered_characters(unknown));
    // The strict comparison keeps the earliest candidate on a tie, matching the rule that the
    // first declared name wins.
    if (!best || distance < best->second) best.emplace(candidate, distance);
  }
  // The best candidate is chosen before the limit is applied. With no candidates, or a best one
  // past the limit, there is no result.
  if (best && best->second > limit) return std::nullopt;
  return best;
}

TEST(QuickFixes, ClosestNameAgreesWithMeasuringEveryCandidate) {
  const std::vector<std::string> alphabet = {"a", "b", "c", "d", "A", "B"};
  // Zero to eleven candidates are drawn, so an empty list is tested too, and one in six names
  // after the first repeats an earlier one.
  RandomNames names(3801);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::vector<std::string>> spelt;
    for (std::size_t count = names.below(12); count > 0; --count) {
      // Repeats, and names equal but for the case of a letter, stand beside each other.
      spelt.push_back(!spelt.empty() && names.below(6) == 0 ? spelt[names.below(spelt.size())]
                                                            : names.text(10, alphabet));
    }
    // Names past the length a hand types are searched another way; a beginning they share
    // takes them there.
    const std::string beginning = round % 3 == 0 ? std::string(64, 'c') : "";
    std::vector<std::string> candidates;
    for (const auto& characters : spelt) candidates.push_back(beginning + joined(characters));
    // One unknown name in four is unrelated to the candidates, and the others are a few edits away
    // from one of them. Both cases check the choice against the limit.
    const std::string unknown =
        beginning + joined(spelt.empty() || names.below(4) == 0
                               ? names.text(12, alphabet)
                               : names.edited(spelt[names.below(spelt.size())], alphabet));
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{2}, names.below(8),
                                    std::numeric_limits<std::size_t>::max()}) {
      // Comparing the optional pairs checks both the chosen name and its distance, including ties
      // and the case where nothing comes within the limit.
      ASSERT_EQ(closest_type_name(candidates, unknown, limit),
                closest_by_full_tables(candidates, unknown, limit))
          << unknown << " within " << limit << " of " << ::testing::PrintToString(candidates);
    }
  }
}

// A request with many names searches them another way than one with a few; each fix must still
// be the one that measuring every candidate gives.
TEST(QuickFixes, ManyNamesInOneRequestAgreeWithMeasuringEveryCandidate) {
  const std::vector<std::string> alphabet = {"a", "b", "c", "A", "B", "n"};
  RandomNames names(3802);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    std::vector<std::vector<std::string>> spelt;
    std::vector<std::string> candidates;
    for (std::size_t count = 1 + names.below(30); count > 0; --count) {
      std::vector<std::string> characters = names.text(8, alphabet);
      characters.insert(characters.begin(), "n");  // a name is never empty
      spelt.push_back(characters);
      candidates.push_back(joined(characters));
      // One declaration in three is an enum, so enums must be candidates as well.
      text += (count % 3 == 0 ? "enum " : "model ") + candidates.back() + " {}\n";
    }
    // The scalar names are included after the declared ones, so the expected choice can fall on a
    // scalar and a declared name wins any tie with one.
    builtin_scalar_names(candidates);
    std::vector<ContextDiagnostic> diagnostics;
    // All 24 diagnostics go into one request, which makes the search work in the way meant for
    // many names.
    for (int i = 0; i < 24; ++i) {
      const std::string unknown =
          joined(names.below(4) == 0 ? names.text(10, alphabet)
                                     : names.edited(spelt[names.below(spelt.size())], alphabet));
      diagnostics.push_back(sent(unknown_type(unknown)));
    }
    // The message of each diagnostic that got a fix, and the name that the fix puts in.
    std::vector<std::pair<std::string, std::string>> answered;
    for (const CodeAction& action : quick_fixes(context_of(text), kUri, diagnostics)) {
      answered.emplace_back(action.diagnostics.at(0).message,
                            action.edit.changes.begin()->second.at(0).new_text);
    }
    std::vector<std::pair<std::string, std::string>> expected;
    for (const ContextDiagnostic& diagnostic : diagnostics) {
      const std::string unknown =
          diagnostic.message.substr(14, diagnostic.message.size() - 16);  // "Unknown type `...`."
      if (const auto best = closest_by_full_tables(candidates, unknown,
                                                   std::max<std::size_t>(unknown.size() / 3, 2))) {
        expected.emplace_back(diagnostic.message, best->first);
      }
    }
    // Diagnostics without a fix are missing from both lists. The comparison therefore checks which
    // diagnostics got a fix, their order, and the name each one puts in.
    ASSERT_EQ(answered, expected) << text;
  }
}

}  // namespace
}  // namespace korvel
