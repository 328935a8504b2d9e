// The walk from the grammar's pairs to the syntax tree: items, imports, enums, models, fields,
// attributes and their arguments. The inside of a config block is read by read_config_block.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "grammar.hpp"
#include "korvel/parser.hpp"
#include "lexical.hpp"
#include "schema_walk.hpp"
#include "tree_walk.hpp"
#include "utf8.hpp"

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

// Sets a text of a record to a copy of `text` in the tree's arena.
[[gnu::always_inline]] inline void set_text(TreeText& target, TreeArena* arena,
                                            std::string_view text) {
  target = TreeText(*arena, text);
}

// The number of pairs of `rule` among `pairs`, to size a list before it is filled.
std::size_t count_pairs(Pairs pairs, GrammarRule rule) {
  std::size_t count = 0;
  while (!pairs.empty()) count += pairs.next().rule() == rule ? 1 : 0;
  return count;
}

Failure parse_attribute_arguments(const WalkContext& context, const Pair& pair,
                                  TreeList<AttributeArgument>& arguments);
Failure parse_attribute_value(const WalkContext& context, const Pair& pair, AttributeValue& value);

// Visits the pairs in order, skips those of other rules than `rule`, converts the rest into new
// elements of `items`, and stops at the first conversion that fails.
template <class T, class Convert>
Failure collect(TreeArena* arena, Pairs pairs, GrammarRule rule, TreeList<T>& items,
                Convert&& convert) {
  start_tree_list(items, arena, count_pairs(pairs, rule));
  while (!pairs.empty()) {
    const Pair pair = pairs.next();
    if (pair.rule() != rule) continue;
    if (Failure failure = convert(pair, items.emplace_back(*arena))) return failure;
  }
  return std::nullopt;
}

Failure collect_enum_values(TreeArena* arena, Pairs pairs, TreeList<TreeText>& values) {
  return collect(arena, pairs, GrammarRule::enum_value, values,
                 [arena](const Pair& pair, TreeText& value) {
                   Pairs inner = pair.inner();
                   if (inner.empty())
                     return Failure(file_less_error_at_start("expected enum value"));
                   set_text(value, arena, inner.next().text());
                   return Failure();
                 });
}

Failure collect_attribute_values(const WalkContext& context, Pairs pairs,
                                 TreeList<AttributeValue>& values) {
  return collect(context.arena, pairs, GrammarRule::attribute_value, values,
                 [&](const Pair& pair, AttributeValue& value) {
                   return parse_attribute_value(context, pair, value);
                 });
}

// The first `attribute_arguments` pair among `pairs` (others skipped); none leaves no arguments.
Failure optional_arguments(const WalkContext& context, Pairs pairs,
                           TreeList<AttributeArgument>& arguments) {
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
      set_text(value.text, context.arena, name->text());
      return optional_arguments(context, call, value.arguments);
    }
    case GrammarRule::attribute_array:
      value.kind = AttributeValue::Kind::Array;
      return collect_attribute_values(context, inner.inner(), value.array);
    case GrammarRule::string_literal:
      value.kind = AttributeValue::Kind::String;
      value.text = unquote_kept(*context.arena, inner.text());
      return std::nullopt;
    case GrammarRule::ident:
    case GrammarRule::number_literal:
    case GrammarRule::boolean_literal:
      value.kind = AttributeValue::Kind::Bare;
      set_text(value.text, context.arena, inner.text());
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
    set_text(argument.name, context.arena, name->text());
    return parse_attribute_value(context, *value, argument.value);
  }
  if (inner.rule() == GrammarRule::attribute_value) {
    argument.kind = AttributeArgument::Kind::Positional;
    return parse_attribute_value(context, inner, argument.value);
  }
  return error_at_pair(context, inner, "unexpected attribute argument");
}

Failure collect_attribute_arguments(const WalkContext& context, Pairs pairs,
                                    TreeList<AttributeArgument>& arguments) {
  return collect(context.arena, pairs, GrammarRule::attribute_argument, arguments,
                 [&](const Pair& pair, AttributeArgument& argument) {
                   return parse_attribute_argument(context, pair, argument);
                 });
}

