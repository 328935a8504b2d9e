// The hand-written matcher against a plain interpreter of the grammar table: on many edited
// schemas both must accept the same texts with the same pairs, and reject the others at the
// same position with the same expected rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "../src/parser/grammar.hpp"
#include "../src/parser/utf8.hpp"
#include "korvel/parser.hpp"

namespace korvel::grammar {
namespace {

using R = GrammarRule;

// --- the grammar as data ----------------------------------------------------------------------

struct Expr {
  // Start and End are zero-width checks for the first and last position, Not is a lookahead that
  // consumes nothing, and Rule hands control to another definition through call().
  enum Kind { Literal, Range, Any, Start, End, Rule, Sequence, Choice, Optional, Star, Plus, Not };
  Kind kind = End;
  std::string text;  // Literal
  // Inclusive byte bounds, used only by Range.
  unsigned char low = 0;
  unsigned char high = 0;
  R rule = R::EOI;
  // Children: any number for Sequence and Choice, exactly one for Optional, Star, Plus and Not,
  // and none for the other kinds.
  std::vector<Expr> inner;
};

Expr make(Expr::Kind kind, std::vector<Expr> inner = {}) {
  Expr expr;
  expr.kind = kind;
  expr.inner = std::move(inner);
  return expr;
}
Expr lit(std::string text) {
  Expr expr = make(Expr::Literal);
  expr.text = std::move(text);
  return expr;
}
// Bounds are converted to unsigned char to match the unsigned byte that match() reads, so bytes at
// or above 0x80 compare consistently.
Expr range(char low, char high) {
  Expr expr = make(Expr::Range);
  expr.low = static_cast<unsigned char>(low);
  expr.high = static_cast<unsigned char>(high);
  return expr;
}
Expr any() {
  return make(Expr::Any);
}
Expr soi() {
  return make(Expr::Start);
}
Expr end() {
  return make(Expr::End);
}
Expr ref(R rule) {
  Expr expr = make(Expr::Rule);
  expr.rule = rule;
  return expr;
}
Expr seq(std::vector<Expr> inner) {
  return make(Expr::Sequence, std::move(inner));
}
Expr choice(std::vector<Expr> inner) {
  return make(Expr::Choice, std::move(inner));
}
Expr opt(Expr inner) {
  return make(Expr::Optional, {std::move(inner)});
}
Expr star(Expr inner) {
  return make(Expr::Star, {std::move(inner)});
}
Expr plus(Expr inner) {
  return make(Expr::Plus, {std::move(inner)});
}
// Negative lookahead: succeeds only when the inner expression fails, and never moves the position
// or keeps pairs.
Expr is_not(Expr inner) {
  return make(Expr::Not, {std::move(inner)});
}

// How call() treats a rule. Normal records a pair and skips trivia; Atomic records a pair without
// trivia; Silent skips trivia but records no pair or failure; SilentAtomic does neither, and is
// used for WHITESPACE and COMMENT.
enum class RuleKind { Normal, Atomic, Silent, SilentAtomic };

struct RuleDefinition {
  RuleKind kind = RuleKind::Normal;
  Expr body = end();
};

// Builds a table with 33 slots, indexed by each GrammarRule's numeric value and filled by the
// define calls below.
std::vector<RuleDefinition> schema_grammar() {
  std::vector<RuleDefinition> rules(33);
  const auto define = [&](R rule, RuleKind kind, Expr body) {
    rules[static_cast<std::size_t>(rule)] = RuleDefinition{kind, std::move(body)};
  };
  // The parentheses are optional as a whole, so `@id` matches without them, and `()` alone also
  // matches because the arguments are optional too.
  const auto arguments_in_parentheses = [] {
    return opt(seq({lit("("), opt(ref(R::attribute_arguments)), lit(")")}));
  };
  // Consumes up to but not including a line break; the newline is left for skip() to consume as
  // whitespace.
  const auto line_rest = [] { return star(seq({is_not(choice({lit("\n"), lit("\r")})), any()})); };
  using K = RuleKind;
  define(R::EOI, K::Normal, end());
  // skip() scans these same four characters directly; of the trivia rules, only COMMENT is called
  // through the table.
  define(R::WHITESPACE, K::SilentAtomic, choice({lit(" "), lit("\t"), lit("\r"), lit("\n")}));
  define(R::COMMENT, K::SilentAtomic,
         choice({seq({lit("#"), line_rest()}), seq({lit("//"), line_rest()})}));
  // Start-of-input before the items and a recorded EOI pair after them force the whole text to
  // match.
  define(R::schema, K::Normal, seq({soi(), star(ref(R::item)), ref(R::EOI)}));
  // Silent, so only the chosen block appears as a pair; alternatives are tried in order and the
  // first match wins.
  define(R::item, K::Silent,
         choice({ref(R::import_statement), ref(R::config_block), ref(R::enum_block),
                 ref(R::model_block)}));
  define(R::import_statement, K::Normal,
         seq({lit("import"), lit("{"), ref(R::ident), star(seq({lit(","), ref(R::ident)})),
              opt(lit(",")), lit("}"), lit("from"), ref(R::string_literal)}));
  define(R::config_block, K::Normal,
         seq({lit("config"), lit("{"),
              star(choice({ref(R::config_entry), ref(R::workspace_block)})), lit("}")}));
  define(R::config_entry, K::Normal, seq({ref(R::ident), lit("="), ref(R::config_value)}));
  // Ordered choice. env_call comes before ident, so `env("X")` becomes a call, while `envName`
  // fails at `(` and falls through to ident. boolean_literal also comes before ident, and literals
  // check no word boundary, so `trueish` yields `true` and leaves `ish` to whatever follows.
  define(
      R::config_value, K::Normal,
      choice({ref(R::config_array), ref(R::config_object), ref(R::env_call), ref(R::string_literal),
              ref(R::boolean_literal), ref(R::number_literal), ref(R::ident)}));
  define(R::config_array, K::Normal,
         seq({lit("["),
              opt(seq({ref(R::config_value), star(seq({lit(","), ref(R::config_value)})),
                       opt(lit(","))})),
              lit("]")}));
  // Commas between object entries are optional, so `{ x = 1 y = 2, }` is one object.
  define(R::config_object, K::Normal,
         seq({lit("{"), star(seq({ref(R::config_entry), opt(lit(","))})), lit("}")}));
  // Normal rather than Atomic, so trivia may sit between `env`, the parentheses and the string, as
  // in `env ( "X" )`.
  define(R::env_call, K::Normal, seq({lit("env"), lit("("), ref(R::string_literal), lit(")")}));
  // Plus requires at least one named workspace, so `workspace { }` does not match.
  define(R::workspace_block, K::Normal,
         seq({lit("workspace"), lit("{"), plus(ref(R::workspace_entry)), lit("}")}));
  define(R::workspace_entry, K::Normal,
         seq({ref(R::ident), lit("{"), star(ref(R::config_entry)), lit("}")}));
  define(R::enum_block, K::Normal,
         seq({lit("enum"), ref(R::ident), lit("{"), star(ref(R::enum_value)), lit("}")}));
  define(R::enum_value, K::Normal, ref(R::ident));
  define(R::model_block, K::Normal,
         seq({lit("model"), ref(R::ident), lit("{"),
              star(choice({ref(R::model_field), ref(R::model_attribute)})), lit("}")}));
  // The optional marker comes before the list marker, so `Int?[]` matches but `Int[]?` leaves the
  // `?` unmatched and the model block fails.
  define(R::model_field, K::Normal,
         seq({ref(R::ident), ref(R::field_type), opt(ref(R::field_optional)),
              opt(ref(R::field_list)), star(ref(R::attribute))}));
  define(R::model_attribute, K::Normal,
         seq({lit("@@"), ref(R::ident), arguments_in_parentheses()}));
  define(R::field_type, K::Normal, ref(R::ident));
  define(R::field_optional, K::Normal, lit("?"));
  define(R::field_list, K::Normal, seq({lit("["), lit("]")}));
  // An `@@name` after a field is not taken as an attribute. lit("@") matches the first `@`, ident
  // fails on the second, the attribute is rewound and the field ends, leaving model_attribute to
  // match.
  define(R::attribute, K::Normal, seq({lit("@"), ref(R::ident), arguments_in_parentheses()}));
  define(R::attribute_arguments, K::Normal,
         seq({ref(R::attribute_argument), star(seq({lit(","), ref(R::attribute_argument)})),
              opt(lit(","))}));
  // named_argument is tried first, so `fields: [a]` splits into a name and a value; a bare value
  // falls back to attribute_value.
  define(R::attribute_argument, K::Normal,
         choice({ref(R::named_argument), ref(R::attribute_value)}));
  define(R::named_argument, K::Normal,
         seq({ref(R::ident), choice({lit(":"), lit("=")}), ref(R::attribute_value)}));
  define(R::attribute_value, K::Normal,
         choice({ref(R::attribute_array), ref(R::attribute_call), ref(R::string_literal),
                 ref(R::number_literal), ref(R::boolean_literal), ref(R::ident)}));
  define(R::attribute_call, K::Normal,
         seq({ref(R::ident), lit("("), opt(ref(R::attribute_arguments)), lit(")")}));
  define(R::attribute_array, K::Normal,
         seq({lit("["),
              opt(seq({ref(R::attribute_value), star(seq({lit(","), ref(R::attribute_value)})),
                       opt(lit(","))})),
              lit("]")}));
  // No trivia inside; ASCII letters, digits and underscores, starting with a letter or underscore.
  define(R::ident, K::Atomic,
         seq({choice({range('a', 'z'), range('A', 'Z'), lit("_")}),
              star(choice({range('a', 'z'), range('A', 'Z'), range('0', '9'), lit("_")}))}));
  // Escape pairs are tried before the catch-all, so `\"` does not close the string; any other
  // backslash sequence such as `\q` passes as two ordinary characters.
  define(R::string_literal, K::Atomic,
         seq({lit("\""),
              star(choice({lit("\\\""), lit("\\\\"), lit("\\n"), lit("\\r"), lit("\\t"),
                           seq({is_not(lit("\"")), any()})})),
              lit("\"")}));
  // Accepts a fraction only when a digit follows the dot, so in `1.` only `1` matches and the dot
  // is left.
  define(R::number_literal, K::Atomic,
         seq({opt(lit("-")), plus(range('0', '9')), opt(seq({lit("."), plus(range('0', '9'))}))}));
  define(R::boolean_literal, K::Normal, choice({lit("true"), lit("false")}));
  return rules;
}

// --- a plain interpreter ----------------------------------------------------------------------

// Runs the grammar as written: trivia between the elements of sequences and before further
// repetitions in non-atomic rules, and the furthest failure kept by the recording rule.
class Interpreter {
 public:
  // Keeps references to the table and the text, so both must outlive the interpreter.
  Interpreter(const std::vector<RuleDefinition>& rules, std::string_view text)
      : rules_(rules), text_(text) {}

