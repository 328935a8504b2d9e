// A hand-written recursive-descent matcher for the schema grammar: one function per rule, pairs
// kept flat in pre-order, and the furthest failure with the rules that failed there.
#include "grammar.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "lexical.hpp"
#include "utf8.hpp"

namespace korvel::grammar {

namespace {

using R = GrammarRule;

constexpr std::array<std::string_view, 33> kRuleNames = {
    "EOI",
    "WHITESPACE",
    "COMMENT",
    "schema",
    "item",
    "import_statement",
    "config_block",
    "config_entry",
    "config_value",
    "config_array",
    "config_object",
    "env_call",
    "workspace_block",
    "workspace_entry",
    "enum_block",
    "enum_value",
    "model_block",
    "model_field",
    "model_attribute",
    "field_type",
    "field_optional",
    "field_list",
    "attribute",
    "attribute_arguments",
    "attribute_argument",
    "named_argument",
    "attribute_value",
    "attribute_call",
    "attribute_array",
    "ident",
    "string_literal",
    "number_literal",
    "boolean_literal",
};

// Arrays, objects and calls may nest this deep inside one value; the next opening bracket or
// parenthesis is reported as a syntax error. No real schema comes near it, and it keeps both
// the matcher's recursion and the syntax tree's depth far from the stack's limit.
constexpr int kMaxNesting = 256;

using lexical::ident_run_end;
using lexical::is_digit;
using lexical::is_ident_start;

SyntaxError make_syntax_error(std::string_view text, std::size_t position,
                              std::vector<GrammarRule> expected) {
  SyntaxError error;
  error.position = position;
  error.expected = std::move(expected);
  std::size_t line_start = 0;
  std::uint64_t line = 1;
  while (line_start < position) {
    const void* found = std::memchr(text.data() + line_start, '\n', position - line_start);
    if (found == nullptr) break;
    line_start = static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) + 1;
    ++line;
  }
  error.line = line;
  error.column = utf8::count_chars(text, line_start, position) + 1;
  std::size_t line_end = text.find('\n', position);
  if (line_end == std::string_view::npos) line_end = text.size();
  error.source_line.reserve(line_end - line_start);
  for (std::size_t i = line_start; i < line_end; ++i) {
    if (text[i] != '\r') error.source_line += text[i];
  }
  return error;
}

// A text beyond what pair offsets can hold fails where the limit falls, at the start of the
// character that holds that byte.
SyntaxError too_long_error(std::string_view text) {
  std::size_t limit = kMaxTextSize;
  while (limit > 0 && utf8::is_continuation(static_cast<unsigned char>(text[limit]))) --limit;
  return make_syntax_error(text, limit, {R::EOI});
}

// How much a run records of the rules that fail: nothing, the furthest position where one
// failed, or that position with the rules expected there for the syntax error.
enum class Tracking { none, furthest, expected };

// The matcher comes in several builds from one source, chosen at compile time so that the work
// a caller does not need costs nothing: `kPairs` records the pairs, `kTracking` the failures.
// Neither changes which texts match or how.
template <bool kPairs, Tracking kTracking>
class Matcher {
 public:
  // With a sink, each matched item's pairs go to it and are dropped, so the list only ever
  // holds the pairs of one item.
  explicit Matcher(std::string_view text, ItemSink* sink = nullptr) : text_(text), sink_(sink) {
    if constexpr (kPairs) {
      // Real schemas yield about one pair per three to four bytes; reserving more costs only
      // address space, as untouched pages are never mapped in. A few hundred pairs cover the
      // items of most schemas.
      reserve_nodes(sink != nullptr ? 1024 : text.size() / 3 + 16);
    }
    if constexpr (kTracking == Tracking::expected) expected_.reserve(16);
    // About one list per twenty bytes of a model block.
    if constexpr (kSizes) sizes_.reserve(text.size() / 16 + 16);
  }

  // Whether the text matches `start`; the text must be at most kMaxTextSize bytes.
  bool match(GrammarRule start) {
    const bool matched = dispatch(start);
    return matched && !aborted_;
  }

  // The furthest position where a rule failed; with Tracking::furthest or expected.
  std::size_t furthest_failure() const { return fail_position_; }

  // Starts an expected-tracking run with the furthest failure already known from a run over the
  // same text: every failure before it is then passed over at once. The rules noted are the
  // same, as the list only ever holds rules that failed at the furthest position, and a rule
  // that begins there finds the same list either way.
  void assume_furthest_failure(std::size_t position) { fail_position_ = position; }

  // The number of items the schema's repetition has matched.
  std::size_t item_count() const { return item_count_; }

  // Where the schema's repetition last tried an item: in a run that failed, the start of the
  // item that did not match, or of what stands where EOI was expected.
  std::size_t last_item_start() const { return last_item_start_; }

