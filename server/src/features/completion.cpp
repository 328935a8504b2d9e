// Completion away from `import` lines: the choice of list from the cursor's line and the
// enclosing declaration, the top-level snippets, and the lists that belong to the arguments of
// `@@ids`-like block attributes, `@relation` and `@default`.
#include "features/completion.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "analysis/index_queries.hpp"
#include "analysis/unicode_space.hpp"
#include "features/completion_support.hpp"

namespace korvel {
namespace {

using Kind = CompletionItemKind;
using detail::argument_name_end;
using detail::CompletionRow;
using detail::last_argument_segment;

// Offered only when the cursor lies outside every declaration. The insert texts use snippet
// syntax: `${1:...}` is a tab stop with placeholder text, `${1|a,b|}` is a choice, and `$0` is
// where the cursor ends. The config, model and enum texts span several lines, so completion_item
// inserts them as they stand.
constexpr std::array<CompletionRow, 4> kTopLevelItems{{
    {"import", Kind::Module, "Import models or enums from another schema file",
     "import { ${1:Symbol} } from \"${2:./models.korvel}\"", true},
    {"config", Kind::Module, "Database configuration",
     "config {\n"
     "    database = \"${1|postgresql,mysql,sqlite|}\"\n"
     "    database_url = env(\"${2:DATABASE_URL}\")\n"
     "    read_replicas = []\n"
     "}\n",
     true},
    {"model", Kind::Class, "Define a persisted model",
     "model ${1:ModelName} {\n"
     "    id String @id @default(uuid())\n"
     "    $0\n"
     "}",
     true},
    {"enum", Kind::Enum, "Define a database enum",
     "enum ${1:EnumName} {\n"
     "    ${2:VALUE}\n"
     "    $0\n"
     "}",
     true},
}};

// Offered right after `name:` inside `@relation(`; the insert is a quoted placeholder.
constexpr CompletionRow kRelationNameItem{"relation name", Kind::Value, "Unique relation name",
                                          "\"${1:RelationName}\"", true};

// Offered while the last relation argument has no name yet. relation_argument_completion_items
// drops a row when its label is already written, so each label must equal the argument name it
// inserts.
constexpr std::array<CompletionRow, 5> kRelationArguments{{
    {"name", Kind::Property, "Disambiguate repeated relations", "name: \"${1:RelationName}\"",
     true},
    {"fields", Kind::Property, "Local foreign-key fields", "fields: [${1:field_id}]", true},
    {"references", Kind::Property, "Referenced model fields", "references: [${1:id}]", true},
    {"onDelete", Kind::Property, "Action when a related row is deleted", "onDelete: ${1:Cascade}",
     true},
    {"onUpdate", Kind::Property, "Action when a referenced key changes", "onUpdate: ${1:Cascade}",
     true},
}};

// Offered after `onDelete:` or `onUpdate:`; plain items, since their texts hold no tab stops.
constexpr std::array<CompletionRow, 5> kReferentialActions{{
    {"Cascade", Kind::EnumMember, "Propagate the update or deletion", "Cascade", false},
    {"Restrict", Kind::EnumMember, "Reject the operation when related rows exist", "Restrict",
     false},
    {"NoAction", Kind::EnumMember, "Defer behavior to the database", "NoAction", false},
    {"SetNull", Kind::EnumMember, "Set the optional local foreign key to null", "SetNull", false},
    {"SetDefault", Kind::EnumMember, "Set the local foreign key to its default", "SetDefault",
     false},
}};

// The default values, each named by its label in the per-type lists below.
constexpr std::array<CompletionRow, 10> kDefaultValues{{
    {"now()", Kind::Function, "Current date/time", "now()", false},
    {"JSON string", Kind::Value, "JSON default", "\"${1:{}}\"", true},
    {"float", Kind::Value, "Float literal", "${1:0.0}", true},
    {"string", Kind::Value, "String literal", "\"${1:value}\"", true},
    {"uuid()", Kind::Function, "Library-generated UUID", "uuid()", false},
    {"autoincrement()", Kind::Function, "Database-generated integer", "autoincrement()", false},
    {"snowflake()", Kind::Function, "Library-generated Snowflake ID", "snowflake()", false},
    {"integer", Kind::Value, "Integer literal", "${1:0}", true},
    {"true", Kind::Value, "Boolean literal", "true", false},
    {"false", Kind::Value, "Boolean literal", "false", false},
}};

// Items come out in the order the labels are given, not the table's order. Every call in this file
// passes labels that exist in kDefaultValues.
std::vector<CompletionItem> default_values(std::initializer_list<std::string_view> labels) {
  std::vector<CompletionItem> items;
  for (const std::string_view label : labels) {
    const auto row = std::find_if(kDefaultValues.begin(), kDefaultValues.end(),
                                  [&](const CompletionRow& r) { return r.label == label; });
    items.push_back(detail::make_item(*row));
  }
  return items;
}

// The last comma-separated piece of the arguments decides the list. For `fields: [a], references:
// [` that piece is `references: [` and its name ends at the colon, so the name is `references`.
// For `fields: [a], on` the piece `on` has no name end yet, so the argument names not yet written
// are offered.
std::vector<CompletionItem> relation_completion_items(std::string_view arguments,
                                                      const IndexDeclaration* enclosing,
                                                      const ContextIndex& index,
                                                      Position position) {
  const std::string_view segment = last_argument_segment(arguments);
  const std::size_t name_end = argument_name_end(segment);
  // No `:` or `=` yet means a name is still being typed.
  if (name_end == std::string_view::npos) {
    return relation_argument_completion_items(present_argument_names(arguments));
  }
  const std::string_view name = detail::trim(segment.substr(0, name_end));
  if (name == "name") return {detail::make_item(kRelationNameItem)};
  if (name == "fields") return field_name_completion_items(enclosing, index);
  if (name == "onDelete" || name == "onUpdate") return referential_action_completion_items();
  if (name == "references") {
    // The referenced model is the type of the field being written.
    const std::optional<IndexFieldLocation> location = field_at_position(index, position);
    if (!location) return {};
    // When the field's type is not a model the request sees, find_model gives null and
    // field_name_completion_items answers with no items.
    return field_name_completion_items(find_model(index, location->field->type_name), index);
  }
  // A name outside the relation argument table gets no list.
  return {};
}

// Without a field under the cursor only the two booleans are offered. Type names are compared
// exactly, and list or optional markers are not part of type_name. Any other type gives no items.
std::vector<CompletionItem> default_completion_items(const ContextIndex& index, Position position) {
  const std::optional<IndexFieldLocation> location = field_at_position(index, position);
  if (!location) return default_values({"true", "false"});
  const std::string_view type_name = location->field->type_name;
  // The enum lookup runs before the scalar names, so an enum-typed field gets its own values.
  if (const IndexDeclaration* declaration = find_enum(index, type_name)) {
    return enum_value_completion_items(*declaration, type_name);
  }
  if (type_name == "Date" || type_name == "DateTime") return default_values({"now()"});
  if (type_name == "Json") return default_values({"JSON string"});
  if (type_name == "Float") return default_values({"float"});
  if (type_name == "String") return default_values({"string", "uuid()"});
  if (type_name == "Integer") return default_values({"autoincrement()", "snowflake()", "integer"});
  if (type_name == "Boolean") return default_values({"true", "false"});
  return {};
}

}  // namespace

// Checks run in a fixed order: first the open argument lists of block attributes, `@relation` and
// `@default`, then the top-level snippets when no declaration encloses the cursor, and last the
// body list for the declaration's kind.
std::vector<CompletionItem> schema_completion_items(std::string_view text,
                                                    const ContextIndex& index, Position position) {
  // Only the cursor's line up to the cursor is read, so an argument list opened on an earlier line
  // is not seen.
  const std::string prefix = line_prefix(text, position.line, position.character);
  // Both ends count: a cursor just after a closing brace is still in its block.
  const auto found = std::find_if(index.declarations.begin(), index.declarations.end(),
                                  [&](const IndexDeclaration& d) {
                                    return d.range.start <= position && position <= d.range.end;
                                  });
  // When declarations overlap, the first in the index's order that contains the cursor is taken.
  const IndexDeclaration* enclosing = found == index.declarations.end() ? nullptr : &*found;

  // The needles include the opening parenthesis, so a bare `@@ids` does not match. For the prefix
  // `@@ids([id, na`, the rest `[id, na` holds no `)`, so the enclosing declaration's fields are
  // offered.
  for (const std::string_view needle : {"@@ids(", "@@uniques(", "@@indexes(", "@@fulltexts("}) {
    if (open_call_arguments(prefix, needle)) {
      return field_name_completion_items(enclosing, index);
    }
  }
  // For `@relation(fields: [a]) @default(`, the text after `@relation(` contains `)`, so this
  // check fails and the `@default(` check below answers instead.
  if (const std::optional<std::string_view> arguments = open_call_arguments(prefix, "@relation(")) {
    return relation_completion_items(*arguments, enclosing, index, position);
  }
  if (open_call_arguments(prefix, "@default(")) {
    return default_completion_items(index, position);
  }
  if (enclosing == nullptr) {
    return detail::make_items(kTopLevelItems);
  }
  // Each body list reads only the prefix; the model list also uses the index for the type names it
  // can offer.
  switch (enclosing->kind) {
    case DeclarationKind::Config:
      return config_body_completion_items(prefix);
    case DeclarationKind::Enum:
      return enum_body_completion_items(prefix);
    case DeclarationKind::Model:
      return model_body_completion_items(prefix, index);
  }
  // Reached only when the kind is none of the three cases above.
  return {};
}

// Uses the last occurrence of the needle. For `x Int @default(au` and needle `@default(`, the
// result is `au`. For `@default(now()) `, the rest `now()) ` contains `)`, so the result is none.
// `@default(uuid(` stays open, because only a closing parenthesis counts.
std::optional<std::string_view> open_call_arguments(std::string_view prefix,
                                                    std::string_view needle) {
  const std::size_t at = prefix.rfind(needle);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = prefix.substr(at + needle.size());
  if (rest.find(')') != std::string_view::npos) return std::nullopt;
  return rest;
}

CompletionItem completion_item(std::string label, CompletionItemKind kind, std::string detail,
                               std::string insert_text) {
  CompletionItem item;
  item.label = std::move(label);
  item.kind = kind;
  // The documentation copies detail before the next line moves it away; swapping the two lines
  // would leave the documentation empty.
  item.documentation = MarkupContent{detail};
  item.detail = std::move(detail);
  // A text of several lines carries its own indentation for where it is offered.
  if (insert_text.find('\n') != std::string::npos) item.insert_text_mode = InsertTextMode::AsIs;
  // Moved only after the newline check has read it.
  item.insert_text = std::move(insert_text);
  return item;
}

// The format is set on top of completion_item, so a multi-line snippet such as the config row
// keeps the as-is insert mode as well.
CompletionItem snippet_completion_item(std::string label, CompletionItemKind kind,
                                       std::string detail, std::string insert_text) {
  CompletionItem item =
      completion_item(std::move(label), kind, std::move(detail), std::move(insert_text));
  item.insert_text_format = InsertTextFormat::Snippet;
  return item;
}

// Names are compared exactly, case included; any other name gets the generic text.
std::string_view scalar_type_description(std::string_view type_name) {
  if (type_name == "String") return "UTF-8 text";
  if (type_name == "Boolean") return "True or false";
  if (type_name == "Integer") return "Signed 64-bit integer";
  if (type_name == "Float") return "Double-precision number";
  if (type_name == "DateTime") return "UTC date and time";
  if (type_name == "Date") return "Calendar date without time";
  if (type_name == "Json") return "Structured JSON value";
  return "Korvel scalar";
}

// Relation fields, whose type names a model the request sees, are skipped. The rest keep their
// declaration order. Each item's detail is the field's type with its marker.
std::vector<CompletionItem> field_name_completion_items(const IndexDeclaration* declaration,
                                                        const ContextIndex& index) {
  std::vector<CompletionItem> items;
  if (declaration == nullptr) return items;
  for (const IndexField& field : declaration->fields) {
    if (find_model(index, field.type_name) != nullptr) continue;
    std::string type(field.type_name);
    // A list marker takes precedence over an optional one: `tags String[]` shows `String[]`, and
    // `bio String?` shows `String?`.
    type += field.list ? "[]" : field.optional ? "?" : "";
    items.push_back(completion_item(std::string(field.name), CompletionItemKind::Field,
                                    std::move(type), std::string(field.name)));
  }
  return items;
}

std::vector<CompletionItem> referential_action_completion_items() {
  return detail::make_items(kReferentialActions);
}

std::vector<CompletionItem> enum_value_completion_items(const IndexDeclaration& declaration,
                                                        std::string_view type_name) {
  std::vector<CompletionItem> items;
  items.reserve(declaration.enum_values.size());
  // One detail string, for example `Role value` for type `Role`, is shared by all the items;
  // completion_item takes a copy of it for each.
  const std::string detail = std::string(type_name) + " value";
  for (const IndexEntry& value : declaration.enum_values) {
    items.push_back(completion_item(std::string(value.text), CompletionItemKind::EnumMember, detail,
                                    std::string(value.text)));
  }
  return items;
}

// Splits at every comma, including commas inside brackets; a piece without `:` or `=` adds no
// name. For `fields: [a, b], references: [id` the pieces are `fields: [a`, ` b]` and ` references:
// [id`, which gives the names `fields` and `references`. The transparent comparator lets the set
// be searched with a string_view.
std::set<std::string, std::less<>> present_argument_names(std::string_view arguments) {
  std::set<std::string, std::less<>> names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = arguments.find(',', start);
    const std::string_view piece = arguments.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (const std::size_t end = argument_name_end(piece); end != std::string_view::npos) {
      names.emplace(detail::trim(piece.substr(0, end)));
    }
    if (comma == std::string_view::npos) break;
    // Stepping past the comma keeps it out of the next piece; a trailing comma yields one last,
    // empty piece, which adds no name.
    start = comma + 1;
  }
  return names;
}

std::vector<CompletionItem> relation_argument_completion_items(
    const std::set<std::string, std::less<>>& present) {
  std::vector<CompletionItem> items;
  for (const CompletionRow& row : kRelationArguments) {
    // contains takes the row's string_view directly through the set's transparent comparator, so
    // no temporary string is built.
    if (!present.contains(row.label)) items.push_back(detail::make_item(row));
  }
  return items;
}

}  // namespace korvel
