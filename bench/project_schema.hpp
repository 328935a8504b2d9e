// A generated project schema that compiles: one config block and pairs of models (an author and
// its posts, related both ways) with an enum each. Shared by the keystroke latency program and
// the project compile benchmark, so that both measure the same kind of text.
#pragma once

#include <cstddef>
#include <string>

namespace korvel::bench {

inline const char* const kConfig =
    "config {\n"
    "  database = postgresql\n"
    "  database_url = env(\"DATABASE_URL\")\n"
    "}\n\n";

// Models `first` to `first + count - 1`, each with a post model that points back to it.
inline std::string generate_models(int first, int count) {
  std::string text;
  for (int i = first; i < first + count; ++i) {
    const std::string n = std::to_string(i);
    text += "enum Status" + n + " {\n  Active\n  Inactive\n  Banned\n}\n\n";
    text += "// Author number " + n + "\n";
    text += "model Author" + n + " {\n";
    text += "  id        Integer   @id @default(autoincrement())\n";
    text += "  name      String    @unique\n";
    text += "  email     String?   @default(\"none@example.com\")\n";
    text += "  score     Float     @default(-1.5)\n";
    text += "  active    Boolean   @default(true)\n";
    text += "  createdAt DateTime  @default(now())\n";
    text += "  status    Status" + n + "\n";
    text += "  posts     Post" + n + "[]\n";
    text += "  @@indexes([name, email])\n";
    text += "}\n\n";
    text += "model Post" + n + " {\n";
    text += "  id       Integer @id @default(autoincrement())\n";
    text += "  title    String\n";
    text += "  body     String?\n";
    text += "  authorId Integer\n";
    text += "  author   Author" + n +
            "? @relation(fields: [authorId], references: [id], onDelete: Cascade)\n";
    text += "}\n\n";
  }
  return text;
}

// Where the keystroke programs type into a generated schema: the end of a comment line in the
// middle of the text or, with `into_name`, the end of the name of a field after it, which nothing
// else names. npos in a text without them.
inline std::size_t typing_cursor(const std::string& text, bool into_name) {
  const std::size_t middle = text.find("// Author number", text.size() / 2);
  if (middle == std::string::npos) return std::string::npos;
  if (!into_name) return text.find('\n', middle);
  const std::size_t field = text.find("  title", middle);
  return field == std::string::npos ? field : field + 7;
}

}  // namespace korvel::bench