  // Runs the end of a `schema` run that failed, from its last item attempt at `item_start`
  // (> 0, as a failed run's last_item_start()): that attempt, the EOI expected there, then the
  // failure of `schema` itself. No rule fails beyond the items before `item_start`: each ends at
  // its closing token, which is no further than `item_start`, while the furthest failure lies
  // at or after it, as EOI fails there. And between items a run holds nothing but its
  // position. So, with the furthest failure assumed, the rules noted are the ones a run from
  // the start notes, and a syntax error near the end of a long text is found without matching
  // the whole text a second time.
  void replay_schema_end(std::size_t item_start) {
    position_ = item_start;
    schema_item();
    position_ = item_start;
    skip_trivia();
    eoi();
    if (aborted_) return;
    note_failure(R::schema, 0, 0);
  }

  // Matches the item of the schema's repetition that begins at `start`, as a `schema` run that
  // reached it would; returns where the item ends, or none.
  std::optional<std::size_t> item_at(std::size_t start) {
    position_ = start;
    if (!schema_item() || aborted_) return std::nullopt;
    return position_;
  }

  // The sizes of the lists of the model blocks matched, in the order of ModelListSizes; only
  // the checking run records them.
  ModelListSizes take_list_sizes() { return std::move(sizes_); }

  PairTree take_tree() { return PairTree(text_, std::move(nodes_), node_count_); }

  // The syntax error of a run that did not match.
  SyntaxError error(GrammarRule start) const {
    if (aborted_) return make_syntax_error(text_, abort_position_, {abort_rule_});
    std::vector<GrammarRule> expected = expected_;
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    if (expected.empty()) expected.push_back(start);
    return make_syntax_error(text_, fail_position_, std::move(expected));
  }

 private:
  struct Mark {
    std::size_t position;
    std::size_t nodes;
  };

  // Keeps the nesting count balanced however the body of a nesting rule ends.
  class NestingGuard {
   public:
    explicit NestingGuard(int& depth) : depth_(depth) { ++depth_; }
    ~NestingGuard() { --depth_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

   private:
    int& depth_;
  };

  bool dispatch(GrammarRule start) {
    switch (start) {
      case R::EOI:
        return eoi();
      case R::WHITESPACE:
        return whitespace();
      case R::COMMENT:
        return comment();
      case R::schema:
        return schema();
      case R::item:
        return item();
      case R::import_statement:
        return import_statement();
      case R::config_block:
        return config_block();
      case R::config_entry:
        return config_entry();
      case R::config_value:
        return config_value();
      case R::config_array:
        return config_array();
      case R::config_object:
        return config_object();
      case R::env_call:
        return env_call();
      case R::workspace_block:
        return workspace_block();
      case R::workspace_entry:
        return workspace_entry();
      case R::enum_block:
        return enum_block();
      case R::enum_value:
        return enum_value();
      case R::model_block:
        return model_block();
      case R::model_field:
        return model_field();
      case R::model_attribute:
        return model_attribute();
      case R::field_type:
        return field_type();
      case R::field_optional:
        return field_optional();
      case R::field_list:
        return field_list();
      case R::attribute:
        return attribute();
      case R::attribute_arguments:
        return attribute_arguments(open_sizes(1));
      case R::attribute_argument:
        return attribute_argument();
      case R::named_argument:
        return named_argument();
      case R::attribute_value:
        return attribute_value();
      case R::attribute_call:
        return attribute_call();
      case R::attribute_array:
        return attribute_array();
      case R::ident:
        return ident();
      case R::string_literal:
        return string_literal();
      case R::number_literal:
        return number_literal();
      case R::boolean_literal:
        return boolean_literal();
    }
    return false;
  }

  // --- rule bookkeeping -----------------------------------------------------------------------

  // Runs a normal or atomic rule: its pair is pushed before the body runs and completed on
  // success; on failure the pairs and the position are restored and the failure is noted.
  template <R Rule, class Body>
  bool rule(Body&& body) {
    if (aborted_) return false;
    const std::size_t start = position_;
    const std::size_t noted = noted_here(start);
    std::size_t index = 0;
    if constexpr (kPairs) {
      index = node_count_;
      push_node(PairNode(Rule, start, start, 0));
    }
    if (body()) {
      if constexpr (kPairs) {
        PairNode& node = nodes_[index];
        node.end = static_cast<std::uint32_t>(position_);
        node.subtree_end = static_cast<std::uint32_t>(node_count_);
      }
      return true;
    }
    drop_nodes_from(index);
    position_ = start;
    note_failure(Rule, start, noted);
    return false;
  }

