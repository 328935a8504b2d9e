// Parsing speed: a schema of about 1 MB, the same ten times larger (the cost must stay linear),
// the 1 MB schema written on a single line (positions must not go quadratic), the cost with
// freeing the tree, and the grammar alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

#include "../compiler/src/parser/grammar.hpp"
#include "generated_schema.hpp"
#include "korvel/parser.hpp"

namespace {

using korvel::bench::generate_schema;

// On a machine where first touches of memory are costly, the larger cases may also measure the
// allocator handing freed trees back to the kernel between iterations (glibc trims its heap and
// maps large blocks afresh); GLIBC_TUNABLES=glibc.malloc.trim_threshold=4000000000:
// glibc.malloc.mmap_threshold=4000000000 leaves the parser's own cost, which grows linearly.

// Builds the tree once per iteration; the previous tree is freed outside the timed region, so
// the figure is that of parse_schema itself.
void run_parse(benchmark::State& state, const std::string& text) {
  std::optional<korvel::Result<korvel::Schema>> result;
  result.emplace(korvel::parse_schema(text, "schema.korvel"));
  if (!result->ok()) {
    state.SkipWithError("the generated schema does not parse");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    result.reset();
    state.ResumeTiming();
    result.emplace(korvel::parse_schema(text, "schema.korvel"));
    benchmark::DoNotOptimize(*result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}

const std::string& schema_1mb() {
  static const std::string text = generate_schema(2000);
  return text;
}

void BM_ParseSchema1MB(benchmark::State& state) {
  run_parse(state, schema_1mb());
}
BENCHMARK(BM_ParseSchema1MB)->Unit(benchmark::kMillisecond);

void BM_ParseSchema10MB(benchmark::State& state) {
  static const std::string text = generate_schema(20000);
  run_parse(state, text);
}
BENCHMARK(BM_ParseSchema10MB)->Unit(benchmark::kMillisecond);

// Comments end at a line break, so they are left out of the single-line text.
void BM_ParseSchemaSingleLine1MB(benchmark::State& state) {
  static const std::string text = korvel::bench::single_line(schema_1mb());
  run_parse(state, text);
}
BENCHMARK(BM_ParseSchemaSingleLine1MB)->Unit(benchmark::kMillisecond);

// Config entries, workspace groups and attributes nested inside one another, written on one
// long line (argument 1) or one item a line (argument 0): the two must cost about the same, as
// positions are never recounted from the start of a long line.
void BM_ParseNestedItemsOneLineVsMany(benchmark::State& state) {
  const std::string end = state.range(0) == 1 ? " " : "\n";
  std::string text = "config {" + end;
  constexpr int kCount = 8000;
  for (int i = 0; i < kCount; ++i) text += "a = { x = [1] }" + end;
  text += "workspace {" + end;
  for (int i = 0; i < kCount; ++i) text += "w { u = { v = 1 } }" + end;
  text += "} }" + end + "model M {" + end;
  for (int i = 0; i < kCount; ++i) text += "f Int @x(y: [1])" + end;
  text += "}";
  run_parse(state, text);
}
BENCHMARK(BM_ParseNestedItemsOneLineVsMany)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What a caller pays per text: parsing and then freeing the tree.
void BM_ParseAndFreeSchema1MB(benchmark::State& state) {
  const std::string& text = schema_1mb();
  for (auto _ : state) {
    auto result = korvel::parse_schema(text, "schema.korvel");
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseAndFreeSchema1MB)->Unit(benchmark::kMillisecond);

// The grammar alone: matching and the pair tree, without building the syntax tree.
void BM_MatchGrammar1MB(benchmark::State& state) {
  const std::string& text = schema_1mb();
  for (auto _ : state) {
    auto run = korvel::grammar::parse_rule(korvel::grammar::GrammarRule::schema, text);
    benchmark::DoNotOptimize(run);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_MatchGrammar1MB)->Unit(benchmark::kMillisecond);

}  // namespace
