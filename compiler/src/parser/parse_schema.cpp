// The walk from the grammar's pairs to the syntax tree: items, imports, enums, models, fields,
// attributes and their arguments. The inside of a config block is read by read_config_block.
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <variant>

#include "grammar.hpp"
#include "korvel/parser.hpp"
#include "schema_walk.hpp"
#include "tree_walk.hpp"

namespace korvel {

namespace parser {
namespace {

SchemaError file_less_error_at_start(std::string_view message) {
  SchemaError error;
  error.message = std::string(message);
  error.line = 1;
  error.column = 1;
  return error;
}

Result<std::vector<AttributeArgument>> parse_attribute_arguments(const WalkContext& context,
                                                                 const Pair& pair);
Result<AttributeValue> parse_attribute_value(const WalkContext& context, const Pair& pair);

// Visits the pairs in order, skips those of other rules than `rule`, converts the rest, and
// stops at the first conversion that fails.
template <class T, class Convert>
Result<std::vector<T>> collect(Pairs pairs, GrammarRule rule, Convert&& convert) {
  std::vector<T> items;
  while (!pairs.empty()) {
    const Pair pair = pairs.next();
    if (pair.rule() != rule) continue;
    Result<T> item = convert(pair);
    if (!item) return std::move(item).error();
    items.push_back(std::move(item).value());
  }
  return items;
}

Result<std::vector<std::string>> collect_enum_values(const WalkContext&, Pairs pairs) {
  return collect<std::string>(pairs, GrammarRule::enum_value,
                              [](const Pair& value) -> Result<std::string> {
                                Pairs inner = value.inner();
                                if (inner.empty()) {
                                  return file_less_error_at_start("expected enum value");
                                }
                                return std::string(inner.next().text());
                              });
}

Result<std::vector<AttributeValue>> collect_attribute_values(const WalkContext& context,
                                                             Pairs pairs) {
  return collect<AttributeValue>(pairs, GrammarRule::attribute_value, [&](const Pair& value) {
    return parse_attribute_value(context, value);
  });
}

// The first `attribute_arguments` pair among `pairs` (others skipped), or no arguments.
Result<std::vector<AttributeArgument>> optional_arguments(const WalkContext& context, Pairs pairs) {
  while (!pairs.empty()) {
    const Pair pair = pairs.next();
    if (pair.rule() == GrammarRule::attribute_arguments) {
      return parse_attribute_arguments(context, pair);
    }
  }
  return std::vector<AttributeArgument>{};
}

Result<AttributeValue> parse_attribute_value(const WalkContext& context, const Pair& pair) {
  Pairs pairs = pair.inner();
  if (pairs.empty()) return error_at_pair(context, pair, "expected attribute value");
  const Pair inner = pairs.next();
  AttributeValue value;
  switch (inner.rule()) {
    case GrammarRule::attribute_call: {
      Pairs call = inner.inner();
      Result<Pair> name = expect_pair(context, call, GrammarRule::ident, "expected function name");
      if (!name) return std::move(name).error();
      Result<std::vector<AttributeArgument>> arguments = optional_arguments(context, call);
      if (!arguments) return std::move(arguments).error();
      value.kind = AttributeValue::Kind::Call;
      value.text = std::string(name->text());
      value.arguments = std::move(arguments).value();
      return value;
    }
    case GrammarRule::attribute_array: {
      Result<std::vector<AttributeValue>> elements =
          collect_attribute_values(context, inner.inner());
      if (!elements) return std::move(elements).error();
      value.kind = AttributeValue::Kind::Array;
      value.array = std::move(elements).value();
      return value;
    }
    case GrammarRule::string_literal:
      value.kind = AttributeValue::Kind::String;
      value.text = unquote_string(inner.text());
      return value;
    case GrammarRule::ident:
    case GrammarRule::number_literal:
    case GrammarRule::boolean_literal:
      value.kind = AttributeValue::Kind::Bare;
      value.text = std::string(inner.text());
      return value;
    default:
      return error_at_pair(context, inner, "unexpected attribute value");
  }
}

Result<AttributeArgument> parse_attribute_argument(const WalkContext& context, const Pair& pair) {
  Pairs pairs = pair.inner();
  if (pairs.empty()) return error_at_pair(context, pair, "expected attribute argument");
  const Pair inner = pairs.next();
  AttributeArgument argument;
  if (inner.rule() == GrammarRule::named_argument) {
    Pairs named = inner.inner();
    Result<Pair> name = expect_pair(context, named, GrammarRule::ident, "expected argument name");
    if (!name) return std::move(name).error();
    Result<Pair> value_pair =
        expect_pair(context, named, GrammarRule::attribute_value, "expected argument value");
    if (!value_pair) return std::move(value_pair).error();
    Result<AttributeValue> value = parse_attribute_value(context, *value_pair);
    if (!value) return std::move(value).error();
    argument.kind = AttributeArgument::Kind::Named;
    argument.name = std::string(name->text());
    argument.value = std::move(value).value();
    return argument;
  }
  if (inner.rule() == GrammarRule::attribute_value) {
    Result<AttributeValue> value = parse_attribute_value(context, inner);
    if (!value) return std::move(value).error();
    argument.kind = AttributeArgument::Kind::Positional;
    argument.value = std::move(value).value();
    return argument;
  }
  return error_at_pair(context, inner, "unexpected attribute argument");
}

Result<std::vector<AttributeArgument>> collect_attribute_arguments(const WalkContext& context,
                                                                   Pairs pairs) {
  return collect<AttributeArgument>(
      pairs, GrammarRule::attribute_argument,
      [&](const Pair& argument) { return parse_attribute_argument(context, argument); });
}

Result<std::vector<AttributeArgument>> parse_attribute_arguments(const WalkContext& context,
                                                                 const Pair& pair) {
  return collect_attribute_arguments(context, pair.inner());
}

// Serves field attributes (`attribute`) and block attributes (`model_attribute`) alike.
Result<Attribute> parse_attribute(const WalkContext& context, const Pair& pair) {
  Attribute attribute;
  attribute.span = span_of_pair(context, pair);
  Pairs pairs = pair.inner();
  Result<Pair> name = expect_pair(context, pairs, GrammarRule::ident, "expected attribute name");
  if (!name) return std::move(name).error();
  attribute.name = std::string(name->text());
  Result<std::vector<AttributeArgument>> arguments = optional_arguments(context, pairs);
  if (!arguments) return std::move(arguments).error();
  attribute.arguments = std::move(arguments).value();
  return attribute;
}

Result<ModelField> parse_model_field(const WalkContext& context, const Pair& pair) {
  ModelField field;
  field.span = span_of_pair(context, pair);
  Pairs pairs = pair.inner();
  Result<Pair> name = expect_pair(context, pairs, GrammarRule::ident, "expected field name");
  if (!name) return std::move(name).error();
  field.name = std::string(name->text());
  Result<Pair> type = expect_pair(context, pairs, GrammarRule::field_type, "expected field type");
  if (!type) return std::move(type).error();
  Pairs type_pairs = type->inner();
  if (type_pairs.empty()) return file_less_error_at_start("expected field type");
  field.field_type = std::string(type_pairs.next().text());
  while (!pairs.empty()) {
    const Pair inner = pairs.next();
    switch (inner.rule()) {
      case GrammarRule::field_optional:
        field.optional = true;
        break;
      case GrammarRule::field_list:
        field.list = true;
        break;
      case GrammarRule::attribute: {
        Result<Attribute> attribute = parse_attribute(context, inner);
        if (!attribute) return std::move(attribute).error();
        field.attributes.push_back(std::move(attribute).value());
        break;
      }
      default:
        return error_at_pair(context, inner, "unexpected field token");
    }
  }
  return field;
}

Result<ModelBlock> parse_model_block(const WalkContext& context, const Pair& pair) {
  ModelBlock model;
  model.span = span_of_pair(context, pair);
  Pairs pairs = pair.inner();
  Result<Pair> name = expect_pair(context, pairs, GrammarRule::ident, "expected model name");
  if (!name) return std::move(name).error();
  model.name = std::string(name->text());
  while (!pairs.empty()) {
    const Pair inner = pairs.next();
    if (inner.rule() == GrammarRule::model_field) {
      Result<ModelField> field = parse_model_field(context, inner);
      if (!field) return std::move(field).error();
      model.fields.push_back(std::move(field).value());
    } else if (inner.rule() == GrammarRule::model_attribute) {
      Result<Attribute> attribute = parse_attribute(context, inner);
      if (!attribute) return std::move(attribute).error();
      model.attributes.push_back(std::move(attribute).value());
    } else {
      return error_at_pair(context, inner, "unexpected model token");
    }
  }
  return model;
}

Result<EnumBlock> parse_enum_block(const WalkContext& context, const Pair& pair) {
  EnumBlock block;
  block.span = span_of_pair(context, pair);
  Pairs pairs = pair.inner();
  Result<Pair> name = expect_pair(context, pairs, GrammarRule::ident, "expected enum name");
  if (!name) return std::move(name).error();
  block.name = std::string(name->text());
  Result<std::vector<std::string>> values = collect_enum_values(context, pairs);
  if (!values) return std::move(values).error();
  block.values = std::move(values).value();
  return block;
}

Result<ImportStatement> parse_import_statement(const WalkContext& context, const Pair& pair) {
  ImportStatement statement;
  statement.span = span_of_pair(context, pair);
  bool has_path = false;
  Pairs pairs = pair.inner();
  while (!pairs.empty()) {
    const Pair inner = pairs.next();
    if (inner.rule() == GrammarRule::ident) {
      statement.names.emplace_back(inner.text());
    } else if (inner.rule() == GrammarRule::string_literal) {
      statement.path = unquote_string(inner.text());
      has_path = true;
    } else {
      SchemaError error = error_at_pair(context, inner, "unexpected import token");
      error.file = std::string(context.file);
      return error;
    }
  }
  if (!has_path) return new_schema_error("expected import path", statement.span);
  return statement;
}

}  // namespace

Result<Schema> build_schema(const WalkContext& context, const grammar::PairTree& tree) {
  if (tree.nodes().empty()) {
    std::fputs("schema pair\n", stderr);
    std::abort();
  }
  Schema schema;
  Pairs items = tree.top().inner();
  while (!items.empty()) {
    const Pair pair = items.next();
    switch (pair.rule()) {
      case GrammarRule::EOI:
        break;
      case GrammarRule::import_statement: {
        Result<ImportStatement> statement = parse_import_statement(context, pair);
        if (!statement) return std::move(statement).error();
        schema.items.emplace_back(std::move(statement).value());
        break;
      }
      case GrammarRule::config_block: {
        Result<ConfigBlock> block = read_config_block(context, pair);
        if (!block) return std::move(block).error();
        schema.items.emplace_back(std::move(block).value());
        break;
      }
      case GrammarRule::enum_block: {
        Result<EnumBlock> block = parse_enum_block(context, pair);
        if (!block) return std::move(block).error();
        schema.items.emplace_back(std::move(block).value());
        break;
      }
      case GrammarRule::model_block: {
        Result<ModelBlock> block = parse_model_block(context, pair);
        if (!block) return std::move(block).error();
        schema.items.emplace_back(std::move(block).value());
        break;
      }
      default:
        return error_at_pair(context, pair, "unexpected schema item");
    }
  }
  return schema;
}

}  // namespace parser

Result<Schema> parse_schema(std::string_view text, std::string_view file) {
  std::variant<grammar::PairTree, grammar::SyntaxError> run =
      grammar::parse_rule(grammar::GrammarRule::schema, text);
  if (const auto* syntax = std::get_if<grammar::SyntaxError>(&run)) {
    SchemaError error = grammar::schema_error_from_syntax_error(*syntax);
    error.file = std::string(file);
    return error;
  }
  const parser::SourcePositions positions(text);
  const parser::WalkContext context{text, file, positions};
  return parser::build_schema(context, std::get<grammar::PairTree>(run));
}

}  // namespace korvel