  // A rule whose body begins with a literal: when the next byte cannot begin it, the rule fails
  // at once, with the same bookkeeping as a body that fails without recording anything.
  template <R Rule, class Body>
  bool rule_if(bool can_start, Body&& body) {
    if (can_start) return rule<Rule>(body);
    if (aborted_) return false;
    note_failure(Rule, position_, noted_here(position_));
    return false;
  }

  // Runs an atomic rule: a leaf, so its pair is pushed only once the body has matched. Inlined:
  // the leaves are the most frequent rules, and a call costs about as much as a short match.
  template <R Rule, class Body>
  [[gnu::always_inline]] bool atomic(Body&& body) {
    if (aborted_) return false;
    const std::size_t start = position_;
    const std::size_t noted = noted_here(start);
    if (body()) {
      if constexpr (kPairs) {
        push_node(PairNode(Rule, start, position_, static_cast<std::uint32_t>(node_count_ + 1)));
      }
      return true;
    }
    position_ = start;
    note_failure(Rule, start, noted);
    return false;
  }

  // Pairs are kept in a plain buffer rather than a vector: adding one is then a store the
  // compiler inlines into every rule (it would not inline the vector's), and room reserved up
  // front is left untouched, so never mapped in, until pairs fill it.
  void reserve_nodes(std::size_t capacity) {
    std::unique_ptr<PairNode[]> nodes(new PairNode[capacity]);
    std::copy(nodes_.get(), nodes_.get() + node_count_, nodes.get());
    nodes_ = std::move(nodes);
    node_capacity_ = capacity;
  }

  [[gnu::always_inline]] void push_node(const PairNode& node) {
    if (node_count_ == node_capacity_) [[unlikely]] {
      grow_nodes();
    }
    nodes_[node_count_++] = node;
  }

  [[gnu::noinline]] void grow_nodes() { reserve_nodes(node_capacity_ * 2 + 16); }

  // The number of rules noted at `start` when a rule begins there.
  std::size_t noted_here(std::size_t start) const {
    if constexpr (kTracking == Tracking::expected) {
      return fail_position_ == start ? expected_.size() : 0;
    }
    return 0;
  }

  // Furthest-failure tracking: only rules that fail at the furthest position are kept, and a
  // rule whose body failed there with exactly one inner rule leaves that inner rule in place.
  void note_failure(GrammarRule rule, std::size_t start, std::size_t noted) {
    if constexpr (kTracking == Tracking::none) return;
    if constexpr (kTracking == Tracking::furthest) {
      fail_position_ = std::max(fail_position_, start);
      return;
    }
    if (start < fail_position_) return;  // a rule that fails before F changes nothing
    const std::size_t now = fail_position_ == start ? expected_.size() : 0;
    if (now == noted + 1) return;  // the single inner rule that failed at P stays
    if (fail_position_ == start) {
      expected_.resize(noted);
    } else {
      expected_.clear();
      fail_position_ = start;
    }
    expected_.push_back(rule);
  }

  // Called just after the opening bracket or parenthesis of a nesting rule has matched at
  // `open`; refuses to go deeper than the limit and then ends the whole run.
  bool may_nest(GrammarRule rule, std::size_t open) {
    if (depth_ < kMaxNesting) return true;
    aborted_ = true;
    abort_position_ = open;
    abort_rule_ = rule;
    return false;
  }

  // Only the checking run (no pairs, furthest failure) counts the lists of model blocks, for the
  // run that builds them to allocate each list once at its size. The sizes serve only to
  // allocate: a wrong one would cost a reallocation, never a different tree. So they are not
  // kept exact through every backtrack, which would cost each rule of the run: a rule that
  // opens sizes drops them when it fails, and so does the one group that can fail after an
  // inner rule opened some (an attribute's parentheses). In a text that matches, no other
  // rule that opens sizes is ever taken back.
  static constexpr bool kSizes = !kPairs && kTracking == Tracking::furthest;

  // Opens `count` sizes, to be set once their lists are matched; returns the index of the first.
  [[gnu::always_inline]] std::size_t open_sizes(std::size_t count) {
    if constexpr (!kSizes) return 0;
    const std::size_t first = sizes_.size();
    for (std::size_t i = 0; i < count; ++i) sizes_.push_back(0);
    return first;
  }

  void set_size(std::size_t slot, std::uint32_t size) {
    if constexpr (kSizes) sizes_[slot] = static_cast<std::uint16_t>(std::min(size, kMaxListSize));
  }

  void drop_sizes_from(std::size_t count) {
    if constexpr (kSizes) {
      if (count < sizes_.size()) sizes_.resize(count);
    }
  }

  // Forgets the pairs from `count` on.
  void drop_nodes_from(std::size_t count) {
    if constexpr (!kPairs) return;
    if (count < node_count_) node_count_ = count;
  }

  Mark mark() const { return Mark{position_, node_count_}; }
  void restore(Mark m) {
    position_ = m.position;
    drop_nodes_from(m.nodes);
  }

