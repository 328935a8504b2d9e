// Reading config blocks: values, workspaces, custom derives, imports and every error they raise.
#include "../src/parser/config_block.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../src/parser/tree_walk.hpp"
#include "korvel/parser.hpp"
#include "korvel/syntax_tree.hpp"
#include "schema_printers.hpp"

namespace korvel {
namespace {

// Every span and error that parse_schema_text produces in these cases names this file, so expected
// spans are built against it; the literal lasts for the whole run, so spans made from it outlive
// any parsed tree.
constexpr const char* kFile = "schema.korvel";

// Lines and columns are 1-based: a key after two spaces of indent sits at column 3.
Span at(std::uint32_t line, std::uint32_t column) {
  return Span{kFile, line, column};
}

// Each builder sets the kind and only the member that kind uses, leaving the others at their
// defaults.
ConfigValue string_value(std::string text) {
  ConfigValue value;
  value.kind = ConfigValue::Kind::String;
  value.text = std::move(text);
  return value;
}
ConfigValue env_value(std::string name) {
  ConfigValue value;
  value.kind = ConfigValue::Kind::Env;
  value.text = std::move(name);
  return value;
}
ConfigValue array_value(std::vector<ConfigValue> elements) {
  ConfigValue value;
  value.kind = ConfigValue::Kind::Array;
  value.array = std::move(elements);
  return value;
}
ConfigValue object_value(std::vector<ConfigEntry> entries) {
  ConfigValue value;
  value.kind = ConfigValue::Kind::Object;
  value.object = std::move(entries);
  return value;
}
ConfigValue boolean_value(bool flag) {
  ConfigValue value;
  value.kind = ConfigValue::Kind::Boolean;
  value.boolean = flag;
  return value;
}
// Takes a 64-bit number so the cases can reach INT64_MIN and INT64_MAX, the limits the reader
// accepts.
ConfigValue integer_value(std::int64_t number) {
  ConfigValue value;
  value.kind = ConfigValue::Kind::Integer;
  value.integer = number;
  return value;
}
// Bare words such as `env`, `postgresql` or `x` are read as identifiers, not as strings.
ConfigValue identifier_value(std::string text) {
  ConfigValue value;
  value.kind = ConfigValue::Kind::Identifier;
  value.text = std::move(text);
  return value;
}
// The span is where the entry's key starts, not its value.
ConfigEntry entry(std::string key, ConfigValue value, Span span) {
  return ConfigEntry{std::move(key), std::move(value), std::move(span)};
}

// Readable forms for failure messages.
std::string describe(const Span& span) {
  std::string text(span.file);
  text += ":" + std::to_string(span.line) + ":" + std::to_string(span.column);
  return text;
}
// Declared ahead because objects and values describe each other in turn.
std::string describe(const ConfigValue& value);
std::string describe(const std::vector<ConfigEntry>& entries) {
  std::string text = "{";
  for (const ConfigEntry& e : entries) {
    text += " " + e.key + "@" + describe(e.span) + " = " + describe(e.value) + ";";
  }
  return text + " }";
}
// Nested arrays and objects recurse, so a failing case prints its whole value tree.
std::string describe(const ConfigValue& value) {
  switch (value.kind) {
    case ConfigValue::Kind::String:
      return "string(" + value.text + ")";
    case ConfigValue::Kind::Env:
      return "env(" + value.text + ")";
    case ConfigValue::Kind::Array: {
      std::string text = "[";
      for (const ConfigValue& element : value.array) text += " " + describe(element) + ",";
      return text + " ]";
    }
    case ConfigValue::Kind::Object:
      return describe(value.object);
    case ConfigValue::Kind::Boolean:
      return value.boolean ? "true" : "false";
    case ConfigValue::Kind::Integer:
      return "int(" + std::to_string(value.integer) + ")";
    case ConfigValue::Kind::Identifier:
      return "ident(" + value.text + ")";
  }
  // Reached only for a kind outside the listed cases.
  return "?";
}
std::string describe(const std::vector<WorkspaceEntry>& workspaces) {
  std::string text;
  for (const WorkspaceEntry& w : workspaces) {
    text += w.name + "@" + describe(w.span) + " " + describe(w.entries) + "\n";
  }
  return text;
}
// The bars and brackets show leading and trailing blanks, which the reader keeps, such as "
// ZodSchema ".
std::string describe(const std::vector<CustomDerive>& derives) {
  std::string text;
  for (const CustomDerive& d : derives) {
    text += "[" + d.into + "|" + d.derive + "|" + d.import + "]@" + describe(d.span) + "\n";
  }
  return text;
}
// The brackets show blanks around a path, which differ as plain text.
std::string describe(const std::vector<ConfigImport>& imports) {
  std::string text;
  for (const ConfigImport& i : imports) text += "[" + i.path + "]@" + describe(i.span) + "\n";
  return text;
}
// Errors raised while reading values carry no file name, shown here as "<no file>".
std::string describe(const SchemaError& error) {
  return error.message + " @" + error.file.value_or("<no file>") + ":" +
         std::to_string(error.line) + ":" + std::to_string(error.column);
}

// The first config block of a text that must parse. It shares the ownership of its tree, which
// owns the file name that its spans view.
std::shared_ptr<const ConfigBlock> config_of(std::string_view text) {
  // ADD_FAILURE rather than ASSERT, because gtest's ASSERT macros only work in functions returning
  // void; the caller sees nullptr and moves to its next case.
  Result<Schema> schema = parse_schema_text(text);
  if (!schema) {
    ADD_FAILURE() << "unexpected error: " << describe(schema.error()) << "\nin:\n" << text;
    return nullptr;
  }
  // The schema moves into shared ownership so that the block pointer taken next stays valid.
  auto tree = std::make_shared<const Schema>(std::move(*schema));
  const ConfigBlock* block = first_config_block(*tree);
  if (block == nullptr) {
    ADD_FAILURE() << "no config block in:\n" << text;
    return nullptr;
  }
  // The aliasing constructor shares ownership of the whole tree while pointing at the block, so
  // the tree lives as long as any returned pointer.
  return std::shared_ptr<const ConfigBlock>(tree, block);
}

TEST(ConfigValues, EveryKindAndNesting) {
  // Each value stands on line 2 after "  k = ", so it starts at column 7.
  struct Case {
    const char* value;
    ConfigValue expected;
  };
  // The cases show that an unknown escape such as `\q` keeps only its letter, leading zeros and
  // "-0" read as plain integers, trailing commas are allowed, and object entries may be separated
  // by a comma or only by blanks.
  const Case cases[] = {
      {R"("postgres://localhost/db")", string_value("postgres://localhost/db")},
      {R"("a\"b\\c\n\tz\q")", string_value("a\"b\\c\n\tzq")},
      {R"("")", string_value("")},
      {R"(env("DATABASE_URL"))", env_value("DATABASE_URL")},
      {R"(env ( "DB\"URL" ))", env_value("DB\"URL")},
      {"env", identifier_value("env")},
      {"envName", identifier_value("envName")},
      {"postgresql", identifier_value("postgresql")},
      {"true", boolean_value(true)},
      {"false", boolean_value(false)},
      {"0", integer_value(0)},
      {"-42", integer_value(-42)},
      {"007", integer_value(7)},
      {"-0", integer_value(0)},
      {"9223372036854775807", integer_value(INT64_MAX)},
      {"-9223372036854775808", integer_value(INT64_MIN)},
      {"[]", array_value({})},
      {R"([1, "a", [true, []], { x = 1 },])",
       array_value({integer_value(1), string_value("a"),
                    array_value({boolean_value(true), array_value({})}),
                    object_value({entry("x", integer_value(1), at(2, 30))})})},
      {"{}", object_value({})},
      {R"({ a = 1, b = { c = env("C") } d = [x] })",
       object_value({entry("a", integer_value(1), at(2, 9)),
                     entry("b", object_value({entry("c", env_value("C"), at(2, 22))}), at(2, 16)),
                     entry("d", array_value({identifier_value("x")}), at(2, 37))})},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("config {\n  k = ") + c.value + "\n}\n";
    const std::shared_ptr<const ConfigBlock> block = config_of(text);
    if (!block) continue;
    ASSERT_EQ(block->entries.size(), 1u) << c.value;
    EXPECT_EQ(block->entries[0].key, "k");
    EXPECT_EQ(block->entries[0].span, at(2, 3)) << c.value;
    // Plain == with the describe forms, so a mismatch prints both value trees readably.
    EXPECT_TRUE(block->entries[0].value == c.expected)
        << c.value << "\n got: " << describe(block->entries[0].value)
        << "\nwant: " << describe(c.expected);
  }
}