  // The pairs in pre-order as "rule[start,end,subtree_end]", or nothing on failure.
  bool run() { return call(R::schema); }
  // The output is in pre-order because call() pushes a rule's pair before matching its body.
  std::string pairs() const {
    std::string out;
    for (const PairNode& node : nodes_) out += describe(node);
    return out;
  }
  std::size_t failure() const { return failure_; }
  // Sorted and deduplicated. The test compares the matcher's list with this one without sorting
  // it, so the matcher must report the same ascending order without repeats.
  std::vector<R> expected() const {
    std::vector<R> rules = expected_;
    std::sort(rules.begin(), rules.end());
    rules.erase(std::unique(rules.begin(), rules.end()), rules.end());
    return rules;
  }

  // Formats one pair with a trailing space; a leaf at index 2 spanning bytes 7 to 11 prints
  // `ident[7,11,3] `. The third number is the node index one past the pair's last descendant, not
  // a byte offset.
  static std::string describe(const PairNode& node) {
    return std::string(rule_name(node.rule)) + "[" + std::to_string(node.start) + "," +
           std::to_string(node.end) + "," + std::to_string(node.subtree_end) + "] ";
  }

 private:
  // Alternates a run of the four whitespace characters with one comment until neither matches.
  // COMMENT is SilentAtomic, so calling it records no pair or failure.
  void skip() {
    while (true) {
      while (position_ < text_.size() &&
             std::string_view(" \t\r\n").find(text_[position_]) != std::string_view::npos) {
        ++position_;
      }
      if (!call(R::COMMENT)) return;
    }
  }

