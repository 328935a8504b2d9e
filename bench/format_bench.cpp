// Formatting speed: the schema of about 1 MB formatted with its comments put back, and without
// them; a formatting request runs this whole road at once.
#include <benchmark/benchmark.h>

#include <string>

#include "korvel/formatter.hpp"

namespace {

// A schema of `models` models of ten fields in two groups, with enums, comments on their own
// lines and after code, and one config block.
std::string generate_format_schema(int models) {
  std::string text =
      "# Settings\n"
      "config {\n"
      "  database = postgresql\n"
      "  database_url = env(\"DATABASE_URL\")  # read at start\n"
      "  imports = []\n"
      "  workspace {\n"
      "    dev { database_url = env(\"DEV_URL\") }\n"
      "  }\n"
      "}\n\n";
  for (int i = 0; i < models; ++i) {
    const std::string n = std::to_string(i);
    if (i % 10 == 0) {
      text += "enum Status" + n + " {\n  Active\n  Inactive\n  Banned\n}\n\n";
    }
    text += "// Model number " + n + "\n";
    text += "model Model" + n + " {\n";
    text += "  id Integer @id @default(autoincrement()) # key\n";
    text += "  name String @unique\n";
    text += "  email String? @default(\"none@example.com\")\n";
    text += "  score Float @default(-1.5)\n";
    text += "  active Boolean @default(true)\n\n";
    text += "  // times\n";
    text += "  createdAt DateTime @default(now())\n";
    text += "  tags String[]\n";
    text += "  status Status" + std::to_string(i - i % 10) + "\n";
    text += "  ownerId Integer\n";
    text += "  owner Model" + std::to_string(i > 0 ? i - 1 : 0) +
            "? @relation(fields: [ownerId], references: [id], onDelete: Cascade)\n";
    text += "  @@index([name, email])\n";
    text += "  @@unique([email, ownerId])\n";
    text += "}\n\n";
  }
  return text;
}

const std::string& format_schema_1mb() {
  static const std::string text = generate_format_schema(2000);
  return text;
}

void run_format(benchmark::State& state, bool remove_comments) {
  const std::string& text = format_schema_1mb();
  korvel::FormatOptions options;
  options.indent_size = 2;
  options.max_width = 80;
  options.remove_comments = remove_comments;
  for (auto _ : state) {
    korvel::Result<std::string> result = korvel::format_schema(text, options);
    if (!result) {
      state.SkipWithError("the generated schema does not format");
      return;
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_Format1MB(benchmark::State& state) {
  run_format(state, false);
}
void BM_Format1MBWithoutComments(benchmark::State& state) {
  run_format(state, true);
}

BENCHMARK(BM_Format1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Format1MBWithoutComments)->Unit(benchmark::kMillisecond);

}  // namespace