TEST(ConfigBlockLayout, EntriesAndWorkspacesAcrossBlocks) {
  // Two `workspace` groups in one block, with an ordinary entry and a `#` comment line between
  // them.
  const char* text =
      "model A {\n"                                                    // 1
      "  id Int @id\n"                                                 // 2
      "}\n"                                                            // 3
      "config {\n"                                                     // 4
      "  provider = \"postgresql\"\n"                                  // 5
      "  workspace {\n"                                                // 6
      "    dev { url = env(\"DEV_URL\") imports = [\"x.korvel\"] }\n"  // 7
      "  }\n"                                                          // 8
      "  # between the blocks\n"                                       // 9
      "  url = \"main\"\n"                                             // 10
      "  workspace {\n"                                                // 11
      "    test { }\n"                                                 // 12
      "    prod {\n"                                                   // 13
      "      url = env(\"PROD_URL\")\n"                                // 14
      "      pool = { size = 5, }\n"                                   // 15
      "    }\n"                                                        // 16
      "  }\n"                                                          // 17
      "}\n";
  const std::shared_ptr<const ConfigBlock> block = config_of(text);
  ASSERT_TRUE(block);
  // The block's span is its `config` keyword.
  EXPECT_EQ(block->span, at(4, 1));
  const std::vector<ConfigEntry> entries = {
      entry("provider", string_value("postgresql"), at(5, 3)),
      entry("url", string_value("main"), at(10, 3)),
  };
  // Top-level entries come out in source order, without the entries of the workspace groups.
  EXPECT_TRUE(block->entries == entries) << describe(block->entries);
  // Worked column: on "    dev { url = env(\"DEV_URL\") imports", `dev` is at column 5, `url` at
  // 11 and `imports` at 32.
  const std::vector<WorkspaceEntry> workspaces = {
      {"dev",
       {entry("url", env_value("DEV_URL"), at(7, 11)),
        entry("imports", array_value({string_value("x.korvel")}), at(7, 32))},
       at(7, 5)},
      {"test", {}, at(12, 5)},
      {"prod",
       {entry("url", env_value("PROD_URL"), at(14, 7)),
        entry("pool", object_value({entry("size", integer_value(5), at(15, 16))}), at(15, 7))},
       at(13, 5)},
  };
  // Groups from both `workspace` blocks join in source order; the empty `test { }` group is kept
  // with no entries, and the trailing comma in `pool` is accepted.
  EXPECT_TRUE(block->workspaces == workspaces) << describe(block->workspaces);
  // An `imports` entry inside a workspace group is not the block's import list.
  EXPECT_TRUE(block->imports.empty());
  EXPECT_TRUE(block->custom_derives.empty());
}

