// The generated schema that the benchmarks share: `models` models of ten fields each, an enum
// for every ten models, a comment before each model and one config block; about 1 MB for 2,000
// models. It parses; it is not meant to pass every whole-schema rule.
#pragma once

#include <cstddef>
#include <string>

namespace korvel::bench {

struct SchemaStyle {
  bool aligned = true;                   // field columns padded as the formatter would
  bool extra_comments = false;           // comments after code and a blank line inside models
  bool plural_block_attributes = false;  // `@@indexes`/`@@uniques` instead of `@@index`/`@@unique`
};

inline std::string generate_schema(int models, SchemaStyle style = {}) {
  const auto field = [&](const std::string& name, const std::string& type,
                         const std::string& attributes) {
    std::string line = "  " + name;
    if (style.aligned)
      line.append(name.size() < 10 ? 10 - name.size() : 1, ' ');
    else
      line += ' ';
    line += type;
    if (!attributes.empty()) {
      if (style.aligned)
        line.append(type.size() < 10 ? 10 - type.size() : 1, ' ');
      else
        line += ' ';
      line += attributes;
    }
    return line + "\n";
  };
  std::string text = style.extra_comments ? "# Settings\n" : "";
  text +=
      "config {\n"
      "  database = postgresql\n"
      "  database_url = env(\"DATABASE_URL\")";
  text += style.extra_comments ? "  # read at start\n" : "\n";
  text +=
      "  imports = []\n"
      "  workspace {\n"
      "    dev { database_url = env(\"DEV_URL\") }\n"
      "  }\n"
      "}\n\n";
  const std::string index = style.plural_block_attributes ? "@@indexes" : "@@index";
  const std::string unique = style.plural_block_attributes ? "@@uniques" : "@@unique";
  for (int i = 0; i < models; ++i) {
    const std::string n = std::to_string(i);
    if (i % 10 == 0) {
      text += "enum Status" + n + " {\n  Active\n  Inactive\n  Banned\n}\n\n";
    }
    text += "// Model number " + n + "\n";
    text += "model Model" + n + " {\n";
    text += field("id", "Integer",
                  style.extra_comments ? "@id @default(autoincrement()) # key"
                                       : "@id @default(autoincrement())");
    text += field("name", "String", "@unique");
    text += field("email", "String?", "@default(\"none@example.com\")");
    text += field("score", "Float", "@default(-1.5)");
    text += field("active", "Boolean", "@default(true)");
    if (style.extra_comments) text += "\n  // times\n";
    text += field("createdAt", "DateTime", "@default(now())");
    text += field("tags", "String[]", "");
    text += field("status", "Status" + std::to_string(i - i % 10), "");
    text += field("ownerId", "Integer", "");
    text += field("owner", "Model" + std::to_string(i > 0 ? i - 1 : 0) + "?",
                  "@relation(fields: [ownerId], references: [id], onDelete: Cascade)");
    text += "  " + index + "([name, email])\n";
    text += "  " + unique + "([email, ownerId])\n";
    text += "}\n\n";
  }
  return text;
}

// The same text on one line: line breaks become spaces, and the comments that a line break
// would have ended are left out.
inline std::string single_line(const std::string& lines) {
  std::string single;
  single.reserve(lines.size());
  bool in_comment = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines.compare(i, 2, "//") == 0) in_comment = true;
    if (lines[i] == '\n') {
      in_comment = false;
      single += ' ';
    } else if (!in_comment) {
      single += lines[i];
    }
  }
  return single;
}

}  // namespace korvel::bench
