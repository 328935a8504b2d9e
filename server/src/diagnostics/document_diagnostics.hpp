// The server's diagnostic pass over one schema document: syntax errors, the coded checks of
// declarations, relation pairs and config settings (codes "korvel." plus the check's name), and
// for a main schema without imports the single-file compile. The syntax tree decides what is
// checked; every range comes from the document's own index, never from the tree's spans.
//
// Pure functions of their inputs: no state, no input or output; safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/document_index.hpp"
#include "korvel/schema_error.hpp"
#include "korvel/syntax_tree.hpp"
#include "protocol/lsp_types.hpp"

namespace korvel {

// Where a main schema first uses the `snowflake()` default function.
struct SnowflakeUsage {
  bool found = false;
  Range range;  // meaningful only when `found`

  bool operator==(const SnowflakeUsage&) const = default;
};

// Every diagnostic of one document, in the order in which the checks run. `text` and `index`
// must be the same document; `is_main` turns on the checks of a project's main schema.
std::vector<Diagnostic> compute_document_diagnostics(std::string_view text,
                                                     const DocumentIndex& index, bool is_main);

// The same for a text already parsed: `parsed` is what parse_schema_text gives for `text`, so the
// server parses a changed text once, beside building its index.
std::vector<Diagnostic> compute_document_diagnostics(std::string_view text,
                                                     const DocumentIndex& index,
                                                     const Result<Schema>& parsed, bool is_main);

// The diagnostics of a text that another became by a change of white space and comments alone
// (see find_space_change), from those of the text before: their ranges move with the tokens they
// start and end at. None when a range starts or ends inside the changed space, or a diagnostic has
// related information.
std::optional<std::vector<Diagnostic>> move_diagnostics(std::vector<Diagnostic> diagnostics,
                                                        const SpaceChange& change);

// A diagnostic with severity Error and source "korvel".
Diagnostic error_diagnostic(const Range& range, std::string_view code, std::string_view message);

// A diagnostic with source "korvel" and a message already filled from its template.
Diagnostic coded_diagnostic(const Range& range, DiagnosticSeverity severity, std::string_view code,
                            std::string message);

// The range of the first field of a named model whose "`Model.field`" text occurs in the
// message; the empty range when none does.
Range locate_schema_error(std::span<const IndexDeclaration> declarations, std::string_view message);

bool has_diagnostic_message(std::span<const Diagnostic> diagnostics, std::string_view message);

// True when an attribute named `default` has an argument whose value calls `snowflake`.
bool find_snowflake_default(std::span<const Attribute> attributes);

// The entries of a config block that are settings of a scope: all but `imports` and
// `custom_derives`, in order.
std::vector<const ConfigEntry*> scoped_config_entries(std::span<const ConfigEntry> entries);

// Enums and models one by one: enum values, primary keys, fields, types and the first
// `@relation` of every relation field. Appends to `diagnostics`.
void check_declarations(const Schema& schema, const DocumentIndex& index,
                        std::vector<Diagnostic>& diagnostics);

// Relation fields as pairs with the opposite field that points back: each pair's kind, owner
// and keys are checked once. Appends to `diagnostics`.
void check_relation_pairs(const Schema& schema, const DocumentIndex& index,
                          std::vector<Diagnostic>& diagnostics);

// One scope of database settings: the whole config block (label "config") or one workspace
// (label "workspace `name`"). `config` is the document's first indexed config block, or null.
void check_config_scope(std::span<const ConfigEntry> entries, std::string_view label,
                        const IndexDeclaration* config, const SnowflakeUsage& snowflake,
                        std::vector<Diagnostic>& diagnostics);

}  // namespace korvel