TEST(ConfigBlockLayout, EveryConfigBlockIsReadOnItsOwn) {
  // Two config blocks, each with its own imports list.
  Result<Schema> schema = parse_schema_text(
      "config { imports = [\"a.korvel\"] }\n"
      "config { imports = [\"b.korvel\"] }\n");
  ASSERT_TRUE(schema) << describe(schema.error());
  ASSERT_EQ(schema->items.size(), 2u);
  const ConfigBlock& second = *config_of(schema->items[1]);
  // The second block's list is read from that block alone, with the span on its own `imports` key
  // at 2:10.
  EXPECT_TRUE((second.imports == std::vector<ConfigImport>{{"b.korvel", at(2, 10)}}));
  // config_imports on the whole schema gives only the first block's list here, a single path, so
  // the second block's list is not added to it.
  EXPECT_TRUE(config_imports(*schema)[0] == (ConfigImport{"a.korvel", at(1, 10)}));
  EXPECT_EQ(config_imports(*schema).size(), 1u);
}

// A config block whose only entry is `custom_derives` holding `items` on the lines below it.
std::string custom_derives_config(const std::string& items) {
  return "config {\n  custom_derives = [\n" + items + "  ]\n}\n";
}

TEST(CustomDerives, ValidItems) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<CustomDerive> expected;
  };
  // An item's span is its first written key: "    { import" puts it at column 7, whatever order
  // the keys come in. Commas between keys are optional.
  const Case cases[] = {
      {"no custom_derives entry", "config { provider = \"x\" }", {}},
      {"empty array", "config { custom_derives = [] }", {}},
      {"texts kept as written; span at the first key written",
       custom_derives_config(
           "    { import = \"  use zod::ZodSchema;;  \", into = \"enum\", derive = \" ZodSchema \" "
           "},\n"
           "    { into = \"struct\" derive = \"::crate::schemas::Zod_2\"\n"
           "      import = \"use crate::schemas::Zod_2; use b::C;\" }\n"),
       {{"enum", " ZodSchema ", "  use zod::ZodSchema;;  ", at(3, 7)},
        {"struct", "::crate::schemas::Zod_2", "use crate::schemas::Zod_2; use b::C;", at(4, 7)}}},
      {"only the first custom_derives entry is read",
       "config {\n"
       "  custom_derives = [{ into = \"enum\", derive = \"A\", import = \"use a::A\" }]\n"
       "  custom_derives = 5\n"
       "  Custom_Derives = 5\n"
       "}\n",
       {{"enum", "A", "use a::A", at(2, 23)}}},
      {"entries nested in objects or workspaces are not read",
       "config {\n"
       "  db = { custom_derives = 1 }\n"
       "  workspace { w { custom_derives = 1 } }\n"
       "}\n",
       {}},
  };
  for (const Case& c : cases) {
    const std::shared_ptr<const ConfigBlock> block = config_of(c.text);
    if (!block) continue;
    EXPECT_TRUE(block->custom_derives == c.expected) << c.name << "\n got:\n"
                                                     << describe(block->custom_derives) << "want:\n"
                                                     << describe(c.expected);
  }
}

