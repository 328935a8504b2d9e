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

void run_format(benchmark::State& state, const std::string& text, bool remove_comments) {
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
  run_format(state, format_schema_1mb(), false);
}
void BM_Format1MBWithoutComments(benchmark::State& state) {
  run_format(state, format_schema_1mb(), true);
}

BENCHMARK(BM_Format1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Format1MBWithoutComments)->Unit(benchmark::kMillisecond);

// Layouts whose blank-line search could go quadratic: one model whose lines hold two fields
// each (the second field of a line is looked for in vain), lines inside a string that read like
// model headers, and header-like comments after the last block. Each costs about what its size
// says; `state.range(0)` is the number of lines or models.
void BM_FormatFieldsSharingLines(benchmark::State& state) {
  std::string text = "model M {\n";
  for (int i = 0; i < state.range(0); ++i) {
    const std::string n = std::to_string(i);
    text += "  a" + n + " Int b" + n + " Int\n";
  }
  text += "}\n";
  run_format(state, text, false);
}
BENCHMARK(BM_FormatFieldsSharingLines)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_FormatHeaderLikeLines(benchmark::State& state) {
  std::string in_string = "config {\n  a = \"\n";
  std::string models;
  std::string tail;
  for (int i = 0; i < state.range(0); ++i) {
    const std::string n = std::to_string(i);
    in_string += "model M" + n + " {\n";
    models += "model M" + n + " {\n  a Int\n\n  b Int\n}\n";
    tail += "# model M" + n + "\n";
  }
  run_format(state, in_string + "\"\n}\n" + models + tail, false);
}
BENCHMARK(BM_FormatHeaderLikeLines)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