  // A group that either matches as a whole or leaves no trace.
  template <class Body>
  bool group(Body&& body) {
    const Mark m = mark();
    if (body()) return true;
    restore(m);
    return false;
  }

  // `e?`
  template <class Body>
  void optional(Body&& body) {
    group(body);
  }

  // `e*` inside a non-atomic rule: trivia is skipped before each further repetition.
  template <class Body>
  void repeat(Body&& body) {
    if (!group(body)) return;
    while (true) {
      const Mark m = mark();
      skip_trivia();
      if (!body()) {
        restore(m);
        return;
      }
    }
  }

  // --- tokens ---------------------------------------------------------------------------------

  bool at_end() const { return position_ >= text_.size(); }
  bool next_is(char c) const { return position_ < text_.size() && text_[position_] == c; }

  bool literal(char c) {
    if (at_end() || text_[position_] != c) return false;
    ++position_;
    return true;
  }

  bool literal(std::string_view word) {
    if (text_.size() - position_ < word.size() ||
        std::memcmp(text_.data() + position_, word.data(), word.size()) != 0) {
      return false;
    }
    position_ += word.size();
    return true;
  }

  // The implicit step between the elements of non-atomic rules: WHITESPACE*, then
  // (COMMENT WHITESPACE*)*. It runs between almost every two tokens, mostly where there is
  // nothing to skip, so that case is a single inlined test of one byte.
  [[gnu::always_inline]] void skip_trivia() { position_ = lexical::trivia_end(text_, position_); }

  // Lets a trivia skip stand inside a chain of `&&`.
  [[gnu::always_inline]] bool skip() {
    skip_trivia();
    return true;
  }

  // --- model blocks read token by token, for the checking run --------------------------------

  // A model block recognized without the rules: each byte or two decide the next token, as in
  // the builder's reader, and every token is checked. A block is recognized only when the rules
  // would match it the same way, to the same end, with the same list sizes; anything the
  // rules might read otherwise (a bare value that begins with "true" or "false" and goes on,
  // nesting at the limit, a malformed token) is left to them, with nothing recorded. A block
  // recognized here that the rules also match notes no failure that matters: the furthest
  // failure of a text that does not match lies at or beyond its last item attempt, past every
  // block matched before it. Each function moves `at` past what it recognized.
  [[gnu::always_inline]] std::size_t trivia_from(std::size_t at) const {
    return lexical::trivia_end(text_, at);
  }

  char byte_at(std::size_t at) const { return at < text_.size() ? text_[at] : '\0'; }

  // The end of the identifier at `at`, or `at` when none begins there.
  std::size_t ident_from(std::size_t at) const {
    if (!is_ident_start(static_cast<unsigned char>(byte_at(at)))) return at;
    return ident_run_end(text_.data(), at + 1, text_.size());
  }

  bool quick_model_block(std::size_t& at) {
    if (text_.compare(at, 5, "model") != 0) return false;
    at = trivia_from(at + 5);
    const std::size_t name_end = ident_from(at);
    if (name_end == at) return false;
    at = trivia_from(name_end);
    if (byte_at(at) != '{') return false;
    at = trivia_from(at + 1);
    const std::size_t slot = open_sizes(2);
    std::uint32_t fields = 0;
    std::uint32_t attributes = 0;
    while (byte_at(at) != '}') {
      if (byte_at(at) == '@') {
        if (byte_at(at + 1) != '@' || !quick_attribute(at, 2)) return false;
        ++attributes;
      } else {
        if (!quick_field(at)) return false;
        ++fields;
      }
      at = trivia_from(at);
    }
    ++at;
    set_size(slot, fields);
    set_size(slot + 1, attributes);
    return true;
  }

  bool quick_field(std::size_t& at) {
    const std::size_t name_end = ident_from(at);
    if (name_end == at) return false;
    at = trivia_from(name_end);
    const std::size_t type_end = ident_from(at);
    if (type_end == at) return false;
    at = trivia_from(type_end);
    if (byte_at(at) == '?') at = trivia_from(at + 1);
    if (byte_at(at) == '[') {
      at = trivia_from(at + 1);
      if (byte_at(at) != ']') return false;
      at = trivia_from(at + 1);
    }
    const std::size_t slot = open_sizes(1);
    std::uint32_t attributes = 0;
    // An attribute of the field is "@", trivia and a name; "@@" begins a block attribute.
    while (byte_at(at) == '@' &&
           is_ident_start(static_cast<unsigned char>(byte_at(trivia_from(at + 1))))) {
      if (!quick_attribute(at, 1)) return false;
      ++attributes;
      at = trivia_from(at);
    }
    set_size(slot, attributes);
    return true;
  }

