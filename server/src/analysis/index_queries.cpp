// Lookups over one document's index. Every one is a walk over the records of a single document;
// nothing is cached.
#include "analysis/index_queries.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "analysis/utf8_text.hpp"

namespace korvel {
namespace {

// Scalar names never count as references to a declared type, even when an enum or model bears one
// of these names.
bool is_scalar_type_name(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kScalars = {
      "String", "Boolean", "Integer", "Float", "DateTime", "Date", "Json"};
  return std::find(kScalars.begin(), kScalars.end(), name) != kScalars.end();
}

// The range is half-open: a position at `end`, just after the last character, is not inside it.
bool contains(const Range& range, Position position) {
  return range.start <= position && position < range.end;
}

// The block attributes whose argument values all name fields of the enclosing model.
bool is_grouping_block_attribute(std::string_view name) {
  return name == "fulltexts" || name == "uniques" || name == "indexes" || name == "ids";
}

// The declarations a lookup by name sees: the document's own, then those its imports make
// visible, which a request keeps beside the shared index instead of copying the index.
struct Scope {
  // Both members are references, so a Scope must not outlive the index it was built from.
  const DocumentIndex& local;
  const std::vector<IndexDeclaration>& imported;
};

Scope scope_of(const DocumentIndex& index) {
  return {index, index.imported_declarations};
}

// `own` is dereferenced, so a ContextIndex must always hold its own document's index.
Scope scope_of(const ContextIndex& index) {
  return {*index.own, index.imported_declarations};
}

// A linear scan in which the document's own declarations are searched before the imported ones, so
// a local declaration shadows an imported one of the same kind and name. Declarations without a
// name never match.
const IndexDeclaration* find_declaration(const Scope& scope, DeclarationKind kind,
                                         std::string_view name) {
  for (const auto* list : {&scope.local.declarations, &scope.imported}) {
    for (const IndexDeclaration& declaration : *list) {
      if (declaration.kind == kind && declaration.name && *declaration.name == name) {
        return &declaration;
      }
    }
  }
  return nullptr;
}

bool names_known_type(const Scope& scope, std::string_view name) {
  return find_declaration(scope, DeclarationKind::Enum, name) != nullptr ||
         find_declaration(scope, DeclarationKind::Model, name) != nullptr;
}

// Calls `visit` with every value of every argument of the attribute.
template <typename Visit>
void for_each_value(const IndexAttribute& attribute, Visit&& visit) {
  for (const IndexArgument& argument : attribute.arguments) {
    for (const IndexEntry& value : argument.values) {
      visit(value);
    }
  }
}

// The values of the attribute's first argument with the name; none without that argument.
const IndexSpan<IndexEntry>* argument_values(const IndexAttribute& attribute,
                                             std::string_view name) {
  // Only the first argument with that name is looked at; a null result makes has_value_at and
  // add_if_equal find nothing.
  const IndexArgument* argument = find_argument(attribute, name);
  return argument == nullptr ? nullptr : &argument->values;
}

// Values are matched by range, not text, so only the very token under the cursor counts, not an
// equal name elsewhere in the list.
bool has_value_at(const IndexSpan<IndexEntry>* values, const Range& range) {
  return values != nullptr && std::any_of(values->begin(), values->end(),
                                          [&](const auto& value) { return value.range == range; });
}

// The symbol that a token of a named model's body stands for, when it is a recorded name there.
std::optional<IndexSymbol> symbol_in_model(const Scope& scope, const IndexDeclaration& model,
                                           const std::string& text, const Range& range) {
  // The model must have a name; symbol_in_scope returns before it would pass an unnamed model
  // here.
  const std::string model_name(*model.name);
  for (const IndexField& field : model.fields) {
    if (field.name_range == range) {
      return IndexSymbol{IndexSymbol::Field{model_name, text}};
    }
    // A type token that is a scalar or names no known enum or model is not a symbol here; the
    // search then goes on through the field's attributes.
    if (field.type_range == range && !is_scalar_type_name(text) && names_known_type(scope, text)) {
      return IndexSymbol{IndexSymbol::Type{text}};
    }
    for (const IndexAttribute& attribute : field.attributes) {
      // A default value is an enum value only when the field's type names an enum: in `status
      // Status @default(ACTIVE)`, the token ACTIVE becomes EnumValue{Status, ACTIVE}.
      if (attribute.name == "default") {
        // The ranges are compared first: naming an enum costs a walk over the declarations.
        bool found = false;
        for_each_value(attribute, [&](const IndexEntry& value) { found |= value.range == range; });
        if (found && find_declaration(scope, DeclarationKind::Enum, field.type_name) != nullptr) {
          return IndexSymbol{IndexSymbol::EnumValue{std::string(field.type_name), text}};
        }
      } else if (attribute.name == "relation") {
        // In `author User @relation(fields: [authorId], references: [id])`, authorId is a field of
        // this model and id a field of User, the field's type.
        if (has_value_at(argument_values(attribute, "fields"), range)) {
          return IndexSymbol{IndexSymbol::Field{model_name, text}};
        }
        if (has_value_at(argument_values(attribute, "references"), range)) {
          return IndexSymbol{IndexSymbol::Field{std::string(field.type_name), text}};
        }
      }
    }
  }
  // Checked only after every field of the model has been tried; any value of any argument of such
  // an attribute names a field of this model.
  for (const IndexAttribute& attribute : model.block_attributes) {
    if (!is_grouping_block_attribute(attribute.name)) {
      continue;
    }
    bool found = false;
    for_each_value(attribute, [&](const IndexEntry& value) { found |= value.range == range; });
    if (found) {
      return IndexSymbol{IndexSymbol::Field{model_name, text}};
    }
  }
  return std::nullopt;
}

// `Entries` is a list of IndexEntry: an enum's values or an argument's.
template <class Entries>
void add_if_equal(std::vector<Range>& ranges, const Entries* values, std::string_view text) {
  // A null list, an argument that is absent, adds nothing.
  if (values == nullptr) {
    return;
  }
  for (const IndexEntry& value : *values) {
    if (value.text == text) {
      ranges.push_back(value.range);
    }
  }
}

// Only the given document is searched: names in its import lists, names of its declarations of any
// kind, and the type of every field of its models.
void type_references(const DocumentIndex& index, const std::string& name,
                     std::vector<Range>& ranges) {
  const std::vector<IndexToken>& tokens = index.tokens;
  // The names in import lists, whose ranges are counted together at the end.
  std::vector<std::size_t> imported;
  // An import list is the token `import` followed directly by `{`; the `i + 1` bound keeps that
  // look-ahead inside the tokens.
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (tokens[i].kind() != IndexTokenKind::Identifier || index.text_of(tokens[i]) != "import" ||
        tokens[i + 1].kind() != IndexTokenKind::Punctuation ||
        index.text_of(tokens[i + 1]) != "{") {
      continue;
    }
    std::size_t j = i + 2;
    // The list runs to the first `}`; a list that is never closed runs to the last token.
    for (; j < tokens.size(); ++j) {
      if (tokens[j].kind() == IndexTokenKind::Punctuation && index.text_of(tokens[j]) == "}") {
        break;
      }
      if (tokens[j].kind() == IndexTokenKind::Identifier && index.text_of(tokens[j]) == name) {
        imported.push_back(j);
      }
    }
    // The outer loop's increment then resumes after the closing `}`.
    i = j;  // a list opened inside this one would only name the same tokens again
  }
  // The token indices gathered are handed over in one call, which appends their ranges.
  index.append_ranges(imported, ranges);
  for (const IndexDeclaration& declaration : index.declarations) {
    if (!declaration.name) {
      continue;
    }
    if (*declaration.name == name) {
      ranges.push_back(declaration.name_range);
    }
    if (declaration.kind != DeclarationKind::Model) {
      continue;
    }
    for (const IndexField& field : declaration.fields) {
      if (field.type_name == name) {
        ranges.push_back(field.type_range);
      }
    }
  }
}

// Field names are collected only in the symbol's own model, and a relation's `fields` values only
// in the fields of that model. `references` values are collected in any model whose field has the
// symbol's model as its type, so `id` in Post's relation to User counts for Field{User, id}.
void field_references(const DocumentIndex& index, const IndexSymbol::Field& symbol,
                      std::vector<Range>& ranges) {
  for (const IndexDeclaration& model : index.declarations) {
    if (model.kind != DeclarationKind::Model || !model.name) {
      continue;
    }
    const bool is_model = *model.name == symbol.model;
    for (const IndexField& field : model.fields) {
      if (is_model && field.name == symbol.field) {
        ranges.push_back(field.name_range);
      }
      for (const IndexAttribute& attribute : field.attributes) {
        if (attribute.name != "relation") {
          continue;
        }
        if (is_model) {
          add_if_equal(ranges, argument_values(attribute, "fields"), symbol.field);
        }
        if (field.type_name == symbol.model) {
          add_if_equal(ranges, argument_values(attribute, "references"), symbol.field);
        }
      }
    }
    // Grouping block attributes name fields of their own model only, so other models are skipped
    // here.
    if (!is_model) {
      continue;
    }
    for (const IndexAttribute& attribute : model.block_attributes) {
      if (is_grouping_block_attribute(attribute.name)) {
        for (const IndexArgument& argument : attribute.arguments) {
          add_if_equal(ranges, &argument.values, symbol.field);
        }
      }
    }
  }
}

// Collects the value's entry in the enum of that name, plus matching `default` values of fields,
// in any model, whose type is that enum.
void enum_value_references(const DocumentIndex& index, const IndexSymbol::EnumValue& symbol,
                           std::vector<Range>& ranges) {
  for (const IndexDeclaration& declaration : index.declarations) {
    if (declaration.kind == DeclarationKind::Enum && declaration.name &&
        *declaration.name == symbol.enum_name) {
      add_if_equal(ranges, &declaration.enum_values, symbol.value);
    }
    if (declaration.kind != DeclarationKind::Model || !declaration.name) {
      continue;
    }
    for (const IndexField& field : declaration.fields) {
      if (field.type_name != symbol.enum_name) {
        continue;
      }
      for (const IndexAttribute& attribute : field.attributes) {
        if (attribute.name == "default") {
          for (const IndexArgument& argument : attribute.arguments) {
            add_if_equal(ranges, &argument.values, symbol.value);
          }
        }
      }
    }
  }
}

// Only the document's own tokens and declarations are matched against the position; imported
// declarations serve only to tell whether a name is a known type or enum.
std::optional<IndexSymbol> symbol_in_scope(const Scope& scope, Position position) {
  const std::optional<TextAt> token = token_at_position(scope.local, position);
  if (!token) {
    return std::nullopt;
  }
  const std::string text(token->text);
  const Range& range = token->range;
  for (const IndexDeclaration& declaration : scope.local.declarations) {
    if (declaration.name && declaration.name_range == range) {
      return IndexSymbol{IndexSymbol::Type{text}};
    }
    if (declaration.kind == DeclarationKind::Enum) {
      for (const IndexEntry& value : declaration.enum_values) {
        if (value.range == range) {
          // A value of an unnamed enum ends the lookup with no symbol.
          if (!declaration.name) {
            return std::nullopt;
          }
          return IndexSymbol{IndexSymbol::EnumValue{std::string(*declaration.name), text}};
        }
      }
    } else if (declaration.kind == DeclarationKind::Model) {
      // A model without a name ends the lookup: nothing after it can be placed.
      if (!declaration.name) {
        return std::nullopt;
      }
      if (auto symbol = symbol_in_model(scope, declaration, text, range)) {
        return symbol;
      }
    }
  }
  // Any other identifier or string naming a known non-scalar type, such as a name in an import
  // list, is read as that type.
  if (is_scalar_type_name(text) || !names_known_type(scope, text)) {
    return std::nullopt;
  }
  return IndexSymbol{IndexSymbol::Type{text}};
}

// A type's definition is searched only among the document's own declarations, so an imported type
// gives none. Fields and enum values are also found among imported declarations.
std::optional<Range> definition_in_scope(const Scope& scope, const IndexSymbol& symbol) {
  if (const auto* type = std::get_if<IndexSymbol::Type>(&symbol.kind)) {
    for (const IndexDeclaration& declaration : scope.local.declarations) {
      if (declaration.name && *declaration.name == type->name) {
        return declaration.name_range;
      }
    }
    return std::nullopt;
  }
  if (const auto* field = std::get_if<IndexSymbol::Field>(&symbol.kind)) {
    const IndexDeclaration* model = find_declaration(scope, DeclarationKind::Model, field->model);
    // The field is looked for only in the first model of that name that the scope finds.
    const IndexField* found = model == nullptr ? nullptr : find_field(*model, field->field);
    return found == nullptr ? std::nullopt : std::optional<Range>(found->name_range);
  }
  // A symbol that is neither a Type nor a Field is read as an EnumValue; std::get throws if it is
  // not one.
  const auto& value = std::get<IndexSymbol::EnumValue>(symbol.kind);
  if (const IndexDeclaration* declaration =
          find_declaration(scope, DeclarationKind::Enum, value.enum_name)) {
    for (const IndexEntry& entry : declaration->enum_values) {
      if (entry.text == value.value) {
        return entry.range;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<TextAt> token_at_position(const DocumentIndex& index, Position position) {
  // Tokens are in text order and never overlap, so only the last one starting at or before the
  // position can hold it. Tokens start on character boundaries, and positions rise with offsets,
  // so that is the last token starting at or before the last boundary not after the position;
  // only that token's range is counted.
  const std::size_t offset = index.lines.position_to_offset(index.text, position);
  // upper_bound returns the first token starting after the offset: with tokens at offsets 4, 9 and
  // 15 and an offset of 10, it returns the token at 15, and the one before it, at 9, is taken.
  const auto after = std::upper_bound(
      index.tokens.begin(), index.tokens.end(), offset,
      [](std::size_t value, const IndexToken& token) { return value < token.offset; });
  // The position lies before the first token.
  if (after == index.tokens.begin()) {
    return std::nullopt;
  }
  const IndexToken& token = *std::prev(after);
  if (token.kind() != IndexTokenKind::Identifier && token.kind() != IndexTokenKind::String) {
    return std::nullopt;
  }
  const Range range = index.range_of(token);
  if (!contains(range, position)) {
    return std::nullopt;
  }
  std::string_view text = index.text_of(token);
  // Quotes are trimmed from both ends: `"abc"` gives abc, and a token holding only quotes gives an
  // empty text. The range still covers the quotes.
  if (token.kind() == IndexTokenKind::String) {
    const std::size_t first = text.find_first_not_of('"');
    text = first == std::string_view::npos
               ? std::string_view()
               : text.substr(first, text.find_last_not_of('"') - first + 1);
  }
  return TextAt{text, range};
}

std::optional<IndexSymbol> symbol_at_position(const DocumentIndex& index, Position position) {
  return symbol_in_scope(scope_of(index), position);
}

std::optional<Range> find_definition_range(const DocumentIndex& index, const IndexSymbol& symbol) {
  return definition_in_scope(scope_of(index), symbol);
}

// The ranges are stable-sorted by their start, and then repeated equal ranges that the sort brings
// next to each other are dropped.
std::vector<Range> find_references(const DocumentIndex& index, const IndexSymbol& symbol) {
  std::vector<Range> ranges;
  if (const auto* type = std::get_if<IndexSymbol::Type>(&symbol.kind)) {
    type_references(index, type->name, ranges);
  } else if (const auto* field = std::get_if<IndexSymbol::Field>(&symbol.kind)) {
    field_references(index, *field, ranges);
  } else {
    enum_value_references(index, std::get<IndexSymbol::EnumValue>(symbol.kind), ranges);
  }
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const Range& a, const Range& b) { return a.start < b.start; });
  ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
  return ranges;
}

// The own declarations, records, tokens, line table and text are copied, and the imported
// declarations are moved in. The imported records are added to the copied records; any member not
// set here stays default-constructed.
DocumentIndex with_imported_declarations(const DocumentIndex& index, DeclarationCopies imported) {
  DocumentIndex copy;
  copy.declarations = index.declarations;
  copy.imported_declarations = std::move(imported.declarations);
  copy.records = index.records;
  copy.records.add(imported.records);
  copy.tokens = index.tokens;
  copy.lines = index.lines;
  copy.text = index.text;
  return copy;
}

const IndexDeclaration* find_enum(const DocumentIndex& index, std::string_view name) {
  return find_declaration(scope_of(index), DeclarationKind::Enum, name);
}

const IndexDeclaration* find_model(const DocumentIndex& index, std::string_view name) {
  return find_declaration(scope_of(index), DeclarationKind::Model, name);
}

std::optional<TextAt> token_at_position(const ContextIndex& index, Position position) {
  return token_at_position(*index.own, position);
}

std::optional<IndexSymbol> symbol_at_position(const ContextIndex& index, Position position) {
  return symbol_in_scope(scope_of(index), position);
}

std::optional<Range> find_definition_range(const ContextIndex& index, const IndexSymbol& symbol) {
  return definition_in_scope(scope_of(index), symbol);
}

// References are looked for only in the document's own index, never in the imported declarations.
std::vector<Range> find_references(const ContextIndex& index, const IndexSymbol& symbol) {
  return find_references(*index.own, symbol);
}

const IndexDeclaration* find_enum(const ContextIndex& index, std::string_view name) {
  return find_declaration(scope_of(index), DeclarationKind::Enum, name);
}

const IndexDeclaration* find_model(const ContextIndex& index, std::string_view name) {
  return find_declaration(scope_of(index), DeclarationKind::Model, name);
}

std::optional<IndexFieldLocation> field_at_position(const ContextIndex& index, Position position) {
  return field_at_position(*index.own, position);
}

// The first declaration whose range holds the position, with both ends included, is taken; a later
// declaration is not tried even when that one holds no field there.
std::optional<IndexFieldLocation> field_at_position(const DocumentIndex& index, Position position) {
  const auto declaration = std::find_if(
      index.declarations.begin(), index.declarations.end(),
      [&](const auto& d) { return d.range.start <= position && position <= d.range.end; });
  if (declaration == index.declarations.end()) {
    return std::nullopt;
  }
  const IndexField* field = declaration_field_at(*declaration, position);
  if (field == nullptr) {
    return std::nullopt;
  }
  return IndexFieldLocation{&*declaration, field};
}

// On a field's first line any column from its start matches, even past its end; a later line
// matches up to its end. Among the matching fields, one starting at or after the current best
// replaces it, so with ties the last field in the list wins.
const IndexField* declaration_field_at(const IndexDeclaration& declaration, Position position) {
  if (declaration.kind != DeclarationKind::Model) {
    return nullptr;
  }
  const IndexField* best = nullptr;
  for (const IndexField& field : declaration.fields) {
    const Position& start = field.range.start;
    const bool matches = (position.line == start.line && position.character >= start.character) ||
                         (position.line > start.line && position <= field.range.end);
    if (matches && (best == nullptr || best->range.start <= start)) {
      best = &field;
    }
  }
  return best;
}

// The first field with that name is returned, or null when there is none; find_attribute and
// find_argument below work the same way.
const IndexField* find_field(const IndexDeclaration& declaration, std::string_view name) {
  for (const IndexField& field : declaration.fields) {
    if (field.name == name) {
      return &field;
    }
  }
  return nullptr;
}

const IndexAttribute* find_attribute(const IndexField& field, std::string_view name) {
  for (const IndexAttribute& attribute : field.attributes) {
    if (attribute.name == name) {
      return &attribute;
    }
  }
  return nullptr;
}

const IndexArgument* find_argument(const IndexAttribute& attribute, std::string_view name) {
  for (const IndexArgument& argument : attribute.arguments) {
    if (argument.name == name) {
      return &argument;
    }
  }
  return nullptr;
}

// Returns the bytes of the line from its start up to `character` UTF-16 units. A line past the end
// of the text gives an empty string. Whole characters are always taken: for a line starting with a
// character that needs two UTF-16 units and `character` 1, that whole character is included.
std::string line_prefix(std::string_view text, std::uint32_t line, std::uint32_t character) {
  std::size_t start = 0;
  for (std::uint32_t i = 0; i < line; ++i) {
    const std::size_t line_feed = text.find('\n', start);
    if (line_feed == std::string_view::npos) {
      return {};
    }
    start = line_feed + 1;
  }
  // A final line feed does not start another line.
  if (start >= text.size()) {
    return {};
  }
  std::size_t stop = text.find('\n', start);
  if (stop == std::string_view::npos) {
    stop = text.size();
  }
  // A carriage return before the line feed is left out, so CRLF text counts like LF text.
  if (stop > start && text[stop - 1] == '\r') {
    --stop;
  }
  std::size_t offset = start;
  std::uint32_t units = 0;
  while (offset < stop && units < character) {
    const document::DecodedChar decoded = document::decode_utf8(text, offset);
    units += document::utf16_units(decoded.code_point);
    offset += decoded.length;
  }
  return std::string(text.substr(start, offset - start));
}

}  // namespace korvel
