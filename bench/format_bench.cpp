// Formatting speed: the schema of about 1 MB formatted with its comments put back, and without
// them; a formatting request runs this whole road at once.
#include <benchmark/benchmark.h>

#include <string>

#include "generated_schema.hpp"
#include "korvel/formatter.hpp"

namespace {

std::string generate_format_schema(int models) {
  return korvel::bench::generate_schema(models, {.aligned = false, .extra_comments = true});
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