  // The atomic flag governs only this rule's own body; each Rule node goes through call(), which
  // picks the mode again from the referenced definition.
  bool match(const Expr& expr, bool atomic) {
    const std::size_t start = position_;
    const std::size_t nodes = nodes_.size();
    // Rewinds both the position and any pairs recorded by a partial match, so a failed branch
    // leaves no trace.
    const auto restore = [&] {
      position_ = start;
      nodes_.resize(nodes);
    };
    switch (expr.kind) {
      case Expr::Literal:
        // Compares bytes. A failed literal is never added to the expected list; only rules are.
        if (!text_.substr(position_).starts_with(expr.text)) return false;
        position_ += expr.text.size();
        return true;
      case Expr::Range: {
        if (position_ >= text_.size()) return false;
        const auto c = static_cast<unsigned char>(text_[position_]);
        if (c < expr.low || c > expr.high) return false;
        ++position_;
        return true;
      }
      case Expr::Any:
        if (position_ >= text_.size()) return false;
        // Advances by the count utf8::char_length returns for the character at this position.
        position_ += utf8::char_length(text_, position_);
        return true;
      case Expr::Start:
        return position_ == 0;
      case Expr::End:
        return position_ == text_.size();
      case Expr::Rule:
        return call(expr.rule);
      // Trivia is skipped only between elements, never before the first or after the last;
      // trailing trivia is left for the caller's next element or repetition.
      case Expr::Sequence:
        for (std::size_t i = 0; i < expr.inner.size(); ++i) {
          if (i > 0 && !atomic) skip();
          if (!match(expr.inner[i], atomic)) {
            restore();
            return false;
          }
        }
        return true;
      // The first alternative that matches wins, even if a later one would match more text.
      case Expr::Choice:
        for (const Expr& alternative : expr.inner) {
          if (match(alternative, atomic)) return true;
          restore();
        }
        return false;
      case Expr::Optional:
        if (!match(expr.inner[0], atomic)) restore();
        return true;
      // After the first match, each further repetition skips trivia first in non-atomic rules.
      // When that repetition fails, the position rewinds to before the trivia, so a loop never
      // ends having consumed trailing spaces.
      case Expr::Star:
      case Expr::Plus: {
        if (!match(expr.inner[0], atomic)) {
          restore();
          return expr.kind == Expr::Star;
        }
        while (true) {
          const std::size_t again = position_;
          const std::size_t again_nodes = nodes_.size();
          if (!atomic) skip();
          if (!match(expr.inner[0], atomic)) {
            position_ = again;
            nodes_.resize(again_nodes);
            return true;
          }
        }
      }
      // Restores in both outcomes, so a lookahead never consumes input or keeps pairs.
      case Expr::Not: {
        const bool matched = match(expr.inner[0], atomic);
        restore();
        return !matched;
      }
    }
    return false;
  }