Failure parse_attribute_arguments(const WalkContext& context, const Pair& pair,
                                  TreeList<AttributeArgument>& arguments) {
  return collect_attribute_arguments(context, pair.inner(), arguments);
}

// Serves field attributes (`attribute`) and block attributes (`model_attribute`) alike.
Failure parse_attribute(const WalkContext& context, const Pair& pair, Attribute& attribute) {
  set_span(attribute.span, context, pair);
  Pairs pairs = pair.inner();
  Result<Pair> name = expect_pair(context, pairs, GrammarRule::ident, "expected attribute name");
  if (!name) return std::move(name).error();
  set_text(attribute.name, context.arena, name->text());
  return optional_arguments(context, pairs, attribute.arguments);
}

Failure parse_model_field(const WalkContext& context, const Pair& pair, ModelField& field) {
  set_span(field.span, context, pair);
  Pairs pairs = pair.inner();
  Result<Pair> name = expect_pair(context, pairs, GrammarRule::ident, "expected field name");
  if (!name) return std::move(name).error();
  set_text(field.name, context.arena, name->text());
  Result<Pair> type = expect_pair(context, pairs, GrammarRule::field_type, "expected field type");
  if (!type) return std::move(type).error();
  Pairs type_pairs = type->inner();
  if (type_pairs.empty()) return file_less_error_at_start("expected field type");
  set_text(field.field_type, context.arena, type_pairs.next().text());
  if (const std::size_t count = count_pairs(pairs, GrammarRule::attribute)) {
    start_tree_list(field.attributes, context.arena, count);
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
        if (Failure failure =
                parse_attribute(context, inner, field.attributes.emplace_back(*context.arena))) {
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
  set_text(model.name, context.arena, name->text());
  std::size_t fields = 0;
  std::size_t attributes = 0;
  for (Pairs counted = pairs; !counted.empty();) {
    const GrammarRule rule = counted.next().rule();
    fields += rule == GrammarRule::model_field ? 1 : 0;
    attributes += rule == GrammarRule::model_attribute ? 1 : 0;
  }
  start_tree_list(model.fields, context.arena, fields);
  start_tree_list(model.attributes, context.arena, attributes);
  while (!pairs.empty()) {
    const Pair inner = pairs.next();
    Failure failure;
    if (inner.rule() == GrammarRule::model_field) {
      failure = parse_model_field(context, inner, model.fields.emplace_back(*context.arena));
    } else if (inner.rule() == GrammarRule::model_attribute) {
      failure = parse_attribute(context, inner, model.attributes.emplace_back(*context.arena));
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
  set_text(block.name, context.arena, name->text());
  return collect_enum_values(context.arena, pairs, block.values);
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
      return parse_import_statement(context, pair,
                                    *std::get<TreeBox<ImportStatement>>(items.emplace_back(
                                        TreeBox(context.arena->make<ImportStatement>()))));
    case GrammarRule::config_block: {
      Result<ConfigBlock> block = read_config_block(context, pair);
      if (!block) return std::move(block).error();
      items.emplace_back(TreeBox(context.arena->make<ConfigBlock>(std::move(block).value())));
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

// Reads a model block straight from a text that the grammar has matched, with no pairs: the
// pairs of a model would be written and walked once each only to be dropped, and models make
// up nearly all of a large schema. As the text matches, the next byte or two decide every
// choice the grammar makes (an identifier then ":" or "=" begins a named argument, an
// identifier then "(" a call, and so on), and each list is allocated once at the size the
// checking run counted. The records are the ones the walk of the pairs makes.
//
// The reader also counts lines as it steps over the text, so the span of a record is its line
// and the distance from the line's start: looking each one up from the last, as the walk of
// pairs does, would pass over every byte of the block a second time. Line ends and bytes of
// multi-byte characters only occur in trivia and string literals, which the reader steps over
// with its own loops; the other tokens are ASCII. Lookaheads that may be taken back use the
// shared scanner, which counts nothing.
class ModelReader {
 public:
  ModelReader(const WalkContext& context, const grammar::ModelListSizes& sizes)
      : context_(context), text_(context.text), sizes_(sizes) {}

  // Reads the model block at `at` into `model`; returns the offset past its closing brace.
  std::size_t read_model(std::size_t at, ModelBlock& model) {
    std::uint64_t column = 0;
    context_.positions.locate(at, line_, column);
    line_start_ = context_.positions.last_line_start();
    plain_ = column == at - line_start_ + 1;
    known_offset_ = at;
    known_column_ = column;
    set_span(model.span, at);
    at = skip(at + 5);  // "model"
    at = read_ident(at, model.name);
    at = skip(skip(at) + 1);  // "{"
    const std::uint32_t fields = next_size();
    const std::uint32_t attributes = next_size();
    if (fields != 0) start_tree_list(model.fields, arena(), fields);
    if (attributes != 0) start_tree_list(model.attributes, arena(), attributes);
    while (byte(at) != '}' && at < text_.size()) {
      if (byte(at) == '@') {
        at = read_attribute(at, 2, model.attributes.emplace_back(*arena()));
      } else {
        at = read_field(at, model.fields.emplace_back(*arena()));
      }
      at = skip(at);
    }
    const std::size_t end = std::min(at + 1, text_.size());
    context_.positions.assume(end, line_, line_start_, column_at(end));
    return at + 1;
  }

 private:
  // The byte at `at`, or none past the end of the text.
  char byte(std::size_t at) const { return at < text_.size() ? text_[at] : '\0'; }

  // The trivia from `at` stepped over, its line ends counted.
  [[gnu::always_inline]] std::size_t skip(std::size_t at) {
    return lexical::trivia_end_with(text_, at, [this](std::size_t from) { return skip_run(from); });
  }

  [[gnu::noinline]] std::size_t skip_run(std::size_t at) {
    return lexical::trivia_loop(text_, at, *this);
  }

 public:
  // What the trivia loop tells the reader (see lexical::UncountedTrivia).
  static constexpr bool kSpaceWords = true;
  void line_started(std::size_t at) { new_line(at); }
  void comment_bytes(unsigned char or_of_bytes) {
    if (or_of_bytes >= 0x80) plain_ = false;
  }

 private:
  // The trivia from `at` without counting, for a lookahead.
  std::size_t peek_skip(std::size_t at) const { return lexical::trivia_end(text_, at); }

  // Counts the line ends and multi-byte characters of text[from, to), a string literal.
  void step_over(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const auto c = static_cast<unsigned char>(text_[i]);
      if (c == '\n') {
        new_line(i + 1);
      } else if (c >= 0x80) {
        plain_ = false;
      }
    }
  }

  void new_line(std::size_t start) {
    ++line_;
    line_start_ = start;
    plain_ = true;
    known_offset_ = start;
    known_column_ = 1;
  }

  // The column of `at`, on the current line at or after every offset asked before on it. A
  // line of ASCII gives it by a subtraction; one with multi-byte characters counts them from
  // the last column found, so that a long line is counted once.
  std::uint64_t column_at(std::size_t at) {
    if (plain_) return at - line_start_ + 1;
    known_column_ += utf8::count_chars(text_, known_offset_, at);
    known_offset_ = at;
    return known_column_;
  }

  void set_span(Span& span, std::size_t at) {
    span.file = context_.file;
    span.line = span_number(line_);
    span.column = span_number(column_at(at));
  }

  std::size_t ident_end(std::size_t at) const {
    if (!lexical::is_ident_start(static_cast<unsigned char>(byte(at)))) return at;
    return lexical::ident_run_end(text_.data(), at + 1, text_.size());
  }

  // Sets `target` to the identifier at `at`; returns its end.
  std::size_t read_ident(std::size_t at, TreeText& target) const {
    const std::size_t end = ident_end(at);
    set_text(target, arena(), text_.substr(at, end - at));
    return end;
  }

  TreeArena* arena() const { return context_.arena; }

  std::uint32_t next_size() { return next_size_ < sizes_.size() ? sizes_[next_size_++] : 0; }

  // Whether an attribute of the field (`@`, trivia, a name) begins at `at`; `@@` begins a
  // block attribute instead.
  bool field_attribute_at(std::size_t at) const {
    return byte(at) == '@' &&
           lexical::is_ident_start(static_cast<unsigned char>(byte(peek_skip(at + 1))));
  }

  std::size_t read_field(std::size_t at, ModelField& field) {
    set_span(field.span, at);
    at = skip(read_ident(at, field.name));
    at = skip(read_ident(at, field.field_type));
    if (byte(at) == '?') {
      field.optional = true;
      at = skip(at + 1);
    }
    if (byte(at) == '[') {
      field.list = true;
      at = skip(skip(at + 1) + 1);  // "[" and "]"
    }
    const std::uint32_t attributes = next_size();
    if (attributes != 0) start_tree_list(field.attributes, arena(), attributes);
    while (field_attribute_at(at)) {
      at = skip(read_attribute(at, 1, field.attributes.emplace_back(*arena())));
    }
    return at;
  }

  // An attribute with `at_signs` at-signs; returns the offset past it and the trivia after its
  // name when it has no arguments.
  std::size_t read_attribute(std::size_t at, std::size_t at_signs, Attribute& attribute) {
    set_span(attribute.span, at);
    at = skip(read_ident(skip(at + at_signs), attribute.name));
    const std::uint32_t arguments = next_size();
    if (byte(at) != '(') return at;
    at = skip(at + 1);
    if (byte(at) != ')') {
      if (arguments != 0) start_tree_list(attribute.arguments, arena(), arguments);
      at = read_arguments(at, attribute.arguments);
    }
    return at + 1;  // ")"
  }

  // Arguments up to the closing parenthesis; returns its offset.
  std::size_t read_arguments(std::size_t at, TreeList<AttributeArgument>& arguments) {
    while (true) {
      at = skip(read_argument(at, arguments.emplace_back(*arena())));
      if (byte(at) != ',') return at;
      at = skip(at + 1);
      if (byte(at) == ')' || at >= text_.size()) return at;  // a trailing comma
    }
  }

  std::size_t read_argument(std::size_t at, AttributeArgument& argument) {
    const std::size_t name_end = ident_end(at);
    if (name_end != at) {
      const std::size_t after = peek_skip(name_end);
      if (byte(after) == ':' || byte(after) == '=') {
        argument.kind = AttributeArgument::Kind::Named;
        set_text(argument.name, arena(), text_.substr(at, name_end - at));
        skip(name_end);  // the lookahead taken: its line ends counted
        return read_value(skip(after + 1), argument.value);
      }
    }
    argument.kind = AttributeArgument::Kind::Positional;
    return read_value(at, argument.value);
  }

  std::size_t read_value(std::size_t at, AttributeValue& value) {
    const char first = byte(at);
    if (first == '[') {
      value.kind = AttributeValue::Kind::Array;
      const std::uint32_t values = next_size();
      at = skip(at + 1);
      if (byte(at) == ']') return at + 1;
      if (values != 0) start_tree_list(value.array, arena(), values);
      while (true) {
        at = skip(read_value(at, value.array.emplace_back(*arena())));
        if (byte(at) != ',') break;
        at = skip(at + 1);
        if (byte(at) == ']' || at >= text_.size()) break;  // a trailing comma
      }
      return at + 1;  // "]"
    }
    if (first == '"') {
      value.kind = AttributeValue::Kind::String;
      std::size_t end = lexical::string_literal_end(text_, at);
      if (end == std::string_view::npos) end = text_.size();
      value.text = unquote_kept(*arena(), text_.substr(at, end - at));
      step_over(at, end);
      return end;
    }
    std::size_t end = ident_end(at);
    if (end != at) {
      const std::size_t after = peek_skip(end);
      if (byte(after) == '(') {
        skip(end);  // the lookahead taken: its line ends counted
        value.kind = AttributeValue::Kind::Call;
        set_text(value.text, arena(), text_.substr(at, end - at));
        const std::uint32_t arguments = next_size();
        at = skip(after + 1);
        if (byte(at) != ')') {
          if (arguments != 0) start_tree_list(value.arguments, arena(), arguments);
          at = read_arguments(at, value.arguments);
        }
        return at + 1;  // ")"
      }
    } else {
      end = lexical::number_literal_end(text_, at);
      if (end == std::string_view::npos) end = at;
    }
    // A number, a boolean or an identifier: all kept as written.
    value.kind = AttributeValue::Kind::Bare;
    set_text(value.text, arena(), text_.substr(at, end - at));
    return end;
  }

  const WalkContext& context_;
  std::string_view text_;
  const grammar::ModelListSizes& sizes_;
  std::size_t next_size_ = 0;
  // The line the reader is on, the offset where it starts, and whether every byte from there
  // to the reader's position is ASCII; the last column counted on a line that is not.
  std::uint64_t line_ = 1;
  std::size_t line_start_ = 0;
  bool plain_ = true;
  std::size_t known_offset_ = 0;
  std::uint64_t known_column_ = 1;
};

// Builds the items as the grammar matches them, so the pairs of the whole text are never held
// at once: on a large schema they would take several bytes of fresh memory per byte of text.
// The first failure is kept and later items are left unread.
class SchemaBuilder final : public grammar::ItemSink {
 public:
  // With `extents`, notes where each item lies.
  SchemaBuilder(const WalkContext& context, Schema& schema,
                std::vector<ItemExtent>* extents = nullptr)
      : context_(context), schema_(schema), extents_(extents), models_(context, list_sizes_) {}

  void expect(std::size_t items, grammar::ModelListSizes list_sizes) override {
    schema_.items.reserve(items);
    if (extents_ != nullptr) extents_->reserve(items);
    list_sizes_ = std::move(list_sizes);
  }

  void take(Pair item) override {
    if (!failure_) failure_ = add_schema_item(context_, item, schema_.items);
    if (extents_ != nullptr) extents_->push_back(ItemExtent{item.start(), item.end()});
  }

  std::size_t take_model(std::size_t start) override {
    const std::size_t end = models_.read_model(
        start, std::get<ModelBlock>(schema_.items.emplace_back(std::in_place_type<ModelBlock>)));
    if (extents_ != nullptr) extents_->push_back(ItemExtent{start, end});
    return end;
  }

  Failure& failure() { return failure_; }

 private:
  const WalkContext& context_;
  Schema& schema_;
  std::vector<ItemExtent>* extents_;
  grammar::ModelListSizes list_sizes_;
  ModelReader models_;
  Failure failure_;
};

// parse_schema, noting the items' extents in `extents` when given.
Result<Schema> parse_schema_noting(std::string_view text, std::string_view file,
                                   std::vector<ItemExtent>* extents) {
  const SourcePositions positions(text);
  Schema schema;
  const WalkContext context = with_owned_storage(WalkContext{text, file, positions}, schema);
  SchemaBuilder builder(context, schema, extents);
  if (std::optional<grammar::SyntaxError> syntax = grammar::match_schema_items(text, builder)) {
    SchemaError error = grammar::schema_error_from_syntax_error(*syntax);
    error.file = std::string(file);
    return error;
  }
  if (builder.failure()) return std::move(*builder.failure());
  return schema;
}

// Calls `f` on every span of an item.
template <class F>
void for_each_span(std::vector<ConfigEntry>& entries, F& f);

template <class F>
void for_each_span(ConfigValue& value, F& f) {
  for (ConfigValue& element : value.array) for_each_span(element, f);
  for_each_span(value.object, f);
}

template <class F>
void for_each_span(std::vector<ConfigEntry>& entries, F& f) {
  for (ConfigEntry& entry : entries) {
    f(entry.span);
    for_each_span(entry.value, f);
  }
}

template <class F>
void for_each_span(TreeList<Attribute>& attributes, F& f) {
  for (Attribute& attribute : attributes) f(attribute.span);
}

template <class F>
void for_each_span(SchemaItem& item, F&& f) {
  if (ConfigBlock* config = config_of(item)) {
    for_each_span(config->entries, f);
    for (WorkspaceEntry& workspace : config->workspaces) {
      f(workspace.span);
      for_each_span(workspace.entries, f);
    }
    for (CustomDerive& derive : config->custom_derives) f(derive.span);
    for (ConfigImport& import : config->imports) f(import.span);
  } else if (auto* model = std::get_if<ModelBlock>(&item)) {
    for (ModelField& field : model->fields) {
      f(field.span);
      for_each_span(field.attributes, f);
    }
    for_each_span(model->attributes, f);
  }
  std::visit([&f](auto& block) { f(unboxed(block).span); }, item);
}

// Moves every span of an item by `lines` lines (up, below zero).
void move_lines(SchemaItem& item, std::int64_t lines) {
  for_each_span(item, [lines](Span& span) {
    span.line =
        span_number(static_cast<std::uint64_t>(static_cast<std::int64_t>(span.line) + lines));
  });
}

// The span of an item: the first member of every kind of item.
const Span& span_of_item(const SchemaItem& item) {
  return std::visit([](const auto& block) -> const Span& { return unboxed(block).span; }, item);
}

}  // namespace

Result<Schema> build_schema(const WalkContext& given, const grammar::PairTree& tree) {
  if (tree.nodes().empty()) {
    std::fputs("schema pair\n", stderr);
    std::abort();
  }
  Schema schema;
  const WalkContext context = with_owned_storage(given, schema);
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
  return parser::parse_schema_noting(text, file, nullptr);
}

ParsedSchema parse_schema_text_with_extents(std::string_view text) {
  ParsedSchema parsed;
  parsed.tree = parser::parse_schema_noting(text, kDocumentFile, &parsed.extents);
  if (!parsed.tree.ok()) parsed.extents.clear();
  return parsed;
}

namespace {

// Whether `item`, read again from the new text after a change inside it, says what `old` said:
// `old` (which is spent) with its spans moved as the change moves the text after it equals it.
// The item starts at `start`, before the change, on the line that starts at `line_start` in both
// texts.
bool moved_the_same(SchemaItem& old, const SchemaItem& item, std::string_view old_text,
                    std::string_view text, std::size_t start, std::size_t line_start,
                    const TextChange& change) {
  using Place = std::pair<std::uint64_t, std::uint64_t>;  // line and column
  const Span& first = parser::span_of_item(old);
  const auto place = [&](std::string_view of, std::size_t offset) {
    const parser::SourcePositions positions(of);
    positions.assume(start, first.line, line_start, first.column);
    const parser::SourcePositions::LineColumn at = positions.at(offset);
    return Place{at.line, at.column};
  };
  const Place old_end = place(old_text, change.old_end);
  const Place new_end = place(text, change.new_end);
  parser::for_each_span(old, [&](Span& span) {
    const Place at{span.line, span.column};
    // A span before the change stays; one within it stays too, and will then differ.
    if (at < old_end) return;
    if (at.first == old_end.first) {
      span.column = span_number(at.second - old_end.second + new_end.second);
    }
    span.line = span_number(at.first - old_end.first + new_end.first);
  });
  return old == item;
}

}  // namespace

// The room that items read again may take beyond a quarter of the tree's first arena before the
// text is read whole instead (see reparse_schema_text): a few hundred edits of a small schema.
constexpr std::size_t kMinAddedArenas = std::size_t{1} << 20;

ParsedSchema reparse_schema_text(std::string_view text, std::string_view old_text,
                                 ParsedSchema previous, std::optional<TextChange> known_change) {
  // The old tree is let go first, so the two are never held at once.
  const auto whole = [&] {
    previous = ParsedSchema();
    return parse_schema_text_with_extents(text);
  };
  if (!previous.tree.ok() || text.size() > grammar::kMaxTextSize) return whole();
  Schema& tree = previous.tree.value();
  std::vector<ItemExtent>& extents = previous.extents;
  if (extents.size() != tree.items.size() || tree.file_names.empty()) return whole();

  const TextChange change = known_change ? *known_change : find_text_change(old_text, text);
  const auto line_feeds = [](std::string_view of, std::size_t from, std::size_t to) {
    return std::count(of.begin() + static_cast<std::ptrdiff_t>(from),
                      of.begin() + static_cast<std::ptrdiff_t>(to), '\n');
  };
  // The lines that the change adds (or, below zero, takes away), by which the spans after it move.
  const std::int64_t added_lines =
      static_cast<std::int64_t>(line_feeds(text, change.edit, change.new_end)) -
      static_cast<std::int64_t>(line_feeds(old_text, change.edit, change.old_end));
  // The first item that ends after the change begins.
  const std::size_t i = static_cast<std::size_t>(
      std::partition_point(extents.begin(), extents.end(),
                           [&](const ItemExtent& extent) { return extent.end <= change.edit; }) -
      extents.begin());
  const bool inside =
      i < extents.size() && extents[i].start < change.edit && change.old_end < extents[i].end;
  const std::size_t next = inside ? i + 1 : i;
  // Otherwise the change must lie between items, leaving the next one's bytes as they were.
  if (!inside && next < extents.size() && change.old_end > extents[next].start) return whole();
  const auto moved = [&](std::size_t offset) { return offset + change.new_end - change.old_end; };
  // The items after keep their columns only where the line of the next one starts after the
  // change, in the old text as in the new one.
  const auto line_start = [](std::string_view of, std::size_t offset) {
    const std::size_t feed = offset == 0 ? std::string_view::npos : of.rfind('\n', offset - 1);
    return feed == std::string_view::npos ? 0 : feed + 1;
  };
  if (next < extents.size() && (line_start(old_text, extents[next].start) < change.old_end ||
                                line_start(text, moved(extents[next].start)) < change.new_end)) {
    return whole();
  }

  if (inside) {
    // The item is matched and read again where it stands in the new text.
    const std::size_t start = extents[i].start;
    const std::size_t end = moved(extents[i].end);
    const std::size_t start_line = line_start(text, start);
    const Span& span = parser::span_of_item(tree.items[i]);
    const parser::SourcePositions positions(text);
    positions.assume(start, span.line, start_line, span.column);
    // The item read again takes an arena of its own, which the tree then holds with the others.
    // The item it replaces stays in its arena until the tree goes, so once the arenas added this
    // way hold more than a quarter of what the tree was first read into, the text is read whole.
    std::size_t added = 0;
    for (std::size_t k = 1; k < tree.arenas.size(); ++k) added += tree.arenas[k]->reserved();
    if (tree.arenas.empty() || added > kMinAddedArenas + tree.arenas.front()->reserved() / 4) {
      return whole();
    }
    auto arena = std::make_shared<TreeArena>((end - start) * 8);
    Schema read;
    const parser::WalkContext context{text, *tree.file_names.front(), positions, arena.get()};
    parser::SchemaBuilder builder(context, read);
    if (!grammar::match_item_at(text, start, end, builder) || builder.failure() ||
        read.items.size() != 1) {
      return whole();
    }
    previous.moved_only = moved_the_same(tree.items[i], read.items.front(), old_text, text, start,
                                         start_line, change);
    tree.items[i] = std::move(read.items.front());
    tree.arenas.push_back(std::move(arena));
    extents[i].end = end;
  } else {
    // Between items the new text must be trivia only, up to the next item where it was.
    const std::size_t from = i > 0 ? extents[i - 1].end : 0;
    const std::size_t to = next < extents.size() ? moved(extents[next].start) : text.size();
    if (lexical::trivia_end(text, from) != to) return whole();
    previous.moved_only = true;
  }
  for (std::size_t k = next; k < extents.size(); ++k) {
    extents[k] = ItemExtent{moved(extents[k].start), moved(extents[k].end)};
    if (added_lines != 0) parser::move_lines(tree.items[k], added_lines);
  }
  return previous;
}

}  // namespace korvel
