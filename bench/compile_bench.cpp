// Compiling speed: a generated schema of about 1 MB (2,000 models) that passes every rule, and
// the same four times larger (the cost must stay close to linear); the whole single-file compile
// as the editor runs it on each keystroke, and the whole-schema check alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "korvel/checker.hpp"
#include "korvel/parser.hpp"

namespace {

constexpr int kModels = 2000;
constexpr int kEnums = 40;

// A chain of models: each one points at the one before it through a keyed optional relation and
// lists the one after it, so that every relation finds exactly one opposite field.
std::string generate_schema(int models) {
  std::string text;
  text.reserve(1 << 20);
  text +=
      "config {\n"
      "  database = \"postgresql\"\n"
      "  database_url = env(\"DATABASE_URL\")\n"
      "  query_mode = \"batch_query\"\n"
      "  with_logger = true\n"
      "  read_replicas = [env(\"REPLICA_ONE\"), env(\"REPLICA_TWO\")]\n"
      "  min_connection = 2\n"
      "  max_connection = 16\n"
      "  snowflake_node_id = env(\"NODE_ID\")\n"
      "}\n\n";
  for (int e = 0; e < kEnums; ++e) {
    text += "enum Status" + std::to_string(e) +
            " {\n  Active\n  Inactive\n  Pending\n  Archived\n}\n\n";
  }
  for (int m = 0; m < models; ++m) {
    const std::string name = "Model" + std::to_string(m);
    text += "model " + name + " {\n";
    text += "  id Integer @id @default(snowflake())\n";
    text += "  name String @index(map: \"" + name + "_name_idx\")\n";
    text += "  email String @unique\n";
    text += "  score Float?\n";
    text += "  active Boolean @default(true)\n";
    text += "  createdAt DateTime @default(now())\n";
    text += "  status Status" + std::to_string(m % kEnums) + "\n";
    text += "  payload Json?\n";
    text += "  nickname String?\n";
    text += "  rank Integer @default(0)\n";
    text += "  updatedAt DateTime? @default(now())\n";
    if (m > 0) {
      text += "  parentId Integer?\n";
      text += "  parent Model" + std::to_string(m - 1) +
              "? @relation(fields: [parentId], references: [id], onDelete: SetNull)\n";
    }
    if (m + 1 < models) text += "  children Model" + std::to_string(m + 1) + "[]\n";
    text += "  @@uniques([email, name])\n";
    text += "}\n\n";
  }
  return text;
}

void BM_CompileSchemaText(benchmark::State& state) {
  const std::string text = generate_schema(static_cast<int>(state.range(0)));
  {
    korvel::Result<korvel::Schema> compiled = korvel::compile_schema_text(text);
    if (!compiled) {
      state.SkipWithError(korvel::format_schema_error(compiled.error()).c_str());
      return;
    }
  }
  for (auto _ : state) {
    korvel::Result<korvel::Schema> compiled = korvel::compile_schema_text(text);
    benchmark::DoNotOptimize(compiled);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_CompileSchemaText)->Arg(kModels)->Arg(4 * kModels)->Unit(benchmark::kMillisecond);

// The whole-schema check alone, on a tree parsed once.
void BM_ValidateSchema(benchmark::State& state) {
  const std::string text = generate_schema(static_cast<int>(state.range(0)));
  korvel::Result<korvel::Schema> parsed = korvel::parse_schema_text(text);
  if (!parsed) {
    state.SkipWithError(korvel::format_schema_error(parsed.error()).c_str());
    return;
  }
  for (auto _ : state) {
    korvel::Status status = korvel::validate_schema(parsed->items);
    benchmark::DoNotOptimize(status);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ValidateSchema)->Arg(kModels)->Arg(4 * kModels)->Unit(benchmark::kMillisecond);

}  // namespace
