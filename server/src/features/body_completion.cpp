// Completion inside a block when no attribute argument list is open: the shape of the line
// before the cursor picks the list. Model lines are read as white-space separated words (field
// snippets, block or field attributes, type names); config lines as a key before an `=` and its
// value after it; enum lines offer a value on an empty line. No line is parsed.
#include <array>
#include <string>

#include "analysis/unicode_space.hpp"
#include "analysis/utf8_text.hpp"
#include "features/completion.hpp"
#include "features/completion_support.hpp"

namespace korvel {
namespace {

using Kind = CompletionItemKind;
using detail::CompletionRow;

// Whole field lines, offered only on a model line that is empty once its comment is cut off.
constexpr std::array<CompletionRow, 3> kFieldSnippets{{
    {"id (UUID)", Kind::Field, "UUID primary key", "id String @id @default(uuid())", true},
    {"id (autoincrement)", Kind::Field, "Auto-increment primary key",
     "id Integer @id @default(autoincrement())", true},
    {"relation", Kind::Field, "Relation field with a local foreign key",
     "${1:relation} ${2:Model}? @relation(fields: [${3:model_id}], references: [${4:id}])", true},
}};

// The insert texts leave out the two at-signs the user has typed already.
constexpr std::array<CompletionRow, 5> kBlockAttributes{{
    {"@@ids", Kind::Function, "Composite primary key", "ids([${1:id}, ${2:tenant_id}])", true},
    {"@@uniques", Kind::Function, "Composite unique constraint",
     "uniques([${1:field_a}, ${2:field_b}])", true},
    {"@@indexes", Kind::Function, "Composite database index",
     "indexes([${1:field_a}, ${2:field_b}])", true},
    {"@@fulltexts", Kind::Function, "Composite full-text index",
     "fulltexts([${1:title}, ${2:body}])", true},
    {"@@table_name", Kind::Function, "Mapped database table name",
     "table_name(\"${1:table_name}\")", true},
}};

// Like the block attributes, each insert text leaves out the `@` already typed: `@default` inserts
// `default(${1})`, and the bare markers insert only their name.
constexpr std::array<CompletionRow, 6> kFieldAttributes{{
    {"@id", Kind::Property, "Primary key", "id", false},
    {"@unique", Kind::Property, "Unique constraint", "unique", false},
    {"@index", Kind::Property, "Database index", "index", false},
    {"@fulltext", Kind::Property, "Full-text search index", "fulltext", false},
    {"@default", Kind::Function, "Default value", "default(${1})", true},
    {"@relation", Kind::Function, "Model relation",
     "relation(fields: [${1:field_id}], references: [${2:id}], onDelete: ${3:Cascade}, "
     "onUpdate: ${4:Cascade})",
     true},
}};

// Listed first among type completions, in this order; they are the same seven names that
// builtin_scalar_names appends for quick fixes.
constexpr std::array<std::string_view, 7> kScalarTypes{"String",   "Boolean", "Integer", "Float",
                                                       "DateTime", "Date",    "Json"};

// Offered on a config line with no `=`; each row writes its key together with `=` and a value, and
// `workspace` writes a whole nested block.
constexpr std::array<CompletionRow, 10> kConfigKeys{{
    {"workspace", Kind::Module, "Named database configurations",
     "workspace {\n"
     "    ${1:dev} {\n"
     "        database = \"${2|postgresql,mysql,sqlite|}\"\n"
     "        database_url = env(\"${3:DATABASE_URL}\")\n"
     "    }\n"
     "}",
     true},
    {"database", Kind::Property, "Database adapter", "database = \"${1|postgresql,mysql,sqlite|}\"",
     true},
    {"connection", Kind::Property, "PostgreSQL connection strategy",
     "connection = \"${1|direct,pgbouncer|}\"", true},
    {"database_url", Kind::Property, "Primary database URL",
     "database_url = env(\"${1:DATABASE_URL}\")", true},
    {"read_replicas", Kind::Property, "Read replica URLs", "read_replicas = [${1}]", true},
    {"imports", Kind::Property, "Schema files imported by schema.korvel",
     "imports = [\"${1:models/account.korvel}\"]", true},
    {"snowflake_node_id", Kind::Property, "Snowflake node ID",
     "snowflake_node_id = env(\"${1:SNOWFLAKE_NODE_ID}\")", true},
    {"with_logger", Kind::Property, "SQL query logging", "with_logger = ${1|true,false|}", true},
    {"min_connection", Kind::Property, "Minimum PostgreSQL Direct pool size",
     "min_connection = ${1:2}", true},
    {"max_connection", Kind::Property, "Maximum PostgreSQL Direct pool size",
     "max_connection = ${1:10}", true},
}};

// One value offered after a config key; a key may have several rows, and they are all offered in
// table order.
struct ConfigValueRow {
  std::string_view key;
  CompletionRow item;
};

// `snowflake_node_id` offers the very item of `database_url`, placeholder included.
constexpr CompletionRow kEnvValue{"env(...) ", Kind::Function, "Read from the environment",
                                  "env(\"${1:DATABASE_URL}\")", true};

// Scanned from start to end for rows whose key matches exactly; a key with no row here, such as
// `workspace`, gets an empty list.
constexpr std::array<ConfigValueRow, 13> kConfigValues{{
    {"imports",
     {"schema files", Kind::File, "Import every declaration from schema files",
      "[\"${1:models/account.korvel}\"]", true}},
    {"database", {"postgresql", Kind::EnumMember, "PostgreSQL adapter", "\"postgresql\"", false}},
    {"database", {"mysql", Kind::EnumMember, "MySQL adapter", "\"mysql\"", false}},
    {"database", {"sqlite", Kind::EnumMember, "SQLite adapter", "\"sqlite\"", false}},
    {"connection", {"direct", Kind::EnumMember, "Direct PostgreSQL pool", "\"direct\"", false}},
    {"connection",
     {"pgbouncer", Kind::EnumMember, "PgBouncer-compatible connection", "\"pgbouncer\"", false}},
    {"database_url", kEnvValue},
    {"snowflake_node_id", kEnvValue},
    {"read_replicas",
     {"[env(...)]", Kind::Value, "Environment-backed read replicas",
      "[env(\"${1:DATABASE_REPLICA_URL}\")]", true}},
    {"with_logger", {"true", Kind::Value, "Enable SQL query logging", "true", false}},
    {"with_logger", {"false", Kind::Value, "Disable SQL query logging", "false", false}},
    {"min_connection",
     {"2", Kind::Value, "Default minimum PostgreSQL Direct connections", "2", false}},
    {"max_connection",
     {"10", Kind::Value, "Default maximum PostgreSQL Direct connections", "10", false}},
}};

// The single item on a blank enum line.
constexpr CompletionRow kEnumValueSnippet{"enum value", Kind::EnumMember, "Add an enum value",
                                          "${1:VALUE}", true};

// True only when the text ends in white space as trim_end sees it: `"id "` gives true, while
// `"id"` and `""` give false.
bool ends_with_space(std::string_view text) {
  return !text.empty() && detail::trim_end(text).size() != text.size();
}

// The scalar types, then every named enum and model, local ones first; repeats are kept, so a
// name declared twice shows twice.
std::vector<CompletionItem> type_name_completion_items(const ContextIndex& index) {
  // The seven scalar types come first, so declarations follow them.
  std::vector<CompletionItem> items = scalar_type_completion_items();
  items.reserve(items.size() + index.declarations.size() + index.imported_declarations.size());
  // The document's own declarations are read before the imported ones.
  for (const auto* declarations : {&index.declarations, &index.imported_declarations}) {
    for (const IndexDeclaration& declaration : *declarations) {
      // Unnamed declarations and config blocks are skipped; any kind other than an enum is offered
      // as a relation model.
      if (!declaration.name || declaration.kind == DeclarationKind::Config) continue;
      const bool is_enum = declaration.kind == DeclarationKind::Enum;
      items.push_back(completion_item(
          std::string(*declaration.name), is_enum ? Kind::Enum : Kind::Class,
          is_enum ? "Schema enum" : "Relation model", std::string(*declaration.name)));
    }
  }
  return items;
}

}  // namespace

// Runs of white space, as leading_space_length measures them, separate the words, and any other
// character advances by its decoded UTF-8 length, so a multibyte character is never cut. The views
// point into `text` and live only as long as it does: `"  id  String"` gives `id` and `String`.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t offset = 0;
  std::size_t word_start = std::string_view::npos;
  while (offset < text.size()) {
    if (const std::size_t space = detail::leading_space_length(text.substr(offset))) {
      if (word_start != std::string_view::npos) {
        words.push_back(text.substr(word_start, offset - word_start));
        word_start = std::string_view::npos;
      }
      offset += space;
      continue;
    }
    if (word_start == std::string_view::npos) word_start = offset;
    offset += document::decode_utf8(text, offset).length;
  }
  // The last word has no space after it to close it.
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

std::vector<CompletionItem> model_body_completion_items(std::string_view prefix,
                                                        const ContextIndex& index) {
  // Everything from the first `#` on is dropped, so `name Str # note` is read as `name Str `.
  const std::string_view before_comment = prefix.substr(0, prefix.find('#'));
  // Leading white space goes; trailing white space stays, since it tells a finished word.
  const std::string_view line = detail::trim_start(before_comment);
  if (line.empty()) return detail::make_items(kFieldSnippets);

  const std::vector<std::string_view> words = split_words(line);
  const std::string_view last_word = words.empty() ? std::string_view() : words.back();
  // The `@@` test comes before the single `@` test, because `@@` also starts with `@`; the
  // ends_with test also catches `@@` typed right after other characters, as in `x@@`.
  if (last_word.starts_with("@@") || line.ends_with("@@")) {
    return detail::make_items(kBlockAttributes);
  }
  if (last_word.starts_with('@') || line.ends_with('@')) {
    return field_attribute_completion_items();
  }
  // A type is written as the second word of a field line: `name Ty` or `name ` before it.
  if (!line.starts_with('@') && line.find('=') == std::string_view::npos) {
    const bool no_attribute = line.find('@') == std::string_view::npos;
    // `name Str` (two words, no `@`) and `name ` (one word, then a space) both get type names;
    // `name String ` also still counts as two words and gets type names.
    if ((words.size() == 2 && no_attribute) ||
        (words.size() == 1 && ends_with_space(before_comment))) {
      return type_name_completion_items(index);
    }
  }
  // Reached with three or more words, or with two words and an `@` elsewhere, or on a line with
  // `=`; for example, `name String @id ` gets field attributes.
  if (words.size() > 1) return field_attribute_completion_items();
  // A single word still being typed, such as `na`, gets nothing.
  return {};
}

std::vector<CompletionItem> field_attribute_completion_items() {
  return detail::make_items(kFieldAttributes);
}

// The detail text of each item comes from scalar_type_description, and its kind is TypeParameter.
std::vector<CompletionItem> scalar_type_completion_items() {
  std::vector<CompletionItem> items;
  items.reserve(kScalarTypes.size());
  for (const std::string_view name : kScalarTypes) {
    items.push_back(completion_item(std::string(name), Kind::TypeParameter,
                                    std::string(scalar_type_description(name)), std::string(name)));
  }
  return items;
}

std::vector<CompletionItem> config_body_completion_items(std::string_view prefix) {
  // Trimmed at both ends; any `=` makes the line a value line, wherever it stands.
  const std::string_view line = detail::trim(prefix);
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return detail::make_items(kConfigKeys);
  // What follows the `=` (a value already begun) does not narrow the list.
  const std::string_view key = detail::trim(line.substr(0, equals));
  std::vector<CompletionItem> items;
  for (const ConfigValueRow& row : kConfigValues) {
    // The key must match exactly, so `database_url` never picks up the rows of `database`.
    if (row.key == key) items.push_back(detail::make_item(row.item));
  }
  return items;
}

std::vector<CompletionItem> enum_body_completion_items(std::string_view prefix) {
  // Anything typed on the line, even a partial value, turns the list off.
  if (!detail::trim(prefix).empty()) return {};
  return {detail::make_item(kEnumValueSnippet)};
}

}  // namespace korvel