TEST(ConfigImports, PathsAsWritten) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<ConfigImport> expected;
  };
  // Every path shares the span of the `imports` key rather than that of its own element.
  const Case cases[] = {
      {"no imports entry", "config { provider = \"x\" }", {}},
      {"empty array", "config { imports = [] }", {}},
      {"paths differ as plain texts",
       "config {\n  imports = [\"a.korvel\", \"./a.korvel\", \" a.korvel\", "
       "\"dir\\\\b.korvel\",]\n}",
       {{"a.korvel", at(2, 3)},
        {"./a.korvel", at(2, 3)},
        {" a.korvel", at(2, 3)},
        {"dir\\b.korvel", at(2, 3)}}},
      {"only the first imports entry is read",
       "config {\n  imports = [\"a.korvel\"]\n  imports = \"b.korvel\"\n  imports = "
       "[\"a.korvel\"]\n}",
       {{"a.korvel", at(2, 3)}}},
      {"keys are case-sensitive; nested entries are not read",
       "config {\n  Imports = 1\n  db = { imports = 1 }\n  workspace { w { imports = 1 } }\n}",
       {}},
  };
  for (const Case& c : cases) {
    const std::shared_ptr<const ConfigBlock> block = config_of(c.text);
    if (!block) continue;
    EXPECT_TRUE(block->imports == c.expected) << c.name << "\n got:\n"
                                              << describe(block->imports) << "want:\n"
                                              << describe(c.expected);
  }
}

// has_file tells whether the error is expected to name kFile: errors from reading values name no
// file, while the custom_derives and imports checks do.
struct ErrorCase {
  const char* name;
  std::string text;
  const char* message;
  std::uint64_t line;
  std::uint64_t column;
  bool has_file;
};

// Each case must fail to parse, with exactly the given message and position and no notes.
void expect_errors(const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    Result<Schema> schema = parse_schema_text(c.text);
    if (schema) {
      ADD_FAILURE() << c.name << ": parsed, expected \"" << c.message << "\"";
      continue;
    }
    const SchemaError& error = schema.error();
    EXPECT_EQ(error.message, c.message) << c.name;
    EXPECT_EQ(error.line, c.line) << c.name << ": " << describe(error);
    EXPECT_EQ(error.column, c.column) << c.name << ": " << describe(error);
    EXPECT_EQ(error.file, c.has_file ? std::optional<std::string>(kFile) : std::nullopt) << c.name;
    EXPECT_TRUE(error.notes.empty()) << c.name;
  }
}

