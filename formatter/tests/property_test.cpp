// Properties of every formatting: the output formats to itself, parses to the same tree as the
// input (positions aside), and keeps every comment of the input unless comments are removed.
// Checked over the before/after tables and over generated schemas with random spacing, line
// breaks and comments between their tokens.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "../src/render.hpp"
#include "format_fixture.hpp"
#include "korvel/parser.hpp"
#include "korvel_testing/property_run.hpp"

namespace korvel::testing {
namespace {

// --- the tree without positions ----------------------------------------------------------

void clear_spans(std::vector<ConfigEntry>& entries);

// Clears every span under a config value; objects hold entries, so this and the entries overload
// recurse into each other down to any depth of nesting.
void clear_spans(ConfigValue& value) {
  for (ConfigValue& element : value.array) clear_spans(element);
  clear_spans(value.object);
}

void clear_spans(std::vector<ConfigEntry>& entries) {
  for (ConfigEntry& entry : entries) {
    entry.span = {};
    clear_spans(entry.value);
  }
}

// Only each attribute's own span is blanked here; nothing inside an attribute is visited.
void clear_spans(TreeList<Attribute>& attributes) {
  for (Attribute& attribute : attributes) attribute.span = {};
}

// Takes the schema by value and returns the stripped copy, so both parsed trees stay as they were
// and the comparison sees only structure and text: a schema and its reformatted form then compare
// equal even though every token has moved.
Schema without_spans(Schema schema) {
  for (SchemaItem& item : schema.items) {
    std::visit(
        [](auto& item) {
          auto& node = unboxed(item);
          node.span = {};
          using Node = std::decay_t<decltype(node)>;
          // Only config and model blocks have spans below their top level; every other item kind
          // has just its own span blanked above.
          if constexpr (std::is_same_v<Node, ConfigBlock>) {
            clear_spans(node.entries);
            for (WorkspaceEntry& group : node.workspaces) {
              group.span = {};
              clear_spans(group.entries);
            }
            for (CustomDerive& derive : node.custom_derives) derive.span = {};
            for (ConfigImport& path : node.imports) path.span = {};
          } else if constexpr (std::is_same_v<Node, ModelBlock>) {
            clear_spans(node.attributes);
            for (ModelField& field : node.fields) {
              field.span = {};
              clear_spans(field.attributes);
            }
          }
        },
        item);
  }
  return schema;
}

// The comments of a text in order, found line by line as the formatter finds them.
std::vector<std::string> comments_of(std::string_view text) {
  std::vector<std::string> found;
  bool in_string = false;
  std::size_t start = 0;
  // The condition is `<=` so that the empty segment after a final line break is scanned too. Each
  // segment is cut at either `\r` or `\n`, so "a\r\nb" is scanned as "a", "" and "b", and a
  // comment ending at a lone `\r` ends there.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const format::CommentLineScan scan =
        format::scan_comment_line(text.substr(start, end - start), in_string);
    if (scan.comment) found.emplace_back(*scan.comment);
    start = end + 1;
  }
  return found;
}

// True when each part can be taken out of the text, each from its own place. Comments are not
// always put back in source order: those after the code of a line follow that line.
bool contains_each(std::string text, std::vector<std::string> parts) {
  // Longer parts first, so that a short one does not take the place of a longer one around it.
  std::sort(parts.begin(), parts.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  // Each part found is swapped for one byte, so a later part cannot match the same text again.
  // Example: output comments "# a b\n# a\n" with parts "# a" and "# a b". Longest first, "# a b"
  // takes the first line and "# a" the second. Shortest first, "# a" would take the start of the
  // first line, leaving "\x01 b", and "# a b" would then not be found.
  for (const std::string& part : parts) {
    const std::size_t at = text.find(part);
    if (at == std::string::npos) return false;
    text.replace(at, part.size(), "\x01");
  }
  return true;
}

// The default options and four variants; the last removes comments, which makes holds_for expect
// an output with no comment at all.
std::vector<FormatOptions> option_sets() {
  std::vector<FormatOptions> sets = {options(), options(4, 20), with_tabs(options(2, 30)),
                                     without_final_newline(options(3, 1)),
                                     without_comments(options())};
  return sets;
}

// Checks the three properties for one input; returns false after the first failure.
bool holds_for(const std::string& source, const FormatOptions& opts) {
  // The checks run in order and stop at the first failure: input parses, formatting succeeds,
  // output parses, trees match, formatting is idempotent, comments are kept. A later check relies
  // on the earlier ones, since it dereferences their results.
  const Result<Schema> before = parse_schema_text(source);
  if (!before) {
    ADD_FAILURE() << "the input does not parse: " << format_schema_error(before.error()) << "\n"
                  << source;
    return false;
  }
  const Result<std::string> once = format_schema(source, opts);
  if (!once) {
    ADD_FAILURE() << format_schema_error(once.error()) << "\n" << source;
    return false;
  }
  const Result<Schema> after = parse_schema_text(*once);
  if (!after) {
    ADD_FAILURE() << "the output does not parse: " << format_schema_error(after.error())
                  << "\n--- input\n"
                  << source << "\n--- output\n"
                  << *once;
    return false;
  }
  // Spans are dropped on both sides because formatting changes every position; any other
  // difference means a token was lost, added or moved between items.
  if (without_spans(*before) != without_spans(*after)) {
    ADD_FAILURE() << "the output has another tree\n--- input\n"
                  << source << "\n--- output\n"
                  << *once;
    return false;
  }
  // Formatting the output again must give byte-identical text; when the second run fails, its
  // error text is shown in place of the text.
  const Result<std::string> twice = format_schema(*once, opts);
  if (!twice || *twice != *once) {
    ADD_FAILURE() << "formatting is not idempotent\n--- input\n"
                  << source << "\n--- once\n"
                  << *once << "\n--- twice\n"
                  << (twice ? *twice : format_schema_error(twice.error()));
    return false;
  }
  // Two comments that end up on one line read back as one: each source comment must be found
  // within the comments of the output.
  std::string output_comments;
  // The output's comments are joined with line feeds, so a source comment cannot be matched across
  // the end of one output comment and the start of the next.
  for (const std::string& comment : comments_of(*once)) output_comments += comment + "\n";
  if (opts.remove_comments ? !output_comments.empty()
                           : !contains_each(output_comments, comments_of(source))) {
    std::string listed;
    for (const std::string& comment : comments_of(source)) listed += "[" + comment + "] ";
    ADD_FAILURE() << "comments were lost or added\n--- input\n"
                  << source << "\n--- output\n"
                  << *once << "\n--- comments of the input\n"
                  << listed;
    return false;
  }
  return true;
}

// The five fixture tables concatenated in this order; each table function returns its cases by
// value.
std::vector<FormatCase> all_fixtures() {
  std::vector<FormatCase> all;
  for (auto* table : {item_cases, model_column_cases, model_blank_line_cases,
                      comment_placement_cases, dropped_token_cases}) {
    const std::vector<FormatCase> cases = table();
    all.insert(all.end(), cases.begin(), cases.end());
  }
  return all;
}

TEST(FormatProperties, HoldForEveryFixture) {
  PropertyRun run;
  for (const FormatCase& c : all_fixtures()) {
    if (!run.more()) break;
    // Each fixture is checked first under its own options and then under every shared option set;
    // the first failure skips the rest of that case.
    run.check_case(c.name + ":\n" + c.source, [&] {
      if (!holds_for(c.source, c.opts)) return;
      for (const FormatOptions& opts : option_sets()) {
        if (!holds_for(c.source, opts)) return;
      }
    });
  }
}

// --- generated schemas -------------------------------------------------------------------

class SchemaGenerator {
 public:
  // The generator is deterministic for a given seed, so a failing schema can be produced again
  // from its seed.
  explicit SchemaGenerator(unsigned seed) : random_(seed) {}

  std::string schema() {
    tokens_.clear();
    // Zero to six items. pick(0, 4) has five outcomes and cases 3 and 4 both reach the default, so
    // a model is twice as likely as each other kind of item.
    const int items = pick(0, 6);
    for (int i = 0; i < items; ++i) {
      switch (pick(0, 4)) {
        case 0:
          import_statement();
          break;
        case 1:
          config_block();
          break;
        case 2:
          enum_block();
          break;
        default:
          model_block(i);
      }
    }
    // Every trivia entry is at least one byte long, so two adjacent tokens, such as two
    // identifiers, never run together.
    std::string text = chance(3) ? trivia() : "";
    for (const std::string& token : tokens_) text += token + trivia();
    return text;
  }

 private:
  // Both bounds are inclusive; chance(n) holds with probability 1/n, so chance(2) is a coin toss.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool chance(int one_in) { return pick(1, one_in) == 1; }

  template <class T>
  const T& any(const std::vector<T>& values) {
    // The list must not be empty: the index is drawn from [0, size - 1].
    return values[static_cast<std::size_t>(pick(0, static_cast<int>(values.size()) - 1))];
  }

  std::string trivia() {
    // Three of the fifteen entries are a single space, so a plain space is the most frequent
    // separator. Each comment entry ends in a line break so that the next token is not swallowed;
    // " #\n" is an empty comment, and braces and quotes inside comments test that the scans do not
    // count them.
    static const std::vector<std::string> kinds = {" ",
                                                   " ",
                                                   " ",
                                                   "\n",
                                                   "\n  ",
                                                   "\n\n  ",
                                                   "\t",
                                                   "\r\n",
                                                   "\n \t \n",
                                                   "  # note {\n",
                                                   " // slash } \"q\n",
                                                   "\n# own line\n  ",
                                                   "\n\n// after a blank line\n\n",
                                                   " #\n",
                                                   " # ends at a return\r"};
    return any(kinds);
  }

  void put(std::initializer_list<std::string> tokens) {
    tokens_.insert(tokens_.end(), tokens.begin(), tokens.end());
  }

  std::string ident() {
    static const std::vector<std::string> names = {
        "a",   "bb", "id",    "name",   "fields", "model",  "enum",          "env",
        "x_1", "_y", "Camel", "config", "from",   "import", "wide_name_here"};
    return any(names);
  }

  std::string string_literal() {
    // Pieces include `#`, `//`, braces and raw line feeds, so a comment or layout scan that does
    // not know it is inside a string fails, including on later lines of a string that spans
    // several.
    static const std::vector<std::string> pieces = {"a",  " ",     "#",    "//",  "{",
                                                    "}",  "\\\\",  "\\\"", "\\n", "\\t",
                                                    "\n", "\n# x", "é",    "\\q", "\t"};
    std::string text = "\"";
    const int count = pick(0, 4);
    for (int i = 0; i < count; ++i) text += any(pieces);
    return text + "\"";
  }

  std::string number() {
    static const std::vector<std::string> numbers = {"0", "7", "-12", "007", "1.5", "-0.25"};
    return any(numbers);
  }

  void import_statement() {
    put({"import", "{", ident()});
    const int more = pick(0, 3);
    for (int i = 0; i < more; ++i) put({",", ident()});
    // A trailing comma after the last name is optional, half the time.
    if (chance(2)) put({","});
    put({"}", "from", string_literal()});
  }

  void config_value(int depth) {
    // Beyond depth 1 only the five scalar kinds can be picked. config_entries starts at depth 0,
    // so a value at depth 0 or 1 may be an array or object, but elements at depth 2 are scalars:
    // containers nest at most two deep.
    switch (pick(0, depth > 1 ? 4 : 6)) {
      case 0:
        put({string_literal()});
        break;
      case 1:
        put({"env", "(", string_literal(), ")"});
        break;
      case 2:
        put({chance(2) ? "true" : "false"});
        break;
      case 3:
        put({any(std::vector<std::string>{"0", "-5", "0042", "9223372036854775807"})});
        break;
      case 4:
        put({any(std::vector<std::string>{"postgresql", "env", "_x", "Name"})});
        break;
      case 5: {
        put({"["});
        const int count = pick(0, 3);
        for (int i = 0; i < count; ++i) {
          if (i > 0) put({","});
          config_value(depth + 1);
        }
        // Array commas go between elements, with an optional trailing one only when the array has
        // at least one element; object entries below may each end with a comma, the last included.
        if (count > 0 && chance(2)) put({","});
        put({"]"});
        break;
      }
      default: {
        put({"{"});
        const int count = pick(0, 3);
        for (int i = 0; i < count; ++i) {
          put({ident(), "="});
          config_value(depth + 1);
          if (chance(2)) put({","});
        }
        put({"}"});
      }
    }
  }

  void config_entries(int count) {
    for (int i = 0; i < count; ++i) {
      put({ident(), "="});
      config_value(0);
    }
  }

  void config_block() {
    put({"config", "{"});
    config_entries(pick(0, 3));
    // Up to two workspace blocks, each holding one or two groups and followed by up to one more
    // entry, so entries also appear after and between workspace blocks.
    const int workspaces = pick(0, 2);
    for (int w = 0; w < workspaces; ++w) {
      put({"workspace", "{"});
      const int groups = pick(1, 2);
      for (int g = 0; g < groups; ++g) {
        put({ident(), "{"});
        config_entries(pick(0, 2));
        put({"}"});
      }
      put({"}"});
      config_entries(pick(0, 1));
    }
    put({"}"});
  }

  void enum_block() {
    // Enum names are drawn from four, so two enums in one schema can share a name.
    put({"enum", "E" + std::to_string(pick(0, 3)), "{"});
    const int count = pick(0, 3);
    for (int i = 0; i < count; ++i) put({ident()});
    put({"}"});
  }

  void attribute_value(int depth) {
    // As in config_value, only scalars beyond depth 1; a call's arguments are read one level
    // deeper, which bounds the recursion through arguments.
    switch (pick(0, depth > 1 ? 2 : 4)) {
      case 0:
        put({string_literal()});
        break;
      case 1:
        put({number()});
        break;
      case 2:
        put({any(std::vector<std::string>{"true", "false", "id", "Cascade", "now"})});
        break;
      case 3:
        put({any(std::vector<std::string>{"now", "uuid", "f"}), "("});
        arguments(depth + 1);
        put({")"});
        break;
      default: {
        put({"["});
        const int count = pick(0, 3);
        for (int i = 0; i < count; ++i) {
          if (i > 0) put({","});
          attribute_value(depth + 1);
        }
        if (count > 0 && chance(3)) put({","});
        put({"]"});
      }
    }
  }

  void arguments(int depth) {
    const int count = pick(0, 3);
    for (int i = 0; i < count; ++i) {
      if (i > 0) put({","});
      // Half of the arguments are named, with `:` or `=` equally often.
      if (chance(2)) put({ident(), chance(2) ? ":" : "="});
      attribute_value(depth);
    }
    if (count > 0 && chance(3)) put({","});
  }

  void attribute(const std::string& prefix) {
    static const std::vector<std::string> names = {"id",     "default", "relation",
                                                   "unique", "map",     "index"};
    put({prefix, any(names)});
    if (chance(2)) {
      put({"("});
      arguments(0);
      put({")"});
    }
  }

  void model_block(int index) {
    // The model is named after its item index, so no two models in one schema share a name.
    put({"model", "M" + std::to_string(index), "{"});
    const int members = pick(0, 6);
    for (int i = 0; i < members; ++i) {
      // One member in five, on average, is a `@@` attribute instead of a field.
      if (chance(5)) {
        attribute("@@");
        continue;
      }
      static const std::vector<std::string> types = {"Int", "String", "M0", "M1", "E0", "Tag"};
      put({ident(), any(types)});
      // `?` and `[]` are drawn independently, so a field can carry both, in that order.
      if (chance(3)) put({"?"});
      if (chance(3)) put({"[", "]"});
      const int attributes = pick(0, 2);
      for (int a = 0; a < attributes; ++a) attribute("@");
    }
    put({"}"});
  }

  std::mt19937 random_;
  std::vector<std::string> tokens_;
};

TEST(FormatProperties, HoldForGeneratedSchemas) {
  const std::vector<FormatOptions> sets = option_sets();
  PropertyRun run;
  // Up to two thousand seeds, each schema checked under every option set; the loop stops as soon
  // as run.more() is false.
  for (unsigned seed = 1; seed <= 2000 && run.more(); ++seed) {
    SchemaGenerator generator(seed);
    run.check(generator.schema(), [&](const std::string& source) {
      for (const FormatOptions& opts : sets) {
        if (!holds_for(source, opts)) return;
      }
    });
  }
}

// The fixtures with a few bytes deleted, inserted or replaced, drawn from the characters that
// matter to the layout and comment scans: most results do not parse, and those that do must
// keep the properties.
TEST(FormatProperties, HoldForMutatedFixtures) {
  static constexpr std::string_view kBytes = " \n\r\t\"#/\\{}()[]@?,:=-.amodelM0\xC3\xA9";
  const std::vector<FormatCase> fixtures = all_fixtures();
  const std::vector<FormatOptions> sets = {options(), with_tabs(options(4, 20))};
  std::mt19937 random(7);
  // A uniform index in [0, bound - 1]; bound must not be zero, which source.size() + 1 never is.
  const auto below = [&](std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
  };
  PropertyRun run;
  int parsed = 0;
  for (int round = 0; round < 20000 && run.more(); ++round) {
    std::string source = fixtures[below(fixtures.size())].source;
    // One to three edits per round. The position may equal the length, so an insert can append; an
    // erase or replace there does nothing.
    for (std::size_t edits = 1 + below(3); edits > 0; --edits) {
      const std::size_t at = below(source.size() + 1);
      const char byte = kBytes[below(kBytes.size())];
      switch (below(3)) {
        case 0:
          if (at < source.size()) source.erase(at, 1);
          break;
        case 1:
          source.insert(at, 1, byte);
          break;
        default:
          if (at < source.size()) source[at] = byte;
      }
    }
    // Texts that no longer parse are skipped without a failure; only the parsed ones are counted
    // and checked.
    if (!parse_schema_text(source)) continue;
    ++parsed;
    run.check(source, [&](const std::string& text) {
      for (const FormatOptions& opts : sets) {
        if (!holds_for(text, opts)) return;
      }
    });
  }
  // Enough of the mutated texts still parse for the run to mean something.
  if (!run.stopped()) {
    EXPECT_GT(parsed, 2000);
  }
}

}  // namespace
}  // namespace korvel::testing