  bool quick_attribute(std::size_t& at, std::size_t at_signs) {
    at = trivia_from(at + at_signs);
    const std::size_t name_end = ident_from(at);
    if (name_end == at) return false;
    at = trivia_from(name_end);
    const std::size_t slot = open_sizes(1);
    if (byte_at(at) != '(') return true;
    at = trivia_from(at + 1);
    if (byte_at(at) != ')' && !quick_arguments(at, slot, 0)) return false;
    if (byte_at(at) != ')') return false;
    ++at;
    return true;
  }

  // Arguments up to the closing parenthesis, which is left for the caller; their number goes
  // to the size at `slot`. `depth` is that of the values, as for the rules' nesting limit.
  bool quick_arguments(std::size_t& at, std::size_t slot, int depth) {
    std::uint32_t count = 0;
    while (true) {
      const std::size_t name_end = ident_from(at);
      if (name_end != at) {
        const std::size_t after = trivia_from(name_end);
        if (byte_at(after) == ':' || byte_at(after) == '=') at = trivia_from(after + 1);
      }
      if (!quick_value(at, depth)) return false;
      ++count;
      at = trivia_from(at);
      if (byte_at(at) != ',') break;
      at = trivia_from(at + 1);
      if (byte_at(at) == ')') break;
    }
    set_size(slot, count);
    return true;
  }

  bool quick_value(std::size_t& at, int depth) {
    const auto first = static_cast<unsigned char>(byte_at(at));
    if (first == '[') {
      if (depth >= kMaxNesting) return false;
      const std::size_t slot = open_sizes(1);
      at = trivia_from(at + 1);
      std::uint32_t count = 0;
      while (byte_at(at) != ']') {
        if (!quick_value(at, depth + 1)) return false;
        ++count;
        at = trivia_from(at);
        if (byte_at(at) != ',') break;
        at = trivia_from(at + 1);
      }
      if (byte_at(at) != ']') return false;
      ++at;
      set_size(slot, count);
      return true;
    }
    if (first == '"') {
      const std::size_t end = lexical::string_literal_end(text_, at);
      if (end == std::string_view::npos) return false;
      at = end;
      return true;
    }
    if (first == '-' || is_digit(first)) {
      const std::size_t end = lexical::number_literal_end(text_, at);
      if (end == std::string_view::npos) return false;
      at = end;
      return true;
    }
    const std::size_t end = ident_from(at);
    if (end == at) return false;
    const std::size_t after = trivia_from(end);
    if (byte_at(after) == '(') {
      if (depth >= kMaxNesting) return false;
      const std::size_t slot = open_sizes(1);
      at = trivia_from(after + 1);
      if (byte_at(at) != ')' && !quick_arguments(at, slot, depth + 1)) return false;
      if (byte_at(at) != ')') return false;
      ++at;
      return true;
    }
    // The rules read a leading "true" or "false" as a boolean and stop there.
    const std::string_view word = text_.substr(at, end - at);
    if ((word.size() > 4 && word.substr(0, 4) == "true") ||
        (word.size() > 5 && word.substr(0, 5) == "false")) {
      return false;
    }
    at = end;
    return true;
  }

  // --- rules ----------------------------------------------------------------------------------

  bool eoi() {
    return rule<R::EOI>([&] { return at_end(); });
  }

  bool whitespace() {
    if (at_end()) return false;
    const char c = text_[position_];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    ++position_;
    return true;
  }

  bool comment() {
    if (!literal('#') && !literal("//")) return false;
    while (!at_end() && text_[position_] != '\n' && text_[position_] != '\r') ++position_;
    return true;
  }

  bool schema() {
    return rule<R::schema>([&] {
      if (position_ != 0) return false;  // SOI
      skip_trivia();
      repeat([&] { return schema_item(); });
      skip_trivia();
      return eoi();
    });
  }

  bool item() { return import_statement() || config_block() || enum_block() || model_block(); }

  // An item of the schema's repetition: once matched it is never taken back, so a sink may
  // have it at once.
  bool schema_item() {
    last_item_start_ = position_;
    if constexpr (kSizes) {
      // The checking run reads a model block token by token first, and lets the rules decide
      // only a block it does not recognize.
      if (next_is('m')) {
        const std::size_t sizes = sizes_.size();
        std::size_t at = position_;
        if (quick_model_block(at)) {
          position_ = at;
          ++item_count_;
          return true;
        }
        drop_sizes_from(sizes);
      }
    }
    if constexpr (kPairs) {
      // In a text that matches, an item that begins with "m" is a model block; the sink reads
      // it from the text itself, with no pairs made.
      if (sink_ != nullptr && next_is('m')) {
        position_ = sink_->take_model(position_);
        ++item_count_;
        return true;
      }
    }
    const std::size_t first = node_count_;
    if (!item()) return false;
    ++item_count_;
    if (kPairs && sink_ != nullptr) {
      sink_->take(Pair(nodes_.get(), text_.data(), static_cast<std::uint32_t>(first)));
      drop_nodes_from(first);
    }
    return true;
  }

