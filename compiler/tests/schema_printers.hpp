// How a failing test prints the compiler's values: an error in its text form, a span as
// file:line:column, and a schema item by item, with each model's fields and attributes.
//
// GoogleTest finds these by argument-dependent lookup. Without one it prints a value's raw bytes,
// and a printer that only some test files see gives the combined test program two definitions of
// the same printer instance. So every test file that compares or prints these types includes
// this header.
#pragma once

#include <ostream>
#include <variant>

#include "korvel/parser.hpp"
#include "korvel/schema_error.hpp"
#include "korvel/span.hpp"
#include "korvel/syntax_tree.hpp"
#include "tree_text.hpp"

namespace korvel {

inline void PrintTo(const Span& span, std::ostream* out) {
  *out << span.file << ':' << span.line << ':' << span.column;
}

inline void PrintTo(const SchemaError& error, std::ostream* out) {
  *out << format_schema_error(error);
}

inline void PrintTo(const ItemExtent& extent, std::ostream* out) {
  *out << "bytes " << extent.start << '-' << extent.end;
}

inline void PrintTo(const Schema& schema, std::ostream* out) {
  const auto attributes = [&](const TreeList<Attribute>& list, const char* at) {
    for (const Attribute& attribute : list) {
      *out << ' ' << at << attribute.name << '(';
      for (std::size_t i = 0; i < attribute.arguments.size(); ++i) {
        *out << (i > 0 ? ", " : "") << testing::describe(attribute.arguments[i]);
      }
      *out << ")@" << attribute.span.line << ':' << attribute.span.column;
    }
  };
  *out << schema.items.size() << " items:";
  for (const SchemaItem& item : schema.items) {
    *out << "\n  ";
    if (const ImportStatement* import = import_of(item)) {
      *out << "import {";
      for (const std::string& name : import->names) *out << ' ' << name;
      *out << " } from \"" << import->path << "\"";
    } else if (const ConfigBlock* config = config_of(item)) {
      *out << "config with " << config->entries.size() << " entries, " << config->workspaces.size()
           << " workspaces";
    } else if (const auto* enum_block = std::get_if<EnumBlock>(&item)) {
      *out << "enum " << enum_block->name << " {";
      for (const TreeText& value : enum_block->values) *out << ' ' << value;
      *out << " }";
    } else if (const auto* model = std::get_if<ModelBlock>(&item)) {
      *out << "model " << model->name;
      attributes(model->attributes, "@@");
      for (const ModelField& field : model->fields) {
        *out << "\n    " << field.name << ' ' << field.field_type << (field.list ? "[]" : "")
             << (field.optional ? "?" : "") << " @" << field.span.line << ':' << field.span.column;
        attributes(field.attributes, "@");
      }
    }
    std::visit(
        [&](const auto& node) {
          const Span& span = unboxed(node).span;
          *out << " at " << span.file << ':' << span.line << ':' << span.column;
        },
        item);
  }
}

}  // namespace korvel