// The position is the number's own start: "config { port = " is 16 characters, so 1.5 starts at
// column 17.
TEST(ConfigErrors, Numbers) {
  const char* kNotInteger = "config numbers must be integers";
  expect_errors({
      {"fraction", "config { port = 1.5 }", kNotInteger, 1, 17, false},
      {"zero fraction", "config { port = 5432.0 }", kNotInteger, 1, 17, false},
      {"above the range", "config { n = 9223372036854775808 }", kNotInteger, 1, 14, false},
      {"below the range", "config { n = -9223372036854775809 }", kNotInteger, 1, 14, false},
      {"far above the range", "config { n = 99999999999999999999999 }", kNotInteger, 1, 14, false},
      {"inside an object in an array", "config { a = [1, { b = 2.0 }] }", kNotInteger, 1, 24,
       false},
      {"inside a workspace group", "config {\n  workspace {\n    dev { pool = 0.5 }\n  }\n}",
       kNotInteger, 3, 18, false},
      {"entries fail before custom_derives is read", "config { custom_derives = 1 n = 1.5 }",
       kNotInteger, 1, 33, false},
  });
}

TEST(ConfigErrors, CustomDerives) {
  // Missing keys are listed in the fixed order `into`, `derive`, `import`, whatever is written.
  const char* kMissing =
      "Custom derive requires all three keys: `into`, `derive`, and `import`; missing ";
  const std::string missing_derive_import = std::string(kMissing) + "`derive`, `import`";
  const std::string missing_all = std::string(kMissing) + "`into`, `derive`, `import`";
  const std::string missing_import = std::string(kMissing) + "`import`";
  const char* kValidItem = R"({ into = "enum", derive = "A", import = "use a::A;" })";
  const char* kInto = "Custom derive `into` must be `enum` or `struct`";
  const char* kDerive =
      "Custom derive `derive` must be a valid Rust derive path such as `ZodSchema` or "
      "`crate::ZodSchema`";
  const char* kImport = "Custom derive `import` must be a single Rust `use ...` statement";
  // One item whose keys stand on lines 4 to 6, column 7.
  const auto item = [](const char* into, const char* derive, const char* import) {
    return custom_derives_config(std::string("    {\n      into = ") + into + "\n      derive = " +
                                 derive + "\n      import = " + import + "\n    }\n");
  };
  expect_errors({
      {"not an array", "config { custom_derives = \"x\" }",
       "`config.custom_derives` must be an array of objects", 1, 10, true},
      {"an object instead of an array", "config {\n  custom_derives = { into = \"enum\" }\n}",
       "`config.custom_derives` must be an array of objects", 2, 3, true},
      {"custom_derives fails before imports", "config { imports = 1 custom_derives = {} }",
       "`config.custom_derives` must be an array of objects", 1, 22, true},
      {"item not an object, after a valid one",
       std::string("config { custom_derives = [") + kValidItem + ", \"x\"] }",
       "Every `config.custom_derives` item must be an object", 1, 10, true},
      {"repeated key",
       custom_derives_config("    {\n      into = \"enum\"\n      into = \"struct\"\n    }\n"),
       "Custom derive key `into` is declared more than once", 5, 7, true},
      {"unknown key fails at its first occurrence",
       custom_derives_config("    { into = \"enum\", name = \"x\", name = \"y\" }\n"),
       "Unknown custom derive key `name`", 3, 22, true},
      {"unknown key is reported before missing keys",
       custom_derives_config("    { Into = \"enum\" }\n"), "Unknown custom derive key `Into`", 3, 7,
       true},
      {"missing keys named in order", "config { custom_derives = [{ into = \"enum\" }] }",
       missing_derive_import.c_str(), 1, 30, true},
      {"missing key placed on the first key written",
       "config { custom_derives = [{ derive = \"A\", into = \"enum\" }] }", missing_import.c_str(),
       1, 30, true},
      {"empty item placed on custom_derives", "config { custom_derives = [{}] }",
       missing_all.c_str(), 1, 10, true},
      {"into as a number, checked before a bad derive and import",
       custom_derives_config("    {\n      derive = \"  \"\n      import = \"x\"\n      into = 1\n"
                             "    }\n"),
       "Custom derive `into` must be a non-empty string", 6, 7, true},
      {"into as a bare word", item("enum", "\"A\"", "\"use a::A;\""),
       "Custom derive `into` must be a non-empty string", 4, 7, true},
      {"into blank", item("\" \"", "\"A\"", "\"use a::A;\""),
       "Custom derive `into` must be a non-empty string", 4, 7, true},
      {"into with a leading blank", item("\" enum\"", "\"A\"", "\"use a::A;\""), kInto, 4, 7, true},
      {"into in another case", item("\"Enum\"", "\"A\"", "\"use a::A;\""), kInto, 4, 7, true},
      {"derive blank with escaped white space", item("\"struct\"", R"("\t \n")", "\"use a::A;\""),
       "Custom derive `derive` must be a non-empty string", 5, 7, true},
      {"derive blank with an ideographic space", item("\"struct\"", "\"\u3000\"", "\"use a::A;\""),
       "Custom derive `derive` must be a non-empty string", 5, 7, true},
      {"derive as an array", item("\"struct\"", "[\"A\"]", "\"use a::A;\""),
       "Custom derive `derive` must be a non-empty string", 5, 7, true},
      {"derive path ending in ::", item("\"enum\"", "\"crate::\"", "\"use a::A;\""), kDerive, 5, 7,
       true},
      {"derive path with a non-ASCII letter", item("\"enum\"", "\"Zöd\"", "\"use a::A;\""), kDerive,
       5, 7, true},
      {"derive checked before import", item("\"enum\"", "\"1A\"", "\"\""), kDerive, 5, 7, true},
      {"import as an env call", item("\"enum\"", "\"A\"", "env(\"X\")"),
       "Custom derive `import` must be a non-empty string", 6, 7, true},
      {"import with nothing after use", item("\"enum\"", "\"A\"", "\"use ;\""), kImport, 6, 7,
       true},
      {"import over two lines", item("\"enum\"", "\"A\"", R"("use a::A;\nuse b::B;")"), kImport, 6,
       7, true},
      {"second item fails",
       custom_derives_config(std::string("    ") + kValidItem + ",\n    " +
                             "{ into = \"enum\", derive = \"A\", import = "
                             "\"import A\" }\n"),
       kImport, 4, 36, true},
  });
}

