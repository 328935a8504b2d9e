// Shared pieces of the diagnostic pass: message templates, the by-name lookup tables over the
// document index and over the syntax tree, and the checks' entry points that take those tables.
// The tables are built once per pass and answer each lookup with the same record as the first
// match of a walk over the lists, without walking them again for every tree node.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "korvel/document_diagnostics.hpp"
#include "korvel/document_index.hpp"
#include "korvel/lsp_types.hpp"
#include "korvel/syntax_tree.hpp"

namespace korvel::diagnostics {

// Fills each "{}" of the template with the next argument, as plain text.
std::string fill(std::string_view message_template, std::initializer_list<std::string_view> args);

// Appends an Error diagnostic whose message is filled from its template.
void report(std::vector<Diagnostic>& diagnostics, const Range& range, std::string_view code,
            std::string_view message_template, std::initializer_list<std::string_view> args = {});

// First-by-name lookups over a document index; local declarations before imported ones.
class IndexLookup {
 public:
  explicit IndexLookup(const DocumentIndex& index);
  IndexLookup(const IndexLookup&) = delete;
  IndexLookup& operator=(const IndexLookup&) = delete;

  const IndexDeclaration* model(std::string_view name) const;
  const IndexDeclaration* enumeration(std::string_view name) const;
  // The first field with the name of an enum or model of this index.
  const IndexField* field(const IndexDeclaration& declaration, std::string_view name) const;
  // The field's first attribute named `relation`, or `default`.
  const IndexAttribute* relation(const IndexField& field) const;
  const IndexAttribute* default_attribute(const IndexField& field) const;
  // The first argument with the name of a `relation` attribute of this index.
  const IndexArgument* argument(const IndexAttribute& relation, std::string_view name) const;
  // The first value with the text of an argument of a `relation` attribute of this index.
  const IndexEntry* value(const IndexArgument& argument, std::string_view text) const;

  // The first local declaration of kind `Config`, or null.
  const IndexDeclaration* config() const { return config_; }

 private:
  struct FieldRecord {
    const IndexAttribute* relation = nullptr;
    const IndexAttribute* default_attribute = nullptr;
  };
  void add(const IndexDeclaration& declaration);

  std::unordered_map<std::string_view, const IndexDeclaration*> models_;
  std::unordered_map<std::string_view, const IndexDeclaration*> enums_;
  std::unordered_map<const IndexDeclaration*,
                     std::unordered_map<std::string_view, const IndexField*>>
      fields_;
  std::unordered_map<const IndexField*, FieldRecord> field_records_;
  std::unordered_map<const IndexAttribute*,
                     std::unordered_map<std::string_view, const IndexArgument*>>
      arguments_;
  std::unordered_map<const IndexArgument*, std::unordered_map<std::string_view, const IndexEntry*>>
      values_;
  const IndexDeclaration* config_ = nullptr;
};

// The ranges of the keys of the first indexed config block: the first entry of each text.
class ConfigKeyRanges {
 public:
  explicit ConfigKeyRanges(const IndexDeclaration* config);

  Range key(std::string_view key) const;
  // The space between the block's braces; the empty range without a block.
  Range scope() const;

 private:
  const IndexDeclaration* config_;
  std::unordered_map<std::string_view, Range> keys_;
};

// First-by-name lookups over the models of a syntax tree.
class ModelTable {
 public:
  explicit ModelTable(const Schema& schema);
  ModelTable(const ModelTable&) = delete;
  ModelTable& operator=(const ModelTable&) = delete;

  // The first model item with the name, or null.
  const ModelBlock* model(std::string_view name) const;
  bool is_model_name(std::string_view name) const { return model(name) != nullptr; }
  // The first field with the name of a model of this schema, or null.
  const ModelField* field(const ModelBlock& model, std::string_view name) const;
  // The schema's models in item order.
  const std::vector<const ModelBlock*>& models() const { return models_; }

 private:
  std::vector<const ModelBlock*> models_;
  std::unordered_map<std::string_view, const ModelBlock*> by_name_;
  std::unordered_map<const ModelBlock*, std::unordered_map<std::string_view, const ModelField*>>
      fields_;
};

// The first attribute with the name, or null.
const Attribute* find_tree_attribute(const std::vector<Attribute>& attributes,
                                     std::string_view name);

// The relation name of a field's first `relation` attribute: its `name:` argument when that is
// a string or bare word, else its first positional string or bare word.
std::optional<std::string_view> relation_name(const Attribute& relation);

// Whether the value is an array of one or more bare words; their texts in order.
std::optional<std::vector<std::string>> identifier_list(const AttributeValue& value);

// Unicode White_Space trimming of a UTF-8 text.
std::string_view trim_white_space(std::string_view text);

void check_declarations(const Schema& schema, const IndexLookup& index, const ModelTable& models,
                        std::vector<Diagnostic>& diagnostics);
void check_relation_pairs(const Schema& schema, const IndexLookup& index, const ModelTable& models,
                          std::vector<Diagnostic>& diagnostics);
void check_config_scope(std::span<const ConfigEntry* const> entries, std::string_view label,
                        const ConfigKeyRanges& ranges, const SnowflakeUsage& snowflake,
                        std::vector<Diagnostic>& diagnostics);

}  // namespace korvel::diagnostics