  // Silent rules return straight from match(), with no pair and no failure bookkeeping.
  bool call(R rule) {
    const RuleDefinition& definition = rules_[static_cast<std::size_t>(rule)];
    if (definition.kind == RuleKind::SilentAtomic) return match(definition.body, true);
    if (definition.kind == RuleKind::Silent) return match(definition.body, false);
    const std::size_t start = position_;
    // The number of expected rules already noted at this start position, or 0 when the furthest
    // failure lies elsewhere.
    const std::size_t noted = failure_ == start ? expected_.size() : 0;
    const std::size_t index = nodes_.size();
    // The pair is filled in only on success; on success the nodes vector's size is the index after
    // this pair's last descendant.
    nodes_.emplace_back(rule, start, start, 0);
    if (match(definition.body, definition.kind == RuleKind::Atomic)) {
      nodes_[index].end = static_cast<std::uint32_t>(position_);
      nodes_[index].subtree_end = static_cast<std::uint32_t>(nodes_.size());
      return true;
    }
    nodes_.resize(index);
    position_ = start;
    const std::size_t now = failure_ == start ? expected_.size() : 0;
    // If the body added exactly one expected rule at this same position, that more specific child
    // is kept instead of this rule. For example, enum_value failing because ident fails at the
    // same offset reports ident.
    if (now == noted + 1) return false;
    // Otherwise the children's entries at this position are replaced by this rule. config_value's
    // seven alternatives each fail at its start and add themselves, so it is reported as
    // config_value alone. A failure beyond the furthest one clears the list, and one before it is
    // not recorded.
    if (failure_ == start) {
      expected_.resize(noted);
    } else if (start > failure_) {
      expected_.clear();
      failure_ = start;
    }
    if (failure_ == start) expected_.push_back(rule);
    return false;
  }

