// Hover texts. The fixed texts belong to the schema language and are reproduced exactly; the
// summaries are built from the request's index, so a declaration of an imported file is
// described from that file's index and relations count what the requesting file sees.
#include "features/hover.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <utility>
#include <variant>

namespace korvel {
namespace {

// One entry of a fixed hover table: the word as written in a schema and its Markdown text.
struct WordText {
  std::string_view word;
  std::string_view text;
};

// Each scalar's hover is its name in a fenced block followed by this text; see keyword_hover_text.
constexpr std::array<WordText, 7> kScalarTypes = {{
    {"String", "UTF-8 text. Maps to `TEXT` on PostgreSQL/SQLite and `VARCHAR(255)` on MySQL."},
    {"Boolean", "Boolean value."},
    {"Integer", "Signed 64-bit integer."},
    {"Float", "Double-precision floating-point number."},
    {"DateTime", "Date and time represented as a UTC `DateTime` in generated Rust models."},
    {"Date", "Calendar date represented as `NaiveDate` in generated Rust models."},
    {"Json", "Structured JSON value."},
}};

// Words are matched exactly and without any `@` or `@@` sigil. For that reason `id` and `ids`
// carry the attribute forms in their own text, and `now`, `uuid`, `autoincrement` and `snowflake`
// stand for the default functions. No word appears in both tables.
constexpr std::array<WordText, 33> kWords = {{
    {"model", "Defines a persisted database model and its relations."},
    {"enum", "Defines a database enum and generates a matching Rust enum."},
    {"config", "Configures the database adapter, primary URL, replicas, and ID generation."},
    {"id", "`@id` marks this field as the model's primary key."},
    {"unique", "`@unique` creates a unique constraint for this field."},
    {"index", "`@index` creates a standard database index for this field."},
    {"fulltext", "`@fulltext` enables native full-text search for this String field."},
    {"default", "`@default(...)` supplies a literal, enum, or generated default value."},
    {"relation",
     "`@relation(...)` defines foreign keys, references, relation names, and referential "
     "actions."},
    {"ids", "`@@ids([...])` defines the model's composite primary key."},
    {"uniques", "`@@uniques([...])` creates a composite unique constraint."},
    {"indexes", "`@@indexes([...])` creates a composite standard index."},
    {"fulltexts", "`@@fulltexts([...])` creates a composite full-text index for String fields."},
    {"table_name", "`@@table_name(\"...\")` maps the model to a database table name."},
    {"now", "`now()` uses the current date or UTC timestamp."},
    {"autoincrement", "`autoincrement()` delegates integer ID generation to the database."},
    {"uuid", "`uuid()` generates a UUID value in the Korvel library."},
    {"snowflake", "`snowflake()` generates a distributed Snowflake ID using `snowflake_node_id`."},
    {"env", "Reads a configuration value from an environment variable."},
    {"Cascade", "Propagates the referenced update or deletion to related rows."},
    {"Restrict", "Rejects the update or deletion while related rows exist."},
    {"NoAction", "Leaves enforcement timing and behavior to the database."},
    {"SetNull", "Sets optional local foreign-key fields to null."},
    {"SetDefault", "Sets local foreign-key fields to their declared defaults."},
    {"database", "Selects `postgresql`, `mysql`, or `sqlite`."},
    {"database_url", "Primary database URL. It must be loaded through `env(...)`."},
    {"read_replicas", "Optional environment-backed URLs used in round-robin reads."},
    {"connection", "Selects PostgreSQL `direct` or `pgbouncer` connection behavior."},
    {"min_connection", "Minimum PostgreSQL Direct pool size. Defaults to `2`."},
    {"max_connection", "Maximum PostgreSQL Direct pool size. Defaults to `10`."},
    {"with_logger", "Enables SQL query logging when set to `true`. Defaults to `false`."},
    {"snowflake_node_id", "Environment-backed node ID required by `snowflake()`."},
    {"imports", "Imports every declaration from schema files listed by the main `schema.korvel`."},
}};

// A linear search that returns the first entry with an exact match. The view points into a string
// literal, so it outlives the table lookup. The `auto` parameter takes either table.
std::optional<std::string_view> text_of(const auto& table, std::string_view word) {
  const auto found = std::find_if(table.begin(), table.end(),
                                  [&](const WordText& entry) { return entry.word == word; });
  if (found == table.end()) return std::nullopt;
  return found->text;
}

// A fenced code block of the schema language.
std::string fence(std::string_view code) {
  // Opens a fenced block tagged with the schema language, so editors can highlight the code
  // inside.
  std::string text = "```korvel\n";
  text += code;
  text += "\n```";
  return text;
}

// For values `A`, `B` with separator `, ` and quote "`", the result is "`A`, `B`". No values give
// an empty string.
std::string joined(std::span<const IndexEntry> values, std::string_view separator,
                   std::string_view quote = "") {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += separator;
    text += quote;
    text += values[i].text;
    text += quote;
  }
  return text;
}

// A field whose type names a model that the request sees.
bool is_relation_field(const ContextIndex& index, const IndexField& field) {
  // Whether a field is a relation depends on the request's index, so a model that is not imported
  // or declared makes the field count as a plain one.
  return find_model(index, field.type_name) != nullptr;
}

// Both counts cover the model's own fields; relations are the fields that name a visible model.
// For five fields of which two name models, the text ends "**5 fields** and **2 relations**".
std::string model_text(const ContextIndex& index, const IndexDeclaration& model) {
  const auto relations =
      std::count_if(model.fields.begin(), model.fields.end(),
                    [&](const IndexField& field) { return is_relation_field(index, field); });
  return fence("model " + std::string(*model.name)) + "\n\nPersisted model with **" +
         std::to_string(model.fields.size()) + " fields** and **" + std::to_string(relations) +
         " relations**.";
}

// For an enum Role with values ADMIN and USER, the text ends "Allowed values: `ADMIN`, `USER`".
std::string enum_text(const IndexDeclaration& declaration) {
  return fence("enum " + std::string(*declaration.name)) +
         "\n\nAllowed values: " + joined(declaration.enum_values, ", ", "`");
}

// Model lookup comes before enum lookup; a name that is neither gives no hover.
std::optional<std::string> type_text(const ContextIndex& index, const IndexSymbol::Type& type) {
  if (const IndexDeclaration* model = find_model(index, type.name)) {
    return model_text(index, *model);
  }
  if (const IndexDeclaration* declaration = find_enum(index, type.name)) {
    return enum_text(*declaration);
  }
  return std::nullopt;
}

// None when the model is not visible or has no field of that name. Otherwise the text shows the
// field's signature, and for a relation field the foreign-key mapping as well.
std::optional<std::string> field_text(const ContextIndex& index, const IndexSymbol::Field& symbol) {
  const IndexDeclaration* model = find_model(index, symbol.model);
  const IndexField* field = model == nullptr ? nullptr : find_field(*model, symbol.field);
  if (field == nullptr) return std::nullopt;
  std::string type(field->type_name);
  // Same marker rule as completion: a list marker takes precedence over an optional one.
  if (field->list) {
    type += "[]";
  } else if (field->optional) {
    type += "?";
  }
  std::string text =
      fence(std::string(*model->name) + "." + std::string(field->name) + ": " + type);
  // Scalar and enum fields stop at the signature.
  if (!is_relation_field(index, *field)) return text;
  text += "\n\nModel relation";
  const IndexAttribute* relation = find_attribute(*field, "relation");
  const IndexArgument* fields = relation == nullptr ? nullptr : find_argument(*relation, "fields");
  const IndexArgument* references =
      relation == nullptr ? nullptr : find_argument(*relation, "references");
  // The mapping is shown only when both arguments are written. `author User @relation(fields:
  // [author_id], references: [id])` gives "Model relation: `[author_id]` references `User.[id]`.";
  // otherwise the text is just "Model relation".
  if (fields != nullptr && references != nullptr) {
    text += ": `[" + joined(fields->values, ", ") + "]` references `" +
            std::string(field->type_name) + ".[" + joined(references->values, ", ") + "]`.";
  }
  return text;
}

std::string enum_value_text(const IndexSymbol::EnumValue& value) {
  return fence(value.enum_name + "." + value.value) + "\n\nEnum value.";
}

}  // namespace