  bool import_statement() {
    return rule_if<R::import_statement>(next_is('i'), [&] {
      if (!(literal("import") && skip() && literal('{') && skip() && ident() && skip())) {
        return false;
      }
      repeat([&] { return literal(',') && skip() && ident(); });
      skip_trivia();
      literal(',');
      skip_trivia();
      return literal('}') && skip() && literal("from") && skip() && string_literal();
    });
  }

  bool config_block() {
    return rule_if<R::config_block>(next_is('c'), [&] {
      if (!(literal("config") && skip() && literal('{') && skip())) return false;
      repeat([&] { return config_entry() || workspace_block(); });
      skip_trivia();
      return literal('}');
    });
  }

  bool config_entry() {
    return rule<R::config_entry>(
        [&] { return ident() && skip() && literal('=') && skip() && config_value(); });
  }

  bool config_value() {
    return rule<R::config_value>([&] {
      return config_array() || config_object() || env_call() || string_literal() ||
             boolean_literal() || number_literal() || ident();
    });
  }

  bool config_array() {
    return rule_if<R::config_array>(next_is('['), [&] {
      const std::size_t open = position_;
      if (!literal('[') || !may_nest(R::config_array, open)) return false;
      NestingGuard nesting(depth_);
      skip_trivia();
      optional([&] {
        if (!config_value()) return false;
        skip_trivia();
        repeat([&] { return literal(',') && skip() && config_value(); });
        skip_trivia();
        literal(',');
        return true;
      });
      skip_trivia();
      return literal(']');
    });
  }

  bool config_object() {
    return rule_if<R::config_object>(next_is('{'), [&] {
      const std::size_t open = position_;
      if (!literal('{') || !may_nest(R::config_object, open)) return false;
      NestingGuard nesting(depth_);
      skip_trivia();
      repeat([&] {
        if (!config_entry()) return false;
        skip_trivia();
        literal(',');
        return true;
      });
      skip_trivia();
      return literal('}');
    });
  }

  bool env_call() {
    return rule_if<R::env_call>(next_is('e'), [&] {
      return literal("env") && skip() && literal('(') && skip() && string_literal() && skip() &&
             literal(')');
    });
  }

  bool workspace_block() {
    return rule_if<R::workspace_block>(next_is('w'), [&] {
      if (!(literal("workspace") && skip() && literal('{') && skip() && workspace_entry())) {
        return false;
      }
      while (true) {
        const Mark m = mark();
        skip_trivia();
        if (!workspace_entry()) {
          restore(m);
          break;
        }
      }
      skip_trivia();
      return literal('}');
    });
  }

  bool workspace_entry() {
    return rule<R::workspace_entry>([&] {
      if (!(ident() && skip() && literal('{') && skip())) return false;
      repeat([&] { return config_entry(); });
      skip_trivia();
      return literal('}');
    });
  }

  bool enum_block() {
    return rule_if<R::enum_block>(next_is('e'), [&] {
      if (!(literal("enum") && skip() && ident() && skip() && literal('{') && skip())) {
        return false;
      }
      repeat([&] { return enum_value(); });
      skip_trivia();
      return literal('}');
    });
  }

  bool enum_value() {
    return rule<R::enum_value>([&] { return ident(); });
  }

  bool model_block() {
    return rule_if<R::model_block>(next_is('m'), [&] {
      if (!(literal("model") && skip() && ident() && skip() && literal('{') && skip())) {
        return false;
      }
      const std::size_t slot = open_sizes(2);
      std::uint32_t fields = 0;
      std::uint32_t attributes = 0;
      repeat([&] {
        if (model_field()) {
          ++fields;
          return true;
        }
        if (!model_attribute()) return false;
        ++attributes;
        return true;
      });
      skip_trivia();
      if (!literal('}')) {
        drop_sizes_from(slot);
        return false;
      }
      set_size(slot, fields);
      set_size(slot + 1, attributes);
      return true;
    });
  }

  bool model_field() {
    return rule<R::model_field>([&] {
      if (!(ident() && skip() && field_type() && skip())) return false;
      optional([&] { return field_optional(); });
      skip_trivia();
      optional([&] { return field_list(); });
      skip_trivia();
      const std::size_t slot = open_sizes(1);
      std::uint32_t attributes = 0;
      repeat([&] {
        if (!attribute()) return false;
        ++attributes;
        return true;
      });
      set_size(slot, attributes);
      return true;
    });
  }