  const std::vector<RuleDefinition>& rules_;
  std::string_view text_;
  std::size_t position_ = 0;
  std::vector<PairNode> nodes_;
  // Start offset of the furthest failed recording rule; expected_ holds the rules that failed
  // there.
  std::size_t failure_ = 0;
  std::vector<R> expected_;
};

// Joins names with trailing spaces so a failed ASSERT_EQ prints readable rule lists.
std::string rule_names(const std::vector<R>& rules) {
  std::string out;
  for (R rule : rules) out += std::string(rule_name(rule)) + " ";
  return out;
}

// The walk's guards against pair shapes the grammar never makes.
bool is_walk_guard_message(std::string_view message) {
  constexpr std::string_view kGuards[] = {
      "unexpected schema item",
      "unexpected import token",
      "expected import path",
      "expected enum name",
      "expected enum value",
      "expected model name",
      "unexpected model token",
      "expected field name",
      "expected field type",
      "unexpected field token",
      "expected attribute name",
      "expected attribute argument",
      "unexpected attribute argument",
      "expected argument name",
      "expected argument value",
      "expected attribute value",
      "unexpected attribute value",
      "expected function name",
      "unexpected config item",
      "expected workspace name",
      "expected config key",
      "expected config value",
      "expected env name",
      "unexpected config value",
  };
  // Exact message match, not a substring search.
  return std::find(std::begin(kGuards), std::end(kGuards), message) != std::end(kGuards);
}

TEST(GrammarOracle, MatcherAgreesWithAPlainReadingOfTheGrammar) {
  const std::vector<RuleDefinition> rules = schema_grammar();
  // Seeds cover trailing commas, nested config values, workspaces, both comment styles, CRLF line
  // ends and tabs, escaped quotes, non-ASCII text, and keywords run together with names without
  // spaces.
  const std::string seeds[] = {
      "import { A, B, } from \"./a.korvel\"\n"
      "config {\n  provider = postgresql\n  url = env(\"X\")\n"
      "  workspace { dev { a = [1, { b = true, c = -2 }] } prod { } }\n}\n",
      "enum E { A B C }\nmodel User {\n  id Int @id @default(autoincrement())\n"
      "  name String? @default(\"x\\\"y\") // c\n"
      "  tags String[] @relation(fields: [a], references = [b])\n  @@index([a, b]) # c\n}\n",
      "model A {\r\n\tb Int?[] @x(f(g(1, -2.5), [true, false]), n: \"\\q\xC3\xA9\")\r\n}\r\n",
      "config { a = { x = 1 y = 2, } b = [[], {}] c = env ( \"X\" ) d = envName e = false }",
      "modelUser{id Int@id}enumColor{Red}import{A}from\"a\"",
  };
  // Fragments used both for random texts and for edits: keywords, punctuation, comment openers,
  // whitespace, non-ASCII bytes, and `trueish`, which begins with a keyword.
  const std::string_view tokens[] = {
      "import", "from", "config", "workspace", "env",      "enum", "model",   "{",
      "}",      "[",    "]",      "(",         ")",        ",",    "=",       ":",
      "@",      "@@",   "?",      "\"a\"",     "\"",       "\\",   "true",    "false",
      "1",      "-",    ".",      "x",         "Int",      "#c\n", "//c\n",   "/",
      " ",      "\n",   "\r",     "\t",        "\xC3\xA9", "\xFF", "trueish",
  };
  // Fixed seed, so every run builds the same texts and a failing case reproduces.
  std::uint32_t state = 20240611;
  // Linear congruential step with 32-bit wraparound; the eight lowest bits, which cycle fastest,
  // are dropped before the modulo.
  const auto next = [&state](std::size_t bound) {
    state = state * 1103515245u + 12345u;
    return static_cast<std::size_t>(state >> 8) % bound;
  };
  // About one round in three joins random tokens; the others apply one to four random edits to a
  // seed.
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    if (next(3) == 0) {
      // Up to 24 tokens, each followed by a space about one time in three.
      for (std::size_t count = next(25); count > 0; --count) {
        text += tokens[next(std::size(tokens))];
        if (next(3) == 0) text += ' ';
      }
    } else {
      text = seeds[next(std::size(seeds))];
      for (std::size_t edits = 1 + next(4); edits > 0 && !text.empty(); --edits) {
        const std::size_t at = next(text.size());
        const std::string_view token = tokens[next(std::size(tokens))];
        // Edits work on bytes, so they can split multibyte characters and leave invalid UTF-8 for
        // both parsers to face.
        switch (next(4)) {
          case 0:
            text.replace(at, 1, token);
            break;
          case 1:
            text.erase(at, 1 + next(4));
            break;
          case 2:
            text.insert(at, token);
            break;
          default:
            // Truncates only one time in four; otherwise this edit leaves the text unchanged.
            if (next(4) == 0) text.resize(at);
            break;
        }
      }
    }

    Interpreter reference(rules, text);
    const bool accepted = reference.run();
    // The result holds either a PairTree or a SyntaxError, and each outcome is checked against the
    // interpreter below.
    auto run = parse_rule(R::schema, text);
    // On acceptance the matcher's pairs must equal the interpreter's exactly, in the same
    // describe() form.
    if (accepted) {
      const auto* tree = std::get_if<PairTree>(&run);
      ASSERT_NE(tree, nullptr) << "rejected:\n" << text;
      std::string pairs;
      for (const PairNode& node : tree->nodes()) pairs += Interpreter::describe(node);
      ASSERT_EQ(pairs, reference.pairs()) << text;
      // Text that parses may still fail in later checks. The message must not be one of the
      // walk-guard messages, and it must not contain a ` --> ` location marker.
      const Result<Schema> schema = parse_schema(text, "o.korvel");
      if (!schema) {
        ASSERT_FALSE(is_walk_guard_message(schema.error().message)) << text;
        ASSERT_EQ(schema.error().message.find("--> "), std::string::npos)
            << text;  // no syntax error
      }
      continue;
    }
    // On rejection the matcher must fail at the interpreter's furthest position with the same
    // expected rules. parse_schema must also fail, with exactly the syntax_error_text of that
    // error.
    const auto* error = std::get_if<SyntaxError>(&run);
    ASSERT_NE(error, nullptr) << "accepted:\n" << text;
    ASSERT_EQ(error->position, reference.failure()) << text;
    ASSERT_EQ(rule_names(error->expected), rule_names(reference.expected())) << text;
    const Result<Schema> schema = parse_schema(text, "o.korvel");
    ASSERT_FALSE(schema.ok()) << text;
    ASSERT_EQ(schema.error().message, syntax_error_text(*error)) << text;
  }
}

}  // namespace
}  // namespace korvel::grammar
