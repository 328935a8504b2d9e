// Diagnostic pass speed: a generated main schema of about 1 MB in which every model owns four
// named relations and lists four back, the same four times larger (the cost must stay close to
// linear), and one model with thousands of unnamed relations to a single target, where a scan of
// the target's fields per relation field would be quadratic. The document index is built once
// outside the timed loop, as the server builds it once per change.
#include <benchmark/benchmark.h>

#include <string>

#include "analysis/document_index.hpp"
#include "diagnostics/document_diagnostics.hpp"

namespace {

constexpr int kRelationsPerModel = 4;

// Model i owns relations to the next four models (i+1 .. i+4, wrapping around), each named after
// its two ends, and lists the four models that point at it.
std::string generate_relation_schema(int models) {
  std::string text;
  text.reserve(static_cast<std::size_t>(models) * 1100);
  text +=
      "config {\n"
      "  database = \"postgresql\"\n"
      "  database_url = env(\"DATABASE_URL\")\n"
      "  min_connection = 2\n"
      "  max_connection = 16\n"
      "  snowflake_node_id = env(\"NODE_ID\")\n"
      "}\n\n";
  const auto model_name = [&](int m) { return "Model" + std::to_string((m + models) % models); };
  for (int m = 0; m < models; ++m) {
    const std::string name = model_name(m);
    text += "model " + name + " {\n";
    text += "  id Integer @id @default(snowflake())\n";
    text += "  email String @unique\n";
    text += "  createdAt DateTime @default(now())\n";
    for (int r = 1; r <= kRelationsPerModel; ++r) {
      const std::string target = model_name(m + r);
      const std::string relation = name + "To" + target;
      const std::string key = "ref" + std::to_string(r) + "Id";
      text += "  " + key + " Integer?\n";
      text += "  ref" + std::to_string(r) + " " + target + "? @relation(\"" + relation +
              "\", fields: [" + key + "], references: [id], onDelete: SetNull)\n";
    }
    for (int r = 1; r <= kRelationsPerModel; ++r) {
      const std::string source = model_name(m - r);
      text += "  from" + std::to_string(r) + " " + source + "[] @relation(\"" + source + "To" +
              name + "\")\n";
    }
    text += "  @@uniques([email, createdAt])\n";
    text += "}\n\n";
  }
  return text;
}

// One model with `count` unnamed relations to another and as many lists back: every relation
// field has thousands of candidates.
std::string generate_ambiguous_schema(int count) {
  std::string text = "model User {\n  id Integer @id\n";
  for (int i = 0; i < count; ++i) text += "  posts" + std::to_string(i) + " Post[]\n";
  text += "}\nmodel Post {\n  id Integer @id\n";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    text += "  author" + n + "Id Integer?\n  author" + n + " User? @relation(fields: [author" + n +
            "Id], references: [id])\n";
  }
  text += "}\n";
  return text;
}

void run(benchmark::State& state, const std::string& text, bool is_main) {
  const korvel::DocumentIndex index = korvel::build_document_index(text);
  std::size_t count = 0;
  for (auto _ : state) {
    auto diagnostics = korvel::compute_document_diagnostics(text, index, is_main);
    count = diagnostics.size();
    benchmark::DoNotOptimize(diagnostics);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["diagnostics"] = static_cast<double>(count);
}

void BM_DiagnosticsRelationSchema(benchmark::State& state) {
  run(state, generate_relation_schema(static_cast<int>(state.range(0))), true);
}
// About 1 MB, then four times as much.
BENCHMARK(BM_DiagnosticsRelationSchema)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_DiagnosticsAmbiguousRelations(benchmark::State& state) {
  run(state, generate_ambiguous_schema(static_cast<int>(state.range(0))), false);
}
BENCHMARK(BM_DiagnosticsAmbiguousRelations)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

// A long enum with a repeated value followed by many enums of the same name, which all stand on
// the first one's values: the values are looked at once, not once per enum.
void BM_DiagnosticsEnumsOfOneName(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::string text = "enum E {\n  A\n  A\n";
  for (int i = 0; i < count; ++i) text += "  v" + std::to_string(i) + "\n";
  text += "}\n";
  for (int i = 0; i < count; ++i) text += "enum E {\n  a\n}\n";
  run(state, text, false);
}
BENCHMARK(BM_DiagnosticsEnumsOfOneName)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
