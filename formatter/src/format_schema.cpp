// The formatter's entry points, the joining of printed items, imports and enums.
#include <type_traits>

#include "korvel/checker.hpp"
#include "korvel/formatter.hpp"
#include "korvel/parser.hpp"
#include "render.hpp"

namespace korvel {
namespace {

bool has_imports(const Schema& schema) {
  for (const SchemaItem& item : schema.items) {
    if (std::holds_alternative<ImportStatement>(item)) return true;
  }
  return !config_imports(schema).empty();
}

Result<std::string> format_parsed(std::string_view text, const Schema& schema,
                                  const FormatOptions& options) {
  const format::ModelLayout layout = format::build_model_layout(text, schema);
  std::string rendered = format::render_schema_items(schema.items, layout, options);
  if (options.remove_comments) return rendered;
  return format::reattach_comments(text, rendered);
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
  if (!has_imports(*schema)) {
    // The single-file compile of this very tree: the text is not parsed a second time.
    Status compiled = compile_parsed_schema(*schema);
    if (!compiled) return std::move(compiled).error();
  }
  return format_parsed(text, *schema, options);
}

namespace format {

std::string render_schema_items(const std::vector<SchemaItem>& items, const ModelLayout& layout,
                                const FormatOptions& options) {
  std::vector<RenderedItem> rendered;
  rendered.reserve(items.size());
  std::size_t model_index = 0;
  for (const SchemaItem& item : items) {
    std::visit(
        [&](const auto& node) {
          using Node = std::decay_t<decltype(node)>;
          if constexpr (std::is_same_v<Node, ImportStatement>) {
            rendered.push_back({true, format_import(node, options)});
          } else if constexpr (std::is_same_v<Node, ConfigBlock>) {
            rendered.push_back({false, format_config(node, options)});
          } else if constexpr (std::is_same_v<Node, EnumBlock>) {
            rendered.push_back({false, format_enum(node, options)});
          } else {
            const std::vector<bool>* flags = nullptr;
            if (model_index < layout.models.size() && layout.models[model_index]) {
              flags = &*layout.models[model_index];
            }
            ++model_index;
            rendered.push_back({false, format_model(node, options, flags)});
          }
        },
        item);
  }
  std::string out = join_rendered_items(rendered);
  if (options.final_newline) out += '\n';
  return out;
}

std::string join_rendered_items(const std::vector<RenderedItem>& items) {
  std::size_t size = 0;
  for (const RenderedItem& item : items) size += item.text.size() + 2;
  std::string out;
  out.reserve(size + 1);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += items[i - 1].is_import && items[i].is_import ? "\n" : "\n\n";
    out += items[i].text;
  }
  return out;
}

std::string format_import(const ImportStatement& statement, const FormatOptions& options) {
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
  if (line.size() <= options.max_width) return line;

  const std::string unit = indent_unit(options);
  std::string out = "import {\n";
  for (const std::string& name : statement.names) out += unit + name + ",\n";
  return out + "} from \"" + path + "\"";
}

std::string format_enum(const EnumBlock& block, const FormatOptions& options) {
  const std::string unit = indent_unit(options);
  std::string out = "enum " + block.name + " {\n";
  for (const std::string& value : block.values) out += unit + value + "\n";
  return out + "}";
}

}  // namespace format
}  // namespace korvel
