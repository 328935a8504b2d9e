// Building the document index, which runs on every keystroke: a schema of about 1 MB, the same
// ten times larger (the cost must stay linear), the 1 MB schema on a single line (positions must
// not be recounted from the line start for every token), non-ASCII text, and broken texts whose
// searches (an opening brace, a closing parenthesis) could each run to the end of the text.
// Also the lookups that a request makes over the index of the 1 MB schema.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "analysis/document_index.hpp"
#include "analysis/index_queries.hpp"
#include "generated_schema.hpp"

namespace {

std::string generate_schema(int models) {
  return korvel::bench::generate_schema(models, {.plural_block_attributes = true});
}

const std::string& schema_1mb() {
  static const std::string text = generate_schema(2000);
  return text;
}

void run_build(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    korvel::DocumentIndex index = korvel::build_document_index(text);
    benchmark::DoNotOptimize(index);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_BuildIndex1MB(benchmark::State& state) {
  run_build(state, schema_1mb());
}
BENCHMARK(BM_BuildIndex1MB)->Unit(benchmark::kMillisecond);

void BM_BuildIndex10MB(benchmark::State& state) {
  static const std::string text = generate_schema(20000);
  run_build(state, text);
}
// The first build of a large index pays for touching fresh memory, which on some machines costs
// more than the build itself; enough iterations are run for the figure to show the steady cost.
// GLIBC_TUNABLES=glibc.malloc.trim_threshold=4000000000:glibc.malloc.mmap_threshold=4000000000
// keeps freed indexes' memory in the process between iterations.
BENCHMARK(BM_BuildIndex10MB)->MinTime(3.0)->Unit(benchmark::kMillisecond);

// Comments end at a line feed, so they are left out of the single-line text.
void BM_BuildIndexSingleLine1MB(benchmark::State& state) {
  static const std::string text = korvel::bench::single_line(schema_1mb());
  run_build(state, text);
}
BENCHMARK(BM_BuildIndexSingleLine1MB)->Unit(benchmark::kMillisecond);

// Non-ASCII and astral characters in names' neighbourhood, strings and comments.
void BM_BuildIndexNonAscii1MB(benchmark::State& state) {
  static const std::string text = [] {
    std::string out;
    for (int i = 0; out.size() < 1'000'000; ++i) {
      out += "model Mod\xC3\xA8le" + std::to_string(i) + " {\n";
      out += "  nom String @default(\"\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80\xF0\x9F\x98\x80\")\n";
      out += "  # \xE2\x82\xAC \xF0\x9F\x8E\x89 commentaire\n";
      out += "  \xC3\xA9tiquette\xF0\x9F\x8F\xB7 String?\n";
      out += "}\n";
    }
    return out;
  }();
  run_build(state, text);
}
BENCHMARK(BM_BuildIndexNonAscii1MB)->Unit(benchmark::kMillisecond);

// Keywords with no brace anywhere after them, then one model body full of attributes whose
// parentheses never close: every search for a brace or a parenthesis fails.
void BM_BuildIndexBrokenText1MB(benchmark::State& state) {
  static const std::string text = [] {
    std::string out;
    while (out.size() < 500'000) out += "model enum config ";
    out += "model M {\n";
    while (out.size() < 1'000'000) out += "  a Int @default(now @map(x\n";
    return out;
  }();
  run_build(state, text);
}
BENCHMARK(BM_BuildIndexBrokenText1MB)->Unit(benchmark::kMillisecond);

// A request's lookups: the symbol under the cursor near the end of the text and its references.
void BM_SymbolAndReferences1MB(benchmark::State& state) {
  const korvel::DocumentIndex index = korvel::build_document_index(schema_1mb());
  const korvel::Position cursor = index.declarations.back().name_range.start;
  for (auto _ : state) {
    auto symbol = korvel::symbol_at_position(index, cursor);
    if (!symbol) {
      state.SkipWithError("no symbol under the cursor");
      return;
    }
    auto references = korvel::find_references(index, *symbol);
    benchmark::DoNotOptimize(references);
  }
}
BENCHMARK(BM_SymbolAndReferences1MB)->Unit(benchmark::kMillisecond);

}  // namespace
