// The walk from the grammar's pairs to the syntax tree: items, imports, enums, models, fields,
// attributes and their arguments. The inside of a config block is read by read_config_block.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "grammar.hpp"
#include "korvel/parser.hpp"
#include "schema_walk.hpp"
#include "tree_walk.hpp"

namespace korvel {

namespace parser {
namespace {

// The walk fills each record in place, inside the list that will hold it, and returns the first
// error or nothing. A failed walk discards the whole tree, so a half-filled record never leaks.
using Failure = std::optional<SchemaError>;

SchemaError file_less_error_at_start(std::string_view message) {
  SchemaError error;
  error.message = std::string(message);
  error.line = 1;
  error.column = 1;
  return error;
}

// Fills a string of a record just made, so still empty. An append onto an empty string is a
// plain copy; an assignment takes the general path that allows for overlapping texts, and the
// walk sets a name or text for nearly every record. A text too long for the small-string buffer
// is built apart instead, as an append would allocate twice the room it needs.
[[gnu::noinline]] void set_long_text(std::string& target, std::string_view text) {
  if (target.empty()) {
    target = std::string(text);
  } else {
    target.append(text.data(), text.size());
  }
}

[[gnu::always_inline]] inline void set_text(std::string& target, std::string_view text) {
  if (text.size() <= target.capacity() - target.size()) [[likely]] {
    target.append(text.data(), text.size());
  } else {
    set_long_text(target, text);
  }
}

// The number of pairs of `rule` among `pairs`, to size a list before it is filled.
std::size_t count_pairs(Pairs pairs, GrammarRule rule) {
  std::size_t count = 0;
  while (!pairs.empty()) count += pairs.next().rule() == rule ? 1 : 0;
  return count;
}

Failure parse_attribute_arguments(const WalkContext& context, const Pair& pair,
                                  std::vector<AttributeArgument>& arguments);
Failure parse_attribute_value(const WalkContext& context, const Pair& pair, AttributeValue& value);

// Visits the pairs in order, skips those of other rules than `rule`, converts the rest into new
// elements of `items`, and stops at the first conversion that fails.
template <class T, class Convert>
Failure collect(Pairs pairs, GrammarRule rule, std::vector<T>& items, Convert&& convert) {
  items.reserve(count_pairs(pairs, rule));
  while (!pairs.empty()) {
    const Pair pair = pairs.next();
    if (pair.rule() != rule) continue;
    if (Failure failure = convert(pair, items.emplace_back())) return failure;
  }
  return std::nullopt;
}

Failure collect_enum_values(Pairs pairs, std::vector<std::string>& values) {
  return collect(pairs, GrammarRule::enum_value, values, [](const Pair& pair, std::string& value) {
    Pairs inner = pair.inner();
    if (inner.empty()) return Failure(file_less_error_at_start("expected enum value"));
    set_text(value, inner.next().text());
    return Failure();
  });
}

Failure collect_attribute_values(const WalkContext& context, Pairs pairs,
                                 std::vector<AttributeValue>& values) {
  return collect(pairs, GrammarRule::attribute_value, values,
                 [&](const Pair& pair, AttributeValue& value) {
                   return parse_attribute_value(context, pair, value);
                 });
}

// The first `attribute_arguments` pair among `pairs` (others skipped); none leaves no arguments.
Failure optional_arguments(const WalkContext& context, Pairs pairs,
                           std::vector<AttributeArgument>& arguments) {
  while (!pairs.empty()) {
    const Pair pair = pairs.next();
    if (pair.rule() == GrammarRule::attribute_arguments) {
      return parse_attribute_arguments(context, pair, arguments);
    }
  }
  return std::nullopt;
}

Failure parse_attribute_value(const WalkContext& context, const Pair& pair, AttributeValue& value) {
  Pairs pairs = pair.inner();
  if (pairs.empty()) return error_at_pair(context, pair, "expected attribute value");
  const Pair inner = pairs.next();
  switch (inner.rule()) {
    case GrammarRule::attribute_call: {
      Pairs call = inner.inner();
      Result<Pair> name = expect_pair(context, call, GrammarRule::ident, "expected function name");
      if (!name) return std::move(name).error();
      value.kind = AttributeValue::Kind::Call;
      set_text(value.text, name->text());
      return optional_arguments(context, call, value.arguments);
    }
    case GrammarRule::attribute_array:
      value.kind = AttributeValue::Kind::Array;
      return collect_attribute_values(context, inner.inner(), value.array);
    case GrammarRule::string_literal:
      value.kind = AttributeValue::Kind::String;
      unquote_into(value.text, inner.text());
      return std::nullopt;
    case GrammarRule::ident:
    case GrammarRule::number_literal:
    case GrammarRule::boolean_literal:
      value.kind = AttributeValue::Kind::Bare;
      set_text(value.text, inner.text());
      return std::nullopt;
    default:
      return error_at_pair(context, inner, "unexpected attribute value");
  }
}

Failure parse_attribute_argument(const WalkContext& context, const Pair& pair,
                                 AttributeArgument& argument) {
  Pairs pairs = pair.inner();
  if (pairs.empty()) return error_at_pair(context, pair, "expected attribute argument");
  const Pair inner = pairs.next();
  if (inner.rule() == GrammarRule::named_argument) {
    Pairs named = inner.inner();
    Result<Pair> name = expect_pair(context, named, GrammarRule::ident, "expected argument name");
    if (!name) return std::move(name).error();
    Result<Pair> value =
        expect_pair(context, named, GrammarRule::attribute_value, "expected argument value");
    if (!value) return std::move(value).error();
    argument.kind = AttributeArgument::Kind::Named;
    set_text(argument.name, name->text());
    return parse_attribute_value(context, *value, argument.value);
  }
  if (inner.rule() == GrammarRule::attribute_value) {
    argument.kind = AttributeArgument::Kind::Positional;
    return parse_attribute_value(context, inner, argument.value);
  }
  return error_at_pair(context, inner, "unexpected attribute argument");
}

Failure collect_attribute_arguments(const WalkContext& context, Pairs pairs,
                                    std::vector<AttributeArgument>& arguments) {
  return collect(pairs, GrammarRule::attribute_argument, arguments,
                 [&](const Pair& pair, AttributeArgument& argument) {
                   return parse_attribute_argument(context, pair, argument);
                 });
}

Failure parse_attribute_arguments(const WalkContext& context, const Pair& pair,
                                  std::vector<AttributeArgument>& arguments) {
  return collect_attribute_arguments(context, pair.inner(), arguments);
}

// Serves field attributes (`attribute`) and block attributes (`model_attribute`) alike.
Failure parse_attribute(const WalkContext& context, const Pair& pair, Attribute& attribute) {
  set_span(attribute.span, context, pair);
  Pairs pairs = pair.inner();
  Result<Pair> name = expect_pair(context, pairs, GrammarRule::ident, "expected attribute name");
  if (!name) return std::move(name).error();
  set_text(attribute.name, name->text());
  return optional_arguments(context, pairs, attribute.arguments);
}

Failure parse_model_field(const WalkContext& context, const Pair& pair, ModelField& field) {
  set_span(field.span, context, pair);
  Pairs pairs = pair.inner();
  Result<Pair> name = expect_pair(context, pairs, GrammarRule::ident, "expected field name");
  if (!name) return std::move(name).error();
  set_text(field.name, name->text());
  Result<Pair> type = expect_pair(context, pairs, GrammarRule::field_type, "expected field type");
  if (!type) return std::move(type).error();
  Pairs type_pairs = type->inner();
  if (type_pairs.empty()) return file_less_error_at_start("expected field type");
  set_text(field.field_type, type_pairs.next().text());
  if (const std::size_t count = count_pairs(pairs, GrammarRule::attribute)) {
    field.attributes.reserve(count);
  }
  while (!pairs.empty()) {
    const Pair inner = pairs.next();
    switch (inner.rule()) {
      case GrammarRule::field_optional:
        field.optional = true;
        break;
      case GrammarRule::field_list:
        field.list = true;
        break;
      case GrammarRule::attribute:
        if (Failure failure = parse_attribute(context, inner, field.attributes.emplace_back())) {
          return failure;
        }
        break;
      default:
        return error_at_pair(context, inner, "unexpected field token");
    }
  }
  return std::nullopt;
}

Failure parse_model_block(const WalkContext& context, const Pair& pair, ModelBlock& model) {
  set_span(model.span, context, pair);
  Pairs pairs = pair.inner();
  Result<Pair> name = expect_pair(context, pairs, GrammarRule::ident, "expected model name");
  if (!name) return std::move(name).error();
  set_text(model.name, name->text());
  std::size_t fields = 0;
  std::size_t attributes = 0;
  for (Pairs counted = pairs; !counted.empty();) {
    const GrammarRule rule = counted.next().rule();
    fields += rule == GrammarRule::model_field ? 1 : 0;
    attributes += rule == GrammarRule::model_attribute ? 1 : 0;
  }
  model.fields.reserve(fields);
  model.attributes.reserve(attributes);
  while (!pairs.empty()) {
    const Pair inner = pairs.next();
    Failure failure;
    if (inner.rule() == GrammarRule::model_field) {
      failure = parse_model_field(context, inner, model.fields.emplace_back());
    } else if (inner.rule() == GrammarRule::model_attribute) {
      failure = parse_attribute(context, inner, model.attributes.emplace_back());
    } else {
      failure = error_at_pair(context, inner, "unexpected model token");
    }
    if (failure) return failure;
  }
  return std::nullopt;
}

Failure parse_enum_block(const WalkContext& context, const Pair& pair, EnumBlock& block) {
  set_span(block.span, context, pair);
  Pairs pairs = pair.inner();
  Result<Pair> name = expect_pair(context, pairs, GrammarRule::ident, "expected enum name");
  if (!name) return std::move(name).error();
  set_text(block.name, name->text());
  return collect_enum_values(pairs, block.values);
}

Failure parse_import_statement(const WalkContext& context, const Pair& pair,
                               ImportStatement& statement) {
  set_span(statement.span, context, pair);
  bool has_path = false;
  Pairs pairs = pair.inner();
  while (!pairs.empty()) {
    const Pair inner = pairs.next();
    if (inner.rule() == GrammarRule::ident) {
      statement.names.emplace_back(inner.text());
    } else if (inner.rule() == GrammarRule::string_literal) {
      statement.path.clear();
      unquote_into(statement.path, inner.text());
      has_path = true;
    } else {
      SchemaError error = error_at_pair(context, inner, "unexpected import token");
      error.file = std::string(context.file);
      return error;
    }
  }
  if (!has_path) return new_schema_error("expected import path", statement.span);
  return std::nullopt;
}

// Fills a new item of kind T at the end of `items`.
template <class T, class Parse>
Failure add_item(std::vector<SchemaItem>& items, Parse&& parse) {
  return parse(std::get<T>(items.emplace_back(std::in_place_type<T>)));
}

// Reads one inner pair of `schema` into a new item of `items`; the EOI pair adds nothing.
Failure add_schema_item(const WalkContext& context, const Pair& pair,
                        std::vector<SchemaItem>& items) {
  switch (pair.rule()) {
    case GrammarRule::EOI:
      return std::nullopt;
    case GrammarRule::import_statement:
      return add_item<ImportStatement>(items, [&](ImportStatement& statement) {
        return parse_import_statement(context, pair, statement);
      });
    case GrammarRule::config_block: {
      Result<ConfigBlock> block = read_config_block(context, pair);
      if (!block) return std::move(block).error();
      items.emplace_back(std::move(block).value());
      return std::nullopt;
    }
    case GrammarRule::enum_block:
      return add_item<EnumBlock>(
          items, [&](EnumBlock& block) { return parse_enum_block(context, pair, block); });
    case GrammarRule::model_block:
      return add_item<ModelBlock>(
          items, [&](ModelBlock& block) { return parse_model_block(context, pair, block); });
    default:
      return error_at_pair(context, pair, "unexpected schema item");
  }
}

// Builds the items as the grammar matches them, so the pairs of the whole text are never held
// at once: on a large schema they would take several bytes of fresh memory per byte of text.
// The first failure is kept and later items are left unread.
class SchemaBuilder final : public grammar::ItemSink {
 public:
  SchemaBuilder(const WalkContext& context, Schema& schema) : context_(context), schema_(schema) {}