TEST(ConfigErrors, Imports) {
  // Every imports error points at the `imports` key, even one caused by a single element.
  expect_errors({
      {"a single string", "config { imports = \"a.korvel\" }",
       "`config.imports` must be an array of non-empty file paths", 1, 10, true},
      {"an env call", "config {\n  url = \"x\"\n  imports = env(\"IMPORTS\")\n}",
       "`config.imports` must be an array of non-empty file paths", 3, 3, true},
      {"a number element", "config { imports = [\"a.korvel\", 1] }",
       "Every `config.imports` item must be a non-empty string path", 1, 10, true},
      {"a nested array element", "config { imports = [[\"a.korvel\"]] }",
       "Every `config.imports` item must be a non-empty string path", 1, 10, true},
      {"a blank element", "config {\n  imports = [\"a.korvel\", \" \\t \"]\n}",
       "`config.imports` paths cannot be empty", 2, 3, true},
      {"an empty element", "config { imports = [\"\"] }", "`config.imports` paths cannot be empty",
       1, 10, true},
      {"a repeated element",
       "config { imports = [\"a.korvel\", \"./a.korvel\", \"a.korvel\", \"\"] }",
       "Schema path `a.korvel` is listed more than once in `config.imports`", 1, 10, true},
      {"a repeated element with blanks", "config { imports = [\" a.korvel \", \" a.korvel \"] }",
       "Schema path ` a.korvel ` is listed more than once in `config.imports`", 1, 10, true},
  });
}

TEST(ConfigErrors, FileNameComesFromTheCaller) {
  // With a file name the error is formatted as the message, then " --> file:line:column".
  Result<Schema> schema = parse_schema("config { imports = \"a\" }", "db/main.korvel");
  ASSERT_FALSE(schema);
  EXPECT_EQ(format_schema_error(schema.error()),
            "`config.imports` must be an array of non-empty file paths\n --> db/main.korvel:1:10");

  // Number errors name no file even when the caller gives one, so they are formatted as "message
  // at line:column".
  Result<Schema> numbers = parse_schema("config { port = 1.5 }", "db/main.korvel");
  ASSERT_FALSE(numbers);
  EXPECT_EQ(format_schema_error(numbers.error()), "config numbers must be integers at 1:17");
}

