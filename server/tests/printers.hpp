// How a failing test prints the server's values: positions and ranges as lines and characters,
// diagnostics one to a line, the other protocol structures as the JSON the server writes, and the
// analysis records by what they hold.
//
// GoogleTest finds these by argument-dependent lookup. Without one it prints a value's raw bytes,
// and a printer that only some test files see gives the combined test program two definitions of
// the same printer instance, of which one is kept for all. So every test file that compares or
// prints these types includes this header.
#pragma once

#include <ostream>
#include <string>
#include <type_traits>
#include <variant>

#include "analysis/document_index.hpp"
#include "analysis/index_queries.hpp"
#include "analysis/schema_document.hpp"
#include "analysis/workspace.hpp"
#include "index_fixture.hpp"
#include "lsp/json.hpp"
#include "protocol/lsp_types.hpp"
#include "server/project_lookup.hpp"
#include "server/schema_server.hpp"

namespace korvel {

inline void PrintTo(const Position& position, std::ostream* out) {
  *out << testing::format_position(position);
}

inline void PrintTo(const Range& range, std::ostream* out) {
  *out << testing::format_range(range);
}

// A diagnostic on a line of its own, so that a list of them reads as one.
inline void PrintTo(const Diagnostic& d, std::ostream* out) {
  *out << "\n  " << d.code << " @" << testing::format_range(d.range)
       << (d.severity == DiagnosticSeverity::Warning ? " [warning] " : " ") << d.message
       << (d.source == "korvel" ? "" : " (source " + d.source + ")");
  for (const DiagnosticRelatedInformation& related : d.related_information) {
    *out << "\n    see " << related.location.uri << " @"
         << testing::format_range(related.location.range) << ": " << related.message;
  }
}

// An enumeration of ours (a kind, a severity, an outcome) as its number.
template <class E>
requires std::is_enum_v<E>
void PrintTo(const E& value, std::ostream* out) {
  *out << static_cast<long long>(value);
}

// Every other protocol structure as the JSON that the server writes of it.
template <class T>
requires requires(OrderedJson& json, const T& value) {
  to_json(json, value);
}
void PrintTo(const T& value, std::ostream* out) {
  OrderedJson json;
  to_json(json, value);
  *out << json.dump();
}

inline void PrintTo(const ImportPathCandidate& candidate, std::ostream* out) {
  *out << (candidate.is_directory ? "dir " : "file ") << candidate.label;
}

inline void PrintTo(const ImportReference& reference, std::ostream* out) {
  *out << "{";
  for (const std::string& name : reference.names) *out << name << ",";
  *out << "} " << reference.path;
}

inline void PrintTo(const LineIndex& lines, std::ostream* out) {
  *out << "lines starting at";
  for (std::uint32_t start : lines.line_starts) *out << ' ' << start;
  *out << "; first non-ASCII bytes at";
  for (std::uint32_t at : lines.first_non_ascii) *out << ' ' << at;
}

inline void PrintTo(const IndexToken& token, std::ostream* out) {
  *out << "token of kind " << static_cast<int>(token.kind()) << " at bytes " << token.offset << '+'
       << token.size();
}

inline void PrintTo(const TextAt& text, std::ostream* out) {
  *out << '"' << text.text << "\" @" << testing::format_range(text.range);
}

inline void PrintTo(const IndexField& field, std::ostream* out) {
  *out << field.name << '@' << testing::format_range(field.name_range) << ' ' << field.type_name
       << (field.list ? "[]" : "") << (field.optional ? "?" : "") << '@'
       << testing::format_range(field.type_range) << " range=" << testing::format_range(field.range)
       << ", " << field.attributes.size() << " attributes";
}

// A declaration by its kind, name, ranges and the sizes of its lists.
inline void PrintTo(const IndexDeclaration& d, std::ostream* out) {
  *out << (d.kind == DeclarationKind::Config ? "config"
           : d.kind == DeclarationKind::Enum ? "enum"
                                             : "model")
       << ' ' << (d.name ? std::string(*d.name) + "@" + testing::format_range(d.name_range) : "-")
       << " range=" << testing::format_range(d.range) << ", " << d.fields.size() << " fields, "
       << d.block_attributes.size() << " block attributes, " << d.enum_values.size() << " values, "
       << d.config_entries.size() << " entries";
}

// An index by its declarations and the number of its tokens.
inline void PrintTo(const DocumentIndex& index, std::ostream* out) {
  *out << index.tokens.size() << " tokens to " << testing::format_position(index.end())
       << "; declarations:";
  for (const IndexDeclaration& d : index.declarations) PrintTo(d, &(*out << "\n  "));
  if (!index.imported_declarations.empty()) *out << "\n imported:";
  for (const IndexDeclaration& d : index.imported_declarations) PrintTo(d, &(*out << "\n  "));
}

inline void PrintTo(const IndexRecords& records, std::ostream* out) {
  *out << "records of " << records.fields.size() << " field lists, " << records.attributes.size()
       << " attribute lists, " << records.arguments.size() << " argument lists, "
       << records.entries.size() << " entry lists";
}

inline void PrintTo(const IndexSymbol& symbol, std::ostream* out) {
  if (const auto* type = std::get_if<IndexSymbol::Type>(&symbol.kind)) {
    *out << "type " << type->name;
  } else if (const auto* field = std::get_if<IndexSymbol::Field>(&symbol.kind)) {
    *out << "field " << field->model << '.' << field->field;
  } else if (const auto* value = std::get_if<IndexSymbol::EnumValue>(&symbol.kind)) {
    *out << "enum value " << value->enum_name << '.' << value->value;
  }
}

inline void PrintTo(const SchemaDocument& document, std::ostream* out) {
  *out << "document of " << document.text.size() << " bytes, imports";
  for (const ImportReference& reference : document.imports) PrintTo(reference, &(*out << ' '));
  *out << ":\n" << document.text;
}

inline void PrintTo(const OpenDocument& open, std::ostream* out) {
  *out << "version " << open.version << ", ";
  if (open.document) {
    PrintTo(*open.document, out);
  } else {
    *out << "no document";
  }
}

inline void PrintTo(const ResolvedImport& import, std::ostream* out) {
  *out << "{";
  for (const std::string& name : import.names) *out << name << ",";
  *out << "} " << import.path << " -> " << import.resolved;
}

inline void PrintTo(const DefinitionLocation& location, std::ostream* out) {
  *out << location.file << " @" << testing::format_range(location.range);
}

inline void PrintTo(const DocumentProject& project, std::ostream* out) {
  *out << "project of " << project.path << ":";
  for (const auto& [path, imports] : project.project.imports) {
    *out << "\n  " << path << " imports";
    for (const ResolvedImport& import : imports) PrintTo(import, &(*out << ' '));
  }
}

}  // namespace korvel