  void expect(std::size_t items) override { schema_.items.reserve(items); }

  void take(Pair item) override {
    if (!failure_) failure_ = add_schema_item(context_, item, schema_.items);
  }

  Failure& failure() { return failure_; }

 private:
  const WalkContext& context_;
  Schema& schema_;
  Failure failure_;
};

}  // namespace

Result<Schema> build_schema(const WalkContext& context, const grammar::PairTree& tree) {
  if (tree.nodes().empty()) {
    std::fputs("schema pair\n", stderr);
    std::abort();
  }
  Schema schema;
  Pairs items = tree.top().inner();
  std::size_t item_count = 0;
  for (Pairs counted = items; !counted.empty();) {
    item_count += counted.next().rule() != GrammarRule::EOI ? 1 : 0;
  }
  schema.items.reserve(item_count);
  while (!items.empty()) {
    if (Failure failure = add_schema_item(context, items.next(), schema.items)) {
      return std::move(*failure);
    }
  }
  return schema;
}

}  // namespace parser

Result<Schema> parse_schema(std::string_view text, std::string_view file) {
  const parser::SourcePositions positions(text);
  const parser::WalkContext context{text, file, positions};
  Schema schema;
  parser::SchemaBuilder builder(context, schema);
  if (std::optional<grammar::SyntaxError> syntax = grammar::match_schema_items(text, builder)) {
    SchemaError error = grammar::schema_error_from_syntax_error(*syntax);
    error.file = std::string(file);
    return error;
  }
  if (builder.failure()) return std::move(*builder.failure());
  return schema;
}

}  // namespace korvel
