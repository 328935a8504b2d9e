// The frame of the diagnostic pass: the parse-failure path, the checks that only a main schema
// gets, the order of the check groups and the single-file compile.
#include "diagnostics/document_diagnostics.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "diagnostics/diagnostic_support.hpp"
#include "korvel/checker.hpp"
#include "korvel/parser.hpp"

namespace korvel {

using diagnostics::report;

Diagnostic error_diagnostic(const Range& range, std::string_view code, std::string_view message) {
  return coded_diagnostic(range, DiagnosticSeverity::Error, code, std::string(message));
}

Diagnostic coded_diagnostic(const Range& range, DiagnosticSeverity severity, std::string_view code,
                            std::string message) {
  return Diagnostic{range, severity, std::string(code), "korvel", std::move(message)};
}

Range locate_schema_error(std::span<const IndexDeclaration> declarations,
                          std::string_view message) {
  // Every text that stands between two neighbouring backticks of the message. Index names are
  // identifiers, which hold no backtick, so "`Model.field`" occurs in the message exactly when
  // "Model.field" is one of these texts.
  std::unordered_set<std::string_view> quoted;
  std::size_t open = message.find('`');
  while (open != std::string_view::npos) {
    const std::size_t close = message.find('`', open + 1);
    if (close == std::string_view::npos) break;
    quoted.insert(message.substr(open + 1, close - open - 1));
    open = close;
  }
  std::string text;
  for (const IndexDeclaration& declaration : declarations) {
    if (declaration.kind != DeclarationKind::Model || !declaration.name) continue;
    for (const IndexField& field : declaration.fields) {
      text.assign(*declaration.name).append(".").append(field.name);
      const bool plain = text.find('`') == std::string::npos;
      if (plain ? quoted.contains(text)
                : message.find("`" + text + "`") != std::string_view::npos) {
        return field.range;
      }
    }
  }
  return Range{};
}

std::optional<std::vector<Diagnostic>> move_diagnostics(std::vector<Diagnostic> diagnostics,
                                                        const SpaceChange& change) {
  // A position up to the start of the space stays; one from its end on moves with the text after
  // it: by the lines the change added or removed, and on the space's last line by the characters.
  const auto moved = [&change](Position& position) {
    if (position <= change.start) return true;
    if (position < change.end) return false;
    if (position.line == change.end.line) {
      position.character = position.character - change.end.character + change.new_end.character;
    }
    position.line = position.line - change.end.line + change.new_end.line;
    return true;
  };
  for (Diagnostic& diagnostic : diagnostics) {
    if (!diagnostic.related_information.empty() || !moved(diagnostic.range.start) ||
        !moved(diagnostic.range.end)) {
      return std::nullopt;
    }
  }
  return diagnostics;
}

bool has_diagnostic_message(std::span<const Diagnostic> diagnostics, std::string_view message) {
  return std::any_of(diagnostics.begin(), diagnostics.end(),
                     [&](const Diagnostic& diagnostic) { return diagnostic.message == message; });
}

bool find_snowflake_default(std::span<const Attribute> attributes) {
  return std::any_of(attributes.begin(), attributes.end(), [](const Attribute& attribute) {
    return attribute.name == "default" &&
           std::any_of(attribute.arguments.begin(), attribute.arguments.end(),
                       [](const AttributeArgument& argument) {
                         return argument.value.kind == AttributeValue::Kind::Call &&
                                argument.value.text == "snowflake";
                       });
  });
}

std::vector<const ConfigEntry*> scoped_config_entries(std::span<const ConfigEntry> entries) {
  std::vector<const ConfigEntry*> scoped;
  for (const ConfigEntry& entry : entries) {
    if (entry.key != "imports" && entry.key != "custom_derives") scoped.push_back(&entry);
  }
  return scoped;
}

void check_declarations(const Schema& schema, const DocumentIndex& index,
                        std::vector<Diagnostic>& diagnostics) {
  const diagnostics::IndexLookup lookup(index);
  checker::SchemaItems facts(schema.items, checker::SchemaItems::NamesFirst{});
  diagnostics::DeclarationChecks checks(facts, lookup);
  const diagnostics::ModelTable models(facts, lookup, {&checks});
  checks.append_to(diagnostics);
}

void check_relation_pairs(const Schema& schema, const DocumentIndex& index,
                          std::vector<Diagnostic>& diagnostics) {
  const diagnostics::IndexLookup lookup(index);
  diagnostics::RelationPairChecks pairs(lookup);
  checker::SchemaItems facts(schema.items, checker::SchemaItems::NamesFirst{});
  const diagnostics::ModelTable models(facts, lookup, {&pairs});
  pairs.append_to(diagnostics);
}

void check_config_scope(std::span<const ConfigEntry> entries, std::string_view label,
                        const IndexDeclaration* config, const SnowflakeUsage& snowflake,
                        std::vector<Diagnostic>& diagnostics) {
  std::vector<const ConfigEntry*> pointers;
  pointers.reserve(entries.size());
  for (const ConfigEntry& entry : entries) pointers.push_back(&entry);
  diagnostics::check_config_scope(pointers, label, diagnostics::ConfigKeyRanges(config), snowflake,
                                  diagnostics);
}

namespace {

constexpr std::string_view kAmbiguousRelation =
    "Multiple relations from `{}` to `{}` require a unique `name` argument.";

// Relation fields of one model that share a target type, each field's relation without a name.
void report_ambiguous_relations(const DocumentIndex& index, std::vector<Diagnostic>& diagnostics) {
  // The relation fields of one model, each with its first `relation` attribute; one buffer for
  // all models, and groups found by comparing types pair by pair, since a model has few
  // relation fields; a model of many gets a table.
  struct RelationField {
    std::string_view type;
    const IndexAttribute* relation;
    std::size_t group;  // the position of the first field of the same type
  };
  std::vector<RelationField> fields;
  diagnostics::NameTable<std::size_t> first_of_type;
  for (const IndexDeclaration& declaration : index.declarations) {
    if (declaration.kind != DeclarationKind::Model || !declaration.name) continue;
    fields.clear();
    for (const IndexField& field : declaration.fields) {
      for (const IndexAttribute& attribute : field.attributes) {
        if (diagnostics::is_word(attribute.name, "relation")) {
          fields.push_back(RelationField{field.type_name, &attribute, 0});
          break;
        }
      }
    }
    if (fields.size() < 2) continue;
    bool shared = false;
    if (fields.size() <= 16) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        fields[i].group = i;
        for (std::size_t j = 0; j < i; ++j) {
          if (fields[j].type == fields[i].type) {
            fields[i].group = j;
            shared = true;
            break;
          }
        }
      }
    } else {
      first_of_type = {};
      first_of_type.reserve(fields.size());
      for (std::size_t i = 0; i < fields.size(); ++i) {
        auto [first, added] = first_of_type.try_emplace(fields[i].type);
        if (added) *first = i;
        fields[i].group = *first;
        shared = shared || !added;
      }
    }
    if (!shared) continue;
    // Groups in the order of their first field, each group's fields in order: each field
    // links to the next one of its group.
    std::vector<std::size_t> next(fields.size(), fields.size());
    std::vector<std::size_t> last(fields.size(), 0);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const std::size_t g = fields[i].group;
      if (g != i) next[last[g]] = i;
      last[g] = i;
    }
    for (std::size_t g = 0; g < fields.size(); ++g) {
      if (fields[g].group != g || next[g] == fields.size()) continue;
      for (std::size_t i = g; i < fields.size(); i = next[i]) {
        const IndexAttribute* relation = fields[i].relation;
        const bool named =
            std::any_of(relation->arguments.begin(), relation->arguments.end(),
                        [](const IndexArgument& argument) { return argument.name == "name"; });
        if (!named) {
          report(diagnostics, relation->name_range, "korvel.ambiguousRelation", kAmbiguousRelation,
                 {*declaration.name, fields[g].type});
        }
      }
    }
  }
}