  // `("(" ~ attribute_arguments? ~ ")")?` after an attribute's name, whose number of arguments
  // goes to the size at `slot` (opened as 0).
  void optional_arguments(std::size_t slot) {
    optional([&] {
      if (!literal('(')) return false;
      skip_trivia();
      optional([&] { return attribute_arguments(slot); });
      skip_trivia();
      if (literal(')')) return true;
      set_size(slot, 0);
      drop_sizes_from(slot + 1);
      return false;
    });
  }

  bool model_attribute() {
    return rule_if<R::model_attribute>(next_is('@'), [&] {
      if (!(literal("@@") && skip() && ident() && skip())) return false;
      optional_arguments(open_sizes(1));
      return true;
    });
  }

  bool field_type() {
    return rule<R::field_type>([&] { return ident(); });
  }

  bool field_optional() {
    return rule_if<R::field_optional>(next_is('?'), [&] { return literal('?'); });
  }

  bool field_list() {
    return rule_if<R::field_list>(next_is('['),
                                  [&] { return literal('[') && skip() && literal(']'); });
  }

  bool attribute() {
    return rule_if<R::attribute>(next_is('@'), [&] {
      if (!(literal('@') && skip() && ident() && skip())) return false;
      optional_arguments(open_sizes(1));
      return true;
    });
  }

  // Sets the size at `slot` to the number of arguments when they match.
  bool attribute_arguments(std::size_t slot) {
    return rule<R::attribute_arguments>([&] {
      if (!attribute_argument()) return false;
      std::uint32_t arguments = 1;
      skip_trivia();
      repeat([&] {
        if (!(literal(',') && skip() && attribute_argument())) return false;
        ++arguments;
        return true;
      });
      skip_trivia();
      literal(',');
      set_size(slot, arguments);
      return true;
    });
  }

  bool attribute_argument() {
    return rule<R::attribute_argument>([&] { return named_argument() || attribute_value(); });
  }

  bool named_argument() {
    return rule<R::named_argument>([&] {
      return ident() && skip() && (literal(':') || literal('=')) && skip() && attribute_value();
    });
  }

  bool attribute_value() {
    return rule<R::attribute_value>([&] {
      if constexpr (kTracking == Tracking::furthest) {
        // The checking run notes no rules, only the furthest position where one failed. Every
        // alternative that cannot begin with the next byte fails right at the value's start,
        // so that position is noted once (unless the first alternative, the array, is the one
        // tried) and only the alternatives that can begin with the byte run, in order.
        if (next_is('[')) return attribute_array();
        const std::size_t start = position_;
        fail_position_ = std::max(fail_position_, start);
        if (at_end()) return false;
        const auto c = static_cast<unsigned char>(text_[start]);
        if (c == '"') return string_literal();
        if (c == '-' || is_digit(c)) return number_literal();
        if (is_ident_start(c)) return attribute_call() || boolean_literal() || ident();
        return false;
      } else {
        return attribute_array() || attribute_call() || string_literal() || number_literal() ||
               boolean_literal() || ident();
      }
    });
  }

  bool attribute_call() {
    return rule<R::attribute_call>([&] {
      if (!(ident() && skip())) return false;
      const std::size_t open = position_;
      if (!literal('(') || !may_nest(R::attribute_call, open)) return false;
      NestingGuard nesting(depth_);
      const std::size_t slot = open_sizes(1);
      skip_trivia();
      optional([&] { return attribute_arguments(slot); });
      skip_trivia();
      if (!literal(')')) {
        drop_sizes_from(slot);
        return false;
      }
      return true;
    });
  }

  bool attribute_array() {
    return rule_if<R::attribute_array>(next_is('['), [&] {
      const std::size_t open = position_;
      if (!literal('[') || !may_nest(R::attribute_array, open)) return false;
      NestingGuard nesting(depth_);
      const std::size_t slot = open_sizes(1);
      std::uint32_t values = 0;
      skip_trivia();
      optional([&] {
        if (!attribute_value()) return false;
        values = 1;
        skip_trivia();
        repeat([&] {
          if (!(literal(',') && skip() && attribute_value())) return false;
          ++values;
          return true;
        });
        skip_trivia();
        literal(',');
        return true;
      });
      skip_trivia();
      if (!literal(']')) {
        drop_sizes_from(slot);
        return false;
      }
      set_size(slot, values);
      return true;
    });
  }

  [[gnu::always_inline]] bool ident() {
    // The body is inlined too: identifiers are the most frequent tokens of a schema.
    return atomic<R::ident>([&]() __attribute__((always_inline)) {
      const std::size_t size = text_.size();
      const char* data = text_.data();
      std::size_t at = position_;
      if (at == size || !is_ident_start(static_cast<unsigned char>(data[at]))) return false;
      position_ = ident_run_end(data, at + 1, size);
      return true;
    });
  }