// Scalar types are tried first, so they get the fenced form; the other words get their text alone.
std::optional<std::string> keyword_hover_text(std::string_view word) {
  if (const auto scalar = text_of(kScalarTypes, word)) {
    return fence(word) + "\n\n" + std::string(*scalar);
  }
  if (const auto text = text_of(kWords, word)) return std::string(*text);
  return std::nullopt;
}

// A token is required first; a position on no token gives nothing. Without an index symbol there,
// the token's text is looked up as a keyword. Otherwise the symbol's kind selects the summary.
std::optional<HoverText> hover_at(const ContextIndex& index, Position position) {
  std::optional<TextAt> token = token_at_position(index, position);
  if (!token) return std::nullopt;
  const std::optional<IndexSymbol> symbol = symbol_at_position(index, position);
  std::optional<std::string> text;
  if (!symbol) {
    text = keyword_hover_text(token->text);
  } else if (const auto* type = std::get_if<IndexSymbol::Type>(&symbol->kind)) {
    text = type_text(index, *type);
  } else if (const auto* field = std::get_if<IndexSymbol::Field>(&symbol->kind)) {
    text = field_text(index, *field);
  } else {
    text = enum_value_text(std::get<IndexSymbol::EnumValue>(symbol->kind));
  }
  if (!text) return std::nullopt;
  // The range is the token's, so the editor highlights exactly the word that was hovered.
  return HoverText{std::move(*text), token->range};
}

}  // namespace korvel