// Decodes the code point at `i` of a UTF-8 text; a byte that starts no valid sequence counts as
// one character of its own.
std::size_t utf8_length_at(std::string_view text, std::size_t i, std::uint32_t& units) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const std::size_t count = lead < 0x80           ? 1
                            : (lead >> 5) == 0x6  ? 2
                            : (lead >> 4) == 0xE  ? 3
                            : (lead >> 3) == 0x1E ? 4
                                                  : 1;
  if (i + count > text.size()) {
    units = 1;
    return 1;
  }
  for (std::size_t k = 1; k < count; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
      units = 1;
      return 1;
    }
  }
  units = count == 4 ? 2 : 1;
  return count;
}

std::uint32_t clamp_u32(std::uint64_t value) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// One UTF-16 unit at a compiler position (1-based line and column in characters).
Range syntax_error_range(std::string_view text, std::uint64_t line, std::uint64_t column) {
  const std::uint64_t target = line == 0 ? 0 : line - 1;
  // Find the start of line `target`; a final line feed does not start a further line.
  std::size_t start = 0;
  bool exists = true;
  for (std::uint64_t l = 0; l < target; ++l) {
    const std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos || feed + 1 >= text.size()) {
      exists = false;
      break;
    }
    start = feed + 1;
  }
  if (text.empty()) exists = false;
  std::uint64_t units = 0;
  if (exists) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start && text[end - 1] == '\r' && end < text.size()) --end;
    const std::uint64_t characters = column == 0 ? 0 : column - 1;
    std::size_t i = start;
    for (std::uint64_t c = 0; c < characters && i < end; ++c) {
      std::uint32_t width = 0;
      i += utf8_length_at(text, i, width);
      units += width;
    }
  }
  const Position from{clamp_u32(target), clamp_u32(units)};
  return Range{from, Position{from.line, clamp_u32(units + 1)}};
}

