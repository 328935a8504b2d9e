// The config block: entries with aligned keys, values, and the merged `workspace` groups.
#include <algorithm>

#include "../render.hpp"

namespace korvel::format {

std::string format_config(const ConfigBlock& block, const FormatOptions& options) {
  std::string out = "config {\n";
  format_config_entries(out, block.entries, options, 1);
  if (!block.workspaces.empty()) {
    if (!block.entries.empty()) out += '\n';
    const std::string one = indent(options, 1);
    const std::string two = indent(options, 2);
    out += one + "workspace {\n";
    for (std::size_t i = 0; i < block.workspaces.size(); ++i) {
      const WorkspaceEntry& group = block.workspaces[i];
      if (i > 0) out += '\n';
      out += two + group.name + " {\n";
      format_config_entries(out, group.entries, options, 3);
      out += two + "}\n";
    }
    out += one + "}\n";
  }
  return out + "}";
}

void format_config_entries(std::string& out, const std::vector<ConfigEntry>& entries,
                           const FormatOptions& options, std::size_t depth) {
  std::size_t key_width = 0;
  for (const ConfigEntry& entry : entries) key_width = std::max(key_width, entry.key.size());
  if (key_width > kMaxPadWidth) key_width = 0;
  const std::string prefix = indent(options, depth);
  for (const ConfigEntry& entry : entries) {
    out += prefix;
    append_padded(out, entry.key, key_width);
    out += " = ";
    out += format_config_value(entry.value, options, depth);
    out += '\n';
  }
}

std::string format_config_value(const ConfigValue& value, const FormatOptions& options,
                                std::size_t depth) {
  switch (value.kind) {
    case ConfigValue::Kind::String:
      return "\"" + escape_string(value.text) + "\"";
    case ConfigValue::Kind::Env:
      return "env(\"" + escape_string(value.text) + "\")";
    case ConfigValue::Kind::Array: {
      if (value.array.empty()) return "[]";
      const std::string inner = indent(options, depth + 1);
      std::string out = "[\n";
      for (std::size_t i = 0; i < value.array.size(); ++i) {
        out += inner + format_config_value(value.array[i], options, depth + 1);
        if (i + 1 < value.array.size()) out += ',';
        out += '\n';
      }
      return out + indent(options, depth) + "]";
    }
    case ConfigValue::Kind::Object: {
      const std::string inner = indent(options, depth + 1);
      std::string out = "{\n";
      for (const ConfigEntry& entry : value.object) {
        out +=
            inner + entry.key + " = " + format_config_value(entry.value, options, depth + 1) + '\n';
      }
      return out + indent(options, depth) + "}";
    }
    case ConfigValue::Kind::Boolean:
      return value.boolean ? "true" : "false";
    case ConfigValue::Kind::Integer:
      return std::to_string(value.integer);
    case ConfigValue::Kind::Identifier:
      return value.text;
  }
  return value.text;
}

}  // namespace korvel::format
