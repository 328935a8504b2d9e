// The config block: entries with aligned keys, values, and the merged `workspace` groups.
#include <algorithm>

#include "../render.hpp"

namespace korvel::format {
namespace {
void append_config_value(std::string& out, const ConfigValue& value, const FormatOptions& options,
                         std::size_t depth);
}  // namespace

// Entries sit one level in. The workspace groups sit inside a `workspace` block at level one, with
// their names at level two and their entries at level three. A blank line separates the entries
// from that block only when both exist, and each group from the one before. The closing brace gets
// no newline: the caller adds what follows.
void append_config(std::string& out, const ConfigBlock& block, const FormatOptions& options) {
  out += "config {\n";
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
  out += '}';
}

void format_config_entries(std::string& out, const std::vector<ConfigEntry>& entries,
                           const FormatOptions& options, std::size_t depth) {
  std::size_t key_width = 0;
  for (const ConfigEntry& entry : entries) key_width = std::max(key_width, entry.key.size());
  // A key longer than kMaxPadWidth makes the width handed to append_padded 0 for every key of this
  // list, rather than that key's length.
  if (key_width > kMaxPadWidth) key_width = 0;
  const std::string prefix = indent(options, depth);
  for (const ConfigEntry& entry : entries) {
    out += prefix;
    append_padded(out, entry.key, key_width);
    out += " = ";
    // The value is given the entry's depth, so an array or object writes its items one level
    // deeper and its closing bracket at the entry's own indent.
    append_config_value(out, entry.value, options, depth);
    out += '\n';
  }
}

namespace {

// Appends the value's text: deep values are written in place rather than built and copied at
// every level, so the cost stays linear in the size of the output.
void append_config_value(std::string& out, const ConfigValue& value, const FormatOptions& options,
                         std::size_t depth) {
  switch (value.kind) {
    case ConfigValue::Kind::String:
      out += '"';
      append_escaped(out, value.text);
      out += '"';
      return;
    case ConfigValue::Kind::Env:
      out += "env(\"";
      append_escaped(out, value.text);
      out += "\")";
      return;
    case ConfigValue::Kind::Array: {
      // Only arrays get a one-line empty form; an object without entries still prints its braces
      // on two lines.
      if (value.array.empty()) {
        out += "[]";
        return;
      }
      const std::string inner = indent(options, depth + 1);
      out += "[\n";
      for (std::size_t i = 0; i < value.array.size(); ++i) {
        out += inner;
        append_config_value(out, value.array[i], options, depth + 1);
        // Every item but the last takes a comma: with three items, the first two do.
        if (i + 1 < value.array.size()) out += ',';
        out += '\n';
      }
      out += indent(options, depth);
      out += ']';
      return;
    }
    case ConfigValue::Kind::Object: {
      const std::string inner = indent(options, depth + 1);
      out += "{\n";
      for (const ConfigEntry& entry : value.object) {
        out += inner;
        // Object keys are written as they are, not padded to a common width as the entries of
        // format_config_entries are.
        out += entry.key;
        out += " = ";
        append_config_value(out, entry.value, options, depth + 1);
        out += '\n';
      }
      out += indent(options, depth);
      out += '}';
      return;
    }
    case ConfigValue::Kind::Boolean:
      out += value.boolean ? "true" : "false";
      return;
    case ConfigValue::Kind::Integer:
      out += std::to_string(value.integer);
      return;
    case ConfigValue::Kind::Identifier:
      out += value.text;
      return;
  }
}

}  // namespace

}  // namespace korvel::format
