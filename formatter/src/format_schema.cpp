// The formatter's entry points, the joining of printed items, imports and enums.
#include <type_traits>
#include <utility>

#include "korvel/checker.hpp"
#include "korvel/formatter.hpp"
#include "korvel/parser.hpp"
#include "render.hpp"

namespace korvel {
namespace {

// True if any item is an import statement, or if the config block's imports, as config_imports
// returns them, are not empty.
bool has_imports(const Schema& schema) {
  for (const SchemaItem& item : schema.items) {
    if (import_of(item) != nullptr) return true;
  }
  return !config_imports(schema).empty();
}

Result<std::string> format_parsed(std::string_view text, const Schema& schema,
                                  const FormatOptions& options) {
  // The layout is read from the source text, since the tree keeps no blank lines. Comments are put
  // back afterwards from the same text unless remove_comments is set.
  const format::ModelLayout layout = format::build_model_layout(text, schema);
  std::string rendered = format::render_schema_items(schema.items, layout, options, text.size());
  if (options.remove_comments) return rendered;
  return format::reattach_comments(text, std::move(rendered));
}

}  // namespace

Result<std::string> format_schema(std::string_view text, const FormatOptions& options) {
  Result<Schema> schema = parse_schema_text(text);
  if (!schema) return std::move(schema).error();
  return format_parsed(text, *schema, options);
}

Result<std::string> format_main_schema(std::string_view text, const FormatOptions& options) {
  Result<Schema> schema = parse_schema_text(text);
  if (!schema) return std::move(schema).error();
  // Only a schema with no imports of either kind is compiled here; one with imports is formatted
  // without this check. A failed compile returns its error before any formatting.
  if (!has_imports(*schema)) {
    // The single-file compile of this very tree: the text is not parsed a second time.
    Status compiled = compile_parsed_schema(*schema);
    if (!compiled) return std::move(compiled).error();
  }
  return format_parsed(text, *schema, options);
}

namespace format {

std::string render_schema_items(const std::vector<SchemaItem>& items, const ModelLayout& layout,
                                const FormatOptions& options, std::size_t size_hint) {
  std::string out;
  // Room for the source size plus an eighth: an 800-byte text reserves 901 bytes.
  out.reserve(size_hint + size_hint / 8 + 1);
  // Counts only the items that reach the model branch, matching layout.models, which holds one
  // entry per ModelBlock in item order.
  std::size_t model_index = 0;
  bool previous_is_import = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const bool is_import = import_of(items[i]) != nullptr;
    // Imports follow each other line by line; every other item stands after a blank line.
    if (i > 0) out += previous_is_import && is_import ? "\n" : "\n\n";
    previous_is_import = is_import;
    std::visit(
        [&](const auto& item) {
          const auto& node = unboxed(item);
          using Node = std::decay_t<decltype(node)>;
          if constexpr (std::is_same_v<Node, ImportStatement>) {
            append_import(out, node, options);
          } else if constexpr (std::is_same_v<Node, ConfigBlock>) {
            append_config(out, node, options);
          } else if constexpr (std::is_same_v<Node, EnumBlock>) {
            append_enum(out, node, options);
          } else {
            const std::vector<bool>* flags = nullptr;
            // No flags, and so no blank-line groups, when the layout has no entry at this index or
            // its header or body was not found.
            if (model_index < layout.models.size() && layout.models[model_index]) {
              flags = &*layout.models[model_index];
            }
            ++model_index;
            append_model(out, node, options, flags);
          }
        },
        items[i]);
  }
  if (options.final_newline) out += '\n';
  return out;
}

void append_import(std::string& out, const ImportStatement& statement,
                   const FormatOptions& options) {
  // Only the two characters that would end the path early are escaped: any other character,
  // a line break included, reads back as itself.
  std::string path;
  for (char c : statement.path) {
    if (c == '\\') {
      path += "\\\\";
    } else if (c == '"') {
      path += "\\\"";
    } else {
      path += c;
    }
  }
  std::string line = "import { ";
  for (std::size_t i = 0; i < statement.names.size(); ++i) {
    if (i > 0) line += ", ";
    line += statement.names[i];
  }
  line += " } from \"" + path + "\"";
  // Compared in bytes with max_width; an import that fits stays on one line.
  if (line.size() <= options.max_width) {
    out += line;
    return;
  }

  const std::string unit = indent_unit(options);
  out += "import {\n";
  // The broken form puts each name on its own line with a trailing comma, the last one included.
  for (const std::string& name : statement.names) out += unit + name + ",\n";
  out += "} from \"" + path + "\"";
}

void append_enum(std::string& out, const EnumBlock& block, const FormatOptions& options) {
  const std::string unit = indent_unit(options);
  out += "enum ";
  out += block.name;
  out += " {\n";
  // Values go one per line, indented by one unit, with no commas.
  for (const std::string_view value : block.values) {
    out += unit;
    out += value;
    out += '\n';
  }
  out += '}';
}

}  // namespace format
}  // namespace korvel