// The cases show a path as "::"-separated segments with an optional leading "::". Each segment
// starts with an ASCII letter or underscore and may go on with ASCII letters, digits or
// underscores. Blanks around the path are trimmed, but blanks inside it or a non-ASCII letter make
// it invalid.
TEST(DerivePath, Validity) {
  struct Case {
    const char* path;
    bool valid;
  };
  const Case cases[] = {
      {"ZodSchema", true},
      {"crate::ZodSchema", true},
      {"::serde::Serialize", true},
      {"  _private::Zod_2 \t", true},
      {"a::b::c", true},
      {"", false},
      {"   ", false},
      {"::", false},
      {"crate::", false},
      {"crate::::Zod", false},
      {"crate :: Zod", false},
      {"crate:: Zod", false},
      {"crate::2Zod", false},
      {"Zöd", false},
      {"Zod Schema", false},
      {"a:::b", false},
      {"::::a", false},
      {"a-b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parser::is_valid_derive_path(c.path), c.valid) << '"' << c.path << '"';
  }
}

// The cases show a statement must begin with lowercase "use" and a space (a tab fails), then
// something other than semicolons. Trailing semicolons and blanks are allowed, and so is a second
// statement on the same line, but any line break or carriage return is rejected.
TEST(UseStatement, SingleStatementTest) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"use zod::ZodSchema", true},
      {"use zod::ZodSchema;", true},
      {"use zod::ZodSchema;;;", true},
      {"  use zod::ZodSchema ; ; ", true},
      {"\tuse a::B;\t", true},
      {"use a::B; use c::D;", true},
      {"use  a", true},
      {"use ;", false},
      {"use", false},
      {"use;", false},
      {"   ", false},
      {"pub use a::B;", false},
      {"Use a::B;", false},
      {"use\ta::B;", false},
      {"use a::B;\nuse c::D;", false},
      {"use a::B;\n", false},
      {"use a::B;\r", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parser::is_single_use_statement(c.text), c.valid) << '"' << c.text << '"';
  }
}

// Besides ASCII white space, U+00A0, U+2003, U+3000, U+0085 and U+2028 are trimmed.
TEST(WhiteSpace, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(parser::trim_white_space(" \t\r\n\v\f a b \u00a0\u2003\u3000"), "a b");
  EXPECT_EQ(parser::trim_white_space("\u200b a"), "\u200b a");  // zero-width space is not one
  EXPECT_EQ(parser::trim_white_space("\xff "), "\xff");         // broken UTF-8 is kept
  EXPECT_EQ(parser::trim_white_space("\u0085\u2028"), "");
}