  bool string_literal() {
    return atomic<R::string_literal>([&] {
      if (!next_is('"')) return false;
      const std::size_t end = lexical::string_literal_end(text_, position_);
      if (end == std::string_view::npos) return false;
      position_ = end;
      return true;
    });
  }

  bool number_literal() {
    return atomic<R::number_literal>([&] {
      const std::size_t end = lexical::number_literal_end(text_, position_);
      if (end == std::string_view::npos) return false;
      position_ = end;
      return true;
    });
  }

  bool boolean_literal() {
    return rule_if<R::boolean_literal>(next_is('t') || next_is('f'),
                                       [&] { return literal("true") || literal("false"); });
  }

  std::string_view text_;
  ItemSink* sink_;
  std::size_t position_ = 0;
  std::unique_ptr<PairNode[]> nodes_;
  std::size_t node_count_ = 0;
  std::size_t item_count_ = 0;
  std::size_t node_capacity_ = 0;
  std::size_t fail_position_ = 0;
  std::vector<GrammarRule> expected_;
  ModelListSizes sizes_;
  std::size_t last_item_start_ = 0;
  int depth_ = 0;
  bool aborted_ = false;
  std::size_t abort_position_ = 0;
  GrammarRule abort_rule_ = R::EOI;
};

}  // namespace

std::string_view rule_name(GrammarRule rule) {
  return kRuleNames[static_cast<std::size_t>(rule)];
}

std::variant<PairTree, SyntaxError> parse_rule(GrammarRule start, std::string_view text) {
  if (text.size() > kMaxTextSize) return too_long_error(text);
  Matcher<true, Tracking::expected> matcher(text);
  if (matcher.match(start)) return matcher.take_tree();
  return matcher.error(start);
}

namespace {

// The syntax error of a text that does not match `start`, from a run that tracks failures;
// `furthest` is the furthest failure of an earlier run over the text, or 0 when unknown.
// `item_start`, when not 0, is the last item attempt of that failed `schema` run.
SyntaxError tracked_error(GrammarRule start, std::string_view text, std::size_t furthest,
                          std::size_t item_start = 0) {
  Matcher<false, Tracking::expected> matcher(text);
  matcher.assume_furthest_failure(furthest);
  if (start == R::schema && item_start > 0 && furthest >= item_start) {
    matcher.replay_schema_end(item_start);
  } else {
    matcher.match(start);
  }
  return matcher.error(start);
}

}  // namespace

std::optional<SyntaxError> match_schema_items(std::string_view text, ItemSink& sink) {
  if (text.size() > kMaxTextSize) return too_long_error(text);
  // A first run only decides whether the text matches, so that a text with a syntax error
  // never has its items read and freed for nothing, and the run that reads them need not track
  // failures. A text that does not match is run again for its error, which the furthest
  // failure found by the first run makes cheap to track.
  Matcher<false, Tracking::furthest> check(text);
  if (!check.match(R::schema)) {
    return tracked_error(R::schema, text, check.furthest_failure(), check.last_item_start());
  }
  sink.expect(check.item_count(), check.take_list_sizes());
  if (!Matcher<true, Tracking::none>(text, &sink).match(R::schema)) {
    return tracked_error(R::schema, text, 0);
  }
  return std::nullopt;
}

bool match_item_at(std::string_view text, std::size_t start, std::size_t end, ItemSink& sink) {
  if (text.size() > kMaxTextSize) return false;
  Matcher<false, Tracking::furthest> check(text);
  if (check.item_at(start) != end) return false;
  sink.expect(1, check.take_list_sizes());
  return Matcher<true, Tracking::none>(text, &sink).item_at(start) == end;
}

std::string syntax_error_text(const SyntaxError& error) {
  const std::string line = std::to_string(error.line);
  const std::string gutter(line.size(), ' ');

  std::string underline;
  const std::string_view source = error.source_line;
  std::size_t offset = 0;
  for (std::uint64_t i = 1; i < error.column && offset < source.size(); ++i) {
    underline += source[offset] == '\t' ? '\t' : ' ';
    offset += utf8::char_length(source, offset);
  }
  underline += "^---";

  std::string message = "expected ";
  const std::size_t count = error.expected.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) message += count == 2 ? " or " : (i + 1 == count ? ", or " : ", ");
    message += rule_name(error.expected[i]);
  }

  std::string text;
  text += gutter + "--> " + line + ":" + std::to_string(error.column) + "\n";
  text += gutter + " |\n";
  text += line + " | " + error.source_line + "\n";
  text += gutter + " | " + underline + "\n";
  text += gutter + " |\n";
  text += gutter + " = " + message;
  return text;
}

SchemaError schema_error_from_syntax_error(const SyntaxError& error) {
  SchemaError result;
  result.message = syntax_error_text(error);
  result.line = error.line;
  result.column = error.column;
  return result;
}

}  // namespace korvel::grammar