SnowflakeUsage find_snowflake_usage(const diagnostics::ModelTable& models,
                                    const diagnostics::IndexLookup& lookup) {
  const IndexField* indexed = models.first_snowflake_default();
  if (indexed == nullptr) return {};
  const IndexAttribute* use = lookup.default_attribute(*indexed);
  return SnowflakeUsage{true, use != nullptr ? use->range : indexed->range};
}

void check_config_block(const Schema& schema, const diagnostics::IndexLookup& lookup,
                        const SnowflakeUsage& snowflake, std::vector<Diagnostic>& diagnostics) {
  const ConfigBlock* block = first_config_block(schema);
  if (block == nullptr) {
    report(diagnostics, Range{}, "korvel.missingConfig",
           "A `config` block is required to connect Korvel to a database.");
    if (snowflake.found) {
      report(diagnostics, snowflake.range, "korvel.missingSnowflakeNodeId",
             "snowflake() requires config.snowflake_node_id = env(\"...\")");
    }
    return;
  }
  const diagnostics::ConfigKeyRanges ranges(lookup.config());
  if (!block->workspaces.empty()) {
    for (const ConfigEntry* entry : scoped_config_entries(block->entries)) {
      report(diagnostics, ranges.key(entry->key), "korvel.ambiguousConfig",
             "Top-level config key `{}` cannot be combined with `workspace`; move it into each "
             "workspace.",
             {entry->key});
    }
    for (const WorkspaceEntry& workspace : block->workspaces) {
      std::vector<const ConfigEntry*> entries;
      entries.reserve(workspace.entries.size());
      for (const ConfigEntry& entry : workspace.entries) entries.push_back(&entry);
      diagnostics::check_config_scope(entries,
                                      diagnostics::fill("workspace `{}`", {workspace.name}), ranges,
                                      snowflake, diagnostics);
    }
    return;
  }
  std::vector<const ConfigEntry*> entries;
  entries.reserve(block->entries.size());
  for (const ConfigEntry& entry : block->entries) entries.push_back(&entry);
  diagnostics::check_config_scope(entries, "config", ranges, snowflake, diagnostics);
}

}  // namespace

std::vector<Diagnostic> compute_document_diagnostics(std::string_view text,
                                                     const DocumentIndex& index, bool is_main) {
  return compute_document_diagnostics(text, index, parse_schema_text(text), is_main);
}

std::vector<Diagnostic> compute_document_diagnostics(std::string_view text,
                                                     const DocumentIndex& index,
                                                     const Result<Schema>& parsed, bool is_main) {
  std::vector<Diagnostic> diagnostics;
  if (!parsed) {
    report_ambiguous_relations(index, diagnostics);
    const SchemaError& error = parsed.error();
    diagnostics.push_back(error_diagnostic(syntax_error_range(text, error.line, error.column),
                                           "korvel.syntax", error.message));
    return diagnostics;
  }
  const Schema& schema = parsed.value();
  const diagnostics::IndexLookup lookup(index);
  // One table of the schema's type names serves the checks and the compile: the facts enter
  // the names first, and the model table reads the fields.
  checker::SchemaItems facts(schema.items, checker::SchemaItems::NamesFirst{});
  // The declaration and relation pair checks run model by model while the table links the
  // fields; their diagnostics are kept until their turn comes.
  diagnostics::DeclarationChecks declarations(facts, lookup);
  diagnostics::RelationPairChecks pairs(lookup);
  // Only a main schema without imports gets the single-file compile, whose rules then run on
  // each model while the table links its fields.
  const bool compile = is_main && !declarations.has_imports();
  const diagnostics::ModelTable models(facts, lookup, {&declarations, &pairs}, compile);

  // Where the index's enums and models are the tree's, one by one, and the tree declares each
  // type name once, no declaration of the index repeats a name: its names need no table.
  const bool distinct_names =
      declarations.index_in_step() && models.index_in_step() && !facts.type_name_failure();
  if (!distinct_names) {
    for (const IndexDeclaration* declaration : lookup.repeated_names()) {
      report(diagnostics, declaration->name_range, "korvel.duplicateType",
             "Type `{}` is declared more than once.", {*declaration->name});
    }
  }

  if (is_main) {
    const auto& configs = lookup.configs();
    for (std::size_t i = 1; i < configs.size(); ++i) {
      report(diagnostics, configs[i]->range, "korvel.duplicateConfig",
             "Only one `config` block is allowed.");
    }
    check_config_block(schema, lookup, find_snowflake_usage(models, lookup), diagnostics);
  }
  declarations.append_to(diagnostics);
  pairs.append_to(diagnostics);

  if (compile) {
    // The tree above is the one the single-file compile would parse again.
    // The facts of the tree's items that the model table read serve the compile too, which
    // found its status while reading them.
    const Status compiled = compile_parsed_schema(models.facts());
    if (!compiled && !has_diagnostic_message(diagnostics, compiled.error().message)) {
      diagnostics.push_back(
          error_diagnostic(locate_schema_error(index.declarations, compiled.error().message),
                           "korvel.schema", compiled.error().message));
    }
  }
  return diagnostics;
}

}  // namespace korvel