// Pair shapes that the grammar never produces, built by hand, to reach the reader's guards.
namespace handmade {

using grammar::GrammarRule;
using grammar::PairNode;
using grammar::PairTree;

// start and end are byte offsets into kText, end exclusive; inner holds the child pairs in order.
struct Node {
  GrammarRule rule;
  std::size_t start;
  std::size_t end;
  std::vector<Node> inner = {};
};

// Lays the nodes out depth-first and sets subtree_end once the children are placed. For config
// holding entry_a holding ident_a, the indices are 0, 1 and 2, and all three get subtree_end 3.
void flatten(const Node& node, std::vector<PairNode>& out) {
  const std::size_t index = out.size();
  out.push_back(PairNode{node.rule, node.start, node.end, 0});
  for (const Node& inner : node.inner) flatten(inner, out);
  out[index].subtree_end = static_cast<std::uint32_t>(out.size());
}

// Offsets: "a" 11 (2:3), "1" 15 (2:7), "b" 19 (3:3), "2" 23 (3:7).
constexpr std::string_view kText = "config {\n  a = 1\n  b = 2\n}";

// The positions map byte offsets to lines and columns, so guard errors report where their pair
// starts.
Result<ConfigBlock> read(const Node& block) {
  std::vector<PairNode> nodes;
  flatten(block, nodes);
  const PairTree tree(kText, std::move(nodes));
  const parser::SourcePositions positions(kText);
  const parser::WalkContext context{kText, kFile, positions};
  return parser::read_config_block(context, tree.top());
}

// Spans the whole text, 0 up to its size of 26.
Node config(std::vector<Node> inner) {
  return Node{GrammarRule::config_block, 0, kText.size(), std::move(inner)};
}
// Covers "a = 1", offsets 11 up to 16.
Node entry_a(std::vector<Node> inner) {
  return Node{GrammarRule::config_entry, 11, 16, std::move(inner)};
}
Node ident_a() {
  return Node{GrammarRule::ident, 11, 12};
}
Node value_1(std::vector<Node> inner) {
  return Node{GrammarRule::config_value, 15, 16, std::move(inner)};
}

TEST(ConfigGuards, PairShapesTheGrammarNeverMakes) {
  struct Case {
    const char* name;
    Node block;
    const char* message;
    std::uint64_t line;
    std::uint64_t column;
  };
  // A guard points at the offending pair's start, or at 1:1 when the expected pair is absent, as
  // in an empty group, an empty entry or an entry with no value.
  const Case cases[] = {
      {"block holds an ident", config({ident_a()}), "unexpected config item", 2, 3},
      {"workspace group without a name",
       config({Node{
           GrammarRule::workspace_block,
           11,
           24,
           {Node{
               GrammarRule::workspace_entry, 11, 24, {Node{GrammarRule::config_entry, 19, 24}}}}}}),
       "expected workspace name", 3, 3},
      {"empty workspace group",
       config({Node{
           GrammarRule::workspace_block, 11, 24, {Node{GrammarRule::workspace_entry, 11, 24}}}}),
       "expected workspace name", 1, 1},
      {"entry without key", config({entry_a({Node{GrammarRule::string_literal, 15, 16}})}),
       "expected config key", 2, 7},
      {"empty entry", config({entry_a({})}), "expected config key", 1, 1},
      {"entry without value", config({entry_a({ident_a()})}), "expected config value", 1, 1},
      {"value of the wrong rule",
       config({entry_a({ident_a(), Node{GrammarRule::number_literal, 15, 16}})}),
       "expected config value", 2, 7},
      {"empty value", config({entry_a({ident_a(), value_1({})})}), "expected config value", 2, 7},
      {"env call without a string",
       config({entry_a({ident_a(), value_1({Node{GrammarRule::env_call, 15, 16, {ident_a()}}})})}),
       "expected env name", 2, 7},
      {"value of another rule",
       config({entry_a({ident_a(), value_1({Node{GrammarRule::enum_block, 15, 16}})})}),
       "unexpected config value", 2, 7},
      {"array element of another rule",
       config({entry_a(
           {ident_a(), value_1({Node{GrammarRule::config_array,
                                     15,
                                     24,
                                     {Node{GrammarRule::config_value,
                                           23,
                                           24,
                                           {Node{GrammarRule::model_block, 23, 24}}}}}})})}),
       "unexpected config value", 3, 7},
  };
  for (const Case& c : cases) {
    Result<ConfigBlock> block = read(c.block);
    if (block) {
      ADD_FAILURE() << c.name << ": read, expected \"" << c.message << "\"";
      continue;
    }
    EXPECT_EQ(block.error().message, c.message) << c.name;
    EXPECT_EQ(block.error().line, c.line) << c.name;
    EXPECT_EQ(block.error().column, c.column) << c.name;
    // Guard errors name no file.
    EXPECT_FALSE(block.error().file) << c.name;
  }
}

TEST(ConfigGuards, OtherPairsAmongEntriesAreSkipped) {
  // An object's non-entry pairs are skipped; so are a workspace block's non-group pairs.
  const Result<ConfigBlock> block =
      read(config({Node{GrammarRule::workspace_block,
                        11,
                        24,
                        {Node{GrammarRule::ident, 11, 12},
                         Node{GrammarRule::workspace_entry,
                              11,
                              24,
                              {ident_a(), Node{GrammarRule::string_literal, 15, 16},
                               Node{GrammarRule::config_entry,
                                    19,
                                    24,
                                    {Node{GrammarRule::ident, 19, 20},
                                     Node{GrammarRule::config_value,
                                          23,
                                          24,
                                          {Node{GrammarRule::number_literal, 23, 24}}}}}}}}}}));
  ASSERT_TRUE(block) << describe(block.error());
  const std::vector<WorkspaceEntry> expected = {
      {"a", {entry("b", integer_value(2), at(3, 3))}, at(2, 3)}};
  EXPECT_TRUE(block->workspaces == expected) << describe(block->workspaces);
}

}  // namespace handmade

}  // namespace
}  // namespace korvel
