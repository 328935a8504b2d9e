// Reading a `config` block: its entries and values, its workspace groups, and the two entries
// that the parser interprets itself, `custom_derives` and `imports`.
#include "config_block.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tree_walk.hpp"

namespace korvel::parser {

namespace {

// Unicode White_Space code points.
bool is_white_space(char32_t c) {
  // Only called on code points that decode_one produced, so surrogates and values above 0x10FFFF
  // never reach this test.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the well-formed UTF-8 sequence of exactly `text.size()` bytes; nothing for any other
// byte run, which then never counts as white space.
std::optional<char32_t> decode_one(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // An empty run decodes to nothing, so an empty text has no leading or trailing white space.
  if (text.empty()) return std::nullopt;
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  // The high bits of the lead byte give the sequence length. The remaining low bits start the
  // value, and `minimum` is the smallest code point that length may encode.
  if (lead < 0x80) {
    length = 1;
    value = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
    minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  // The length must be exact, not just long enough, so callers can probe prefixes and suffixes of
  // 1 to 4 bytes and accept only a run that is one whole character.
  if (text.size() != length) return std::nullopt;
  // Each continuation byte must have the form 10xxxxxx and adds six bits to the value.
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // Rejects overlong forms (C0 80 gives 0, below the two-byte minimum of 0x80), values beyond the
  // Unicode range, and UTF-16 surrogate values.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  return value;
}

// Byte length of the white-space character that starts the text, or 0.
std::size_t leading_white_space(std::string_view text) {
  // The first prefix length that decodes decides. A 1-byte prefix of a multibyte character fails
  // and the loop tries longer ones. When no prefix decodes, 0 is returned, so trimming stops at
  // malformed bytes.
  for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
    const std::optional<char32_t> c = decode_one(text.substr(0, length));
    if (c) return is_white_space(*c) ? length : 0;
  }
  return 0;
}

// Byte length of the white-space character that ends the text, or 0.
std::size_t trailing_white_space(std::string_view text) {
  for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
    // Suffixes are probed from the shortest up. For a text ending in C2 A0 (U+00A0), the 1-byte
    // suffix A0 is a lone continuation byte and fails, and the 2-byte suffix decodes, giving 2.
    const std::optional<char32_t> c = decode_one(text.substr(text.size() - length));
    if (c) return is_white_space(*c) ? length : 0;
  }
  return 0;
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// An ASCII identifier: a letter or underscore, then letters, digits or underscores. A lone "_"
// passes and an empty part fails.
bool is_path_part(std::string_view part) {
  if (part.empty() || !(is_ascii_letter(part.front()) || part.front() == '_')) return false;
  for (const char c : part) {
    if (!(is_ascii_letter(c) || is_ascii_digit(c) || c == '_')) return false;
  }
  return true;
}

// A signed 64-bit decimal integer: an optional "+" or "-", then one or more ASCII digits.
std::optional<std::int64_t> read_integer(std::string_view text) {
  bool negative = false;
  // At most one sign is taken, so "+-5" or "--5" fails on the second sign at the digit check.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // The magnitude is accumulated unsigned; the negative range reaches one further.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  // Both bounds lie within uint64_t, so the accumulation itself can never wrap.
  std::uint64_t magnitude = 0;
  for (const char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Rejects a digit that would push the magnitude past the limit. Positive: after
    // 922337203685477580, digit 7 is accepted, since (limit - 7) / 10 equals 922337203685477580.
    // Digit 8 fails, since that quotient is ...579.
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return static_cast<std::int64_t>(magnitude);
  // A magnitude of 2^63 cannot be negated as int64_t, so the minimum value is returned directly.
  if (magnitude == limit) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(magnitude);
}

// Replaces the single "{}" of a message template.
std::string fill(std::string_view message, std::string_view value) {
  // Only the first "{}" is replaced; any later one stays as literal text.
  const std::size_t hole = message.find("{}");
  std::string text;
  text.reserve(message.size() + value.size());
  text.append(message.substr(0, hole));
  text.append(value);
  text.append(message.substr(hole + 2));
  return text;
}

Result<ConfigValue> parse_config_value(const WalkContext& context, const Pair& pair);

Result<ConfigEntry> parse_config_entry(const WalkContext& context, const Pair& pair) {
  // Positions are looked up in text order: the key's before those inside the value.
  Span span = span_of_pair(context, pair);
  Pairs inner = pair.inner();
  // The key is taken from `inner` before the value, in the order the entry's pairs appear.
  Result<Pair> key = expect_pair(context, inner, GrammarRule::ident, "expected config key");
  if (!key) return std::move(key).error();
  Result<Pair> value_pair =
      expect_pair(context, inner, GrammarRule::config_value, "expected config value");
  if (!value_pair) return std::move(value_pair).error();
  Result<ConfigValue> value = parse_config_value(context, *value_pair);
  if (!value) return std::move(value).error();
  // The key is copied into an owned string, and the span computed first is moved in.
  return ConfigEntry{std::string(key->text()), std::move(value).value(), std::move(span)};
}

// The `config_entry` pairs among `pairs`, others skipped.
Result<std::vector<ConfigEntry>> collect_config_entries(const WalkContext& context, Pairs pairs) {
  std::vector<ConfigEntry> entries;
  while (!pairs.empty()) {
    const Pair pair = pairs.next();
    // Pairs of other rules among the children are passed over rather than reported.
    if (pair.rule() != GrammarRule::config_entry) continue;
    Result<ConfigEntry> entry = parse_config_entry(context, pair);
    if (!entry) return std::move(entry).error();
    entries.push_back(std::move(entry).value());
  }
  return entries;
}

// Every pair of `pairs` as a value; none is skipped.
Result<std::vector<ConfigValue>> collect_config_values(const WalkContext& context, Pairs pairs) {
  std::vector<ConfigValue> values;
  while (!pairs.empty()) {
    // Unlike collect_config_entries, every child must be a value; the first that fails ends the
    // whole collection with its error.
    Result<ConfigValue> value = parse_config_value(context, pairs.next());
    if (!value) return std::move(value).error();
    values.push_back(std::move(value).value());
  }
  return values;
}

Result<ConfigValue> parse_config_value(const WalkContext& context, const Pair& pair) {
  Pairs inner = pair.inner();
  // Only the first inner pair decides the value's kind; any later inner pairs are not read.
  if (inner.empty()) return error_at_pair(context, pair, "expected config value");
  const Pair value_pair = inner.next();
  ConfigValue value;
  switch (value_pair.rule()) {
    case GrammarRule::config_array: {
      Result<std::vector<ConfigValue>> elements =
          collect_config_values(context, value_pair.inner());
      if (!elements) return std::move(elements).error();
      value.kind = ConfigValue::Kind::Array;
      value.array = std::move(elements).value();
      return value;
    }
    case GrammarRule::config_object: {
      Result<std::vector<ConfigEntry>> entries =
          collect_config_entries(context, value_pair.inner());
      if (!entries) return std::move(entries).error();
      value.kind = ConfigValue::Kind::Object;
      value.object = std::move(entries).value();
      return value;
    }
    case GrammarRule::env_call: {
      Pairs arguments = value_pair.inner();
      while (!arguments.empty()) {
        const Pair argument = arguments.next();
        // The first string literal argument becomes the variable name; any other argument pairs
        // before it are ignored.
        if (argument.rule() != GrammarRule::string_literal) continue;
        value.kind = ConfigValue::Kind::Env;
        value.text = unquote_string(argument.text());
        return value;
      }
      // Reached when the call holds no string literal argument at all.
      return error_at_pair(context, value_pair, "expected env name");
    }
    case GrammarRule::ident:
      value.kind = ConfigValue::Kind::Identifier;
      value.text = std::string(value_pair.text());
      return value;
    case GrammarRule::string_literal:
      value.kind = ConfigValue::Kind::String;
      value.text = unquote_string(value_pair.text());
      return value;
    case GrammarRule::number_literal: {
      const std::optional<std::int64_t> integer = read_integer(value_pair.text());
      // A number literal that read_integer rejects gets this one message. That covers non-digit
      // text after the sign and values outside the signed 64-bit range.
      if (!integer) return error_at_pair(context, value_pair, "config numbers must be integers");
      value.kind = ConfigValue::Kind::Integer;
      value.integer = *integer;
      return value;
    }
    case GrammarRule::boolean_literal:
      value.kind = ConfigValue::Kind::Boolean;
      // Any boolean text other than exactly "true" reads as false.
      value.boolean = value_pair.text() == "true";
      return value;
    default:
      return error_at_pair(context, value_pair, "unexpected config value");
  }
}

Result<WorkspaceEntry> parse_workspace_entry(const WalkContext& context, const Pair& pair) {
  Span span = span_of_pair(context, pair);
  Pairs inner = pair.inner();
  Result<Pair> name = expect_pair(context, inner, GrammarRule::ident, "expected workspace name");
  if (!name) return std::move(name).error();
  // The entries are whatever pairs follow the name in `inner`, filtered to config entries.
  Result<std::vector<ConfigEntry>> entries = collect_config_entries(context, inner);
  if (!entries) return std::move(entries).error();
  return WorkspaceEntry{std::string(name->text()), std::move(entries).value(), std::move(span)};
}

const ConfigEntry* first_entry_with_key(const std::vector<ConfigEntry>& entries,
                                        std::string_view key) {
  // A linear scan that returns the first match, so a repeated key resolves to its earliest entry.
  // It returns null when the key is absent.
  for (const ConfigEntry& entry : entries) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

// The order here fixes the order of the names in the "missing" message built from it.
constexpr std::array<std::string_view, 3> kCustomDeriveKeys = {"into", "derive", "import"};

// The keys of a custom derive that `seen` lacks, in their fixed order, each in backticks.
std::vector<std::string> missing_custom_derive_keys(
    const std::unordered_set<std::string_view>& seen) {
  std::vector<std::string> missing;
  for (const std::string_view key : kCustomDeriveKeys) {
    // Keys already seen are skipped. For an object with only `into`, the result is "`derive`" then
    // "`import`".
    if (seen.contains(key)) continue;
    // Built by appends: GCC 12 warns falsely (-Wrestrict) about "`" + std::string(key).
    std::string& quoted = missing.emplace_back(1, '`');
    quoted += key;
    quoted += '`';
  }
  return missing;
}

// The non-blank string value of the first entry called `key`, exactly as written. The caller
// has made sure that such an entry exists.
Result<std::string_view> custom_derive_text(const std::vector<ConfigEntry>& entries,
                                            const ConfigEntry& owner, std::string_view key) {
  const ConfigEntry* entry = first_entry_with_key(entries, key);
  if (entry == nullptr) {
    // Unreachable after the missing-keys check; kept as a clear error rather than a crash.
    return new_schema_error(fill("Custom derive `{}` must be a non-empty string", key), owner.span);
  }
  // White space is trimmed only to test for blankness. The text handed back keeps its surrounding
  // white space.
  if (entry->value.kind != ConfigValue::Kind::String ||
      trim_white_space(entry->value.text).empty()) {
    return new_schema_error(fill("Custom derive `{}` must be a non-empty string", key),
                            entry->span);
  }
  // The view points into the ConfigValue inside `entries`, so it stays valid only while the
  // element it came from lives.
  return std::string_view(entry->value.text);
}

Result<CustomDerive> check_custom_derive(const ConfigValue& element, const ConfigEntry& owner) {
  if (element.kind != ConfigValue::Kind::Object) {
    return new_schema_error("Every `config.custom_derives` item must be an object", owner.span);
  }
  const std::vector<ConfigEntry>& entries = element.object;

  std::unordered_set<std::string_view> seen;
  for (const ConfigEntry& entry : entries) {
    // Duplicates are checked before known keys, so a repeated unknown key is reported as repeated,
    // not as unknown.
    if (!seen.insert(entry.key).second) {
      return new_schema_error(fill("Custom derive key `{}` is declared more than once", entry.key),
                              entry.span);
    }
    if (entry.key != "into" && entry.key != "derive" && entry.key != "import") {
      return new_schema_error(fill("Unknown custom derive key `{}`", entry.key), entry.span);
    }
  }

  // An empty object has no entry spans, so its errors fall back to the span of the whole
  // `custom_derives` entry.
  const Span& item_span = entries.empty() ? owner.span : entries.front().span;
  const std::vector<std::string> missing = missing_custom_derive_keys(seen);
  if (!missing.empty()) {
    // Missing names are joined with ", ". Missing `derive` and `import` gives "missing `derive`,
    // `import`".
    std::string list;
    for (const std::string& key : missing) {
      if (!list.empty()) list += ", ";
      list += key;
    }
    return schema_error_from_message(
        fill("Custom derive requires all three keys: `into`, `derive`, and `import`; missing {}",
             list),
        item_span);
  }

  Result<std::string_view> into = custom_derive_text(entries, owner, "into");
  if (!into) return std::move(into).error();
  // The comparison is exact and untrimmed, so " enum" or "Enum" is rejected.
  if (*into != "enum" && *into != "struct") {
    return new_schema_error("Custom derive `into` must be `enum` or `struct`",
                            first_entry_with_key(entries, "into")->span);
  }
  Result<std::string_view> derive = custom_derive_text(entries, owner, "derive");
  if (!derive) return std::move(derive).error();
  if (!is_valid_derive_path(*derive)) {
    return new_schema_error(
        "Custom derive `derive` must be a valid Rust derive path such as `ZodSchema` or "
        "`crate::ZodSchema`",
        first_entry_with_key(entries, "derive")->span);
  }
  Result<std::string_view> import = custom_derive_text(entries, owner, "import");
  if (!import) return std::move(import).error();
  if (!is_single_use_statement(*import)) {
    return new_schema_error("Custom derive `import` must be a single Rust `use ...` statement",
                            first_entry_with_key(entries, "import")->span);
  }
  // The three views are copied into owned strings before the element they point into can go away.
  return CustomDerive{std::string(*into), std::string(*derive), std::string(*import), item_span};
}

Result<std::vector<CustomDerive>> collect_custom_derives(const ConfigEntry& owner,
                                                         const std::vector<ConfigValue>& elements) {
  std::vector<CustomDerive> derives;
  // The first failing element ends the collection, so later elements are never checked.
  derives.reserve(elements.size());
  for (const ConfigValue& element : elements) {
    Result<CustomDerive> derive = check_custom_derive(element, owner);
    if (!derive) return std::move(derive).error();
    derives.push_back(std::move(derive).value());
  }
  return derives;
}

Result<ConfigImport> check_config_import(const ConfigValue& element, const ConfigEntry& owner,
                                         std::unordered_set<std::string_view>& seen_paths) {
  if (element.kind != ConfigValue::Kind::String) {
    // Every error of this check uses the span of the `imports` entry itself. The array elements
    // carry no span here.
    return new_schema_error("Every `config.imports` item must be a non-empty string path",
                            owner.span);
  }
  if (trim_white_space(element.text).empty()) {
    return new_schema_error("`config.imports` paths cannot be empty", owner.span);
  }
  // Duplicates are compared on the exact text, so "a.k" and " a.k" both pass as different paths.
  if (!seen_paths.insert(element.text).second) {
    return schema_error_from_message(
        fill("Schema path `{}` is listed more than once in `config.imports`", element.text),
        owner.span);
  }
  return ConfigImport{element.text, owner.span};
}

Result<std::vector<ConfigImport>> collect_config_imports(const ConfigEntry& owner,
                                                         const std::vector<ConfigValue>& elements) {
  // Views into `elements`, which outlive the set.
  std::unordered_set<std::string_view> seen_paths;
  std::vector<ConfigImport> imports;
  imports.reserve(elements.size());
  for (const ConfigValue& element : elements) {
    Result<ConfigImport> import = check_config_import(element, owner, seen_paths);
    if (!import) return std::move(import).error();
    imports.push_back(std::move(import).value());
  }
  return imports;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (const std::size_t length = leading_white_space(text)) text.remove_prefix(length);
  while (const std::size_t length = trailing_white_space(text)) text.remove_suffix(length);
  return text;
}

bool is_valid_derive_path(std::string_view text) {
  // For example, " ::crate::ZodSchema " is trimmed, loses its root "::", and is split into "crate"
  // and "ZodSchema", both valid parts.
  std::string_view path = trim_white_space(text);
  if (path.starts_with("::")) path.remove_prefix(2);
  if (path.empty()) return false;
  while (true) {
    const std::size_t separator = path.find("::");
    // When no separator remains, substr takes the rest. A trailing "::" or "a::::b" leaves an
    // empty part, which fails.
    if (!is_path_part(path.substr(0, separator))) return false;
    if (separator == std::string_view::npos) return true;
    path.remove_prefix(separator + 2);
  }
}

bool is_single_use_statement(std::string_view text) {
  // Line breaks are looked for before trimming, so even a trailing newline makes the text invalid.
  if (text.find_first_of("\n\r") != std::string_view::npos) return false;
  std::string_view statement = trim_white_space(text);
  while (statement.ends_with(';')) statement.remove_suffix(1);
  // Trimming a second time removes white space between the statement and its semicolons, as in
  // "use a::b ;".
  statement = trim_white_space(statement);
  // Exactly one ASCII space must follow "use". For "use ;", stripping and trimming leave "use",
  // which fails here, and "use\tx" also fails.
  if (!statement.starts_with("use ")) return false;
  // Whatever follows "use " only has to be non-blank; its content is not checked further.
  return !trim_white_space(statement.substr(4)).empty();
}

Result<ConfigBlock> read_config_block(const WalkContext& context, const Pair& pair) {
  ConfigBlock block;
  // The block's span is set before any child is read, so it is in place even if a later child
  // fails.
  set_span(block.span, context, pair);

  Pairs inner = pair.inner();
  while (!inner.empty()) {
    const Pair item = inner.next();
    // Children are handled in text order, so `entries` and `workspaces` each keep the order of the
    // source.
    if (item.rule() == GrammarRule::config_entry) {
      Result<ConfigEntry> entry = parse_config_entry(context, item);
      if (!entry) return std::move(entry).error();
      block.entries.push_back(std::move(entry).value());
    } else if (item.rule() == GrammarRule::workspace_block) {
      // Groups of every workspace block of this config block go into one list.
      Pairs groups = item.inner();
      // Only workspace_entry children become groups; other pairs inside the workspace block are
      // skipped.
      while (!groups.empty()) {
        const Pair group = groups.next();
        if (group.rule() != GrammarRule::workspace_entry) continue;
        Result<WorkspaceEntry> workspace = parse_workspace_entry(context, group);
        if (!workspace) return std::move(workspace).error();
        block.workspaces.push_back(std::move(workspace).value());
      }
    } else {
      // Any child that is neither an entry nor a workspace block makes the whole block fail at
      // that child.
      return error_at_pair(context, item, "unexpected config item");
    }
  }

  // Only the first entry of each key is read; later ones stay in `entries` for the checker.
  if (const ConfigEntry* owner = first_entry_with_key(block.entries, "custom_derives")) {
    // The type check comes before any element is read, so a non-array value gets one error at the
    // entry.
    if (owner->value.kind != ConfigValue::Kind::Array) {
      return new_schema_error("`config.custom_derives` must be an array of objects", owner->span);
    }
    // The derives are built from the stored entry's array, whose strings outlive the views used
    // during checking.
    Result<std::vector<CustomDerive>> derives = collect_custom_derives(*owner, owner->value.array);
    if (!derives) return std::move(derives).error();
    block.custom_derives = std::move(derives).value();
  }
  // Handled after `custom_derives`, so when both are invalid the `custom_derives` error is the one
  // returned.
  if (const ConfigEntry* owner = first_entry_with_key(block.entries, "imports")) {
    if (owner->value.kind != ConfigValue::Kind::Array) {
      return new_schema_error("`config.imports` must be an array of non-empty file paths",
                              owner->span);
    }
    // The same first-entry rule applies. Each string in the array is checked for blankness and
    // exact duplicates, in order.
    Result<std::vector<ConfigImport>> imports = collect_config_imports(*owner, owner->value.array);
    if (!imports) return std::move(imports).error();
    block.imports = std::move(imports).value();
  }
  return block;
}

}  // namespace korvel::parser
