// The shape requests over the generated schema, answers written as the server writes them:
// document symbols and semantic tokens of about 1 MB and of the same ten times larger (the cost
// must stay linear), and folding plus selection ranges for 1,000 positions in one request.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/document_index.hpp"
#include "features/outline.hpp"
#include "features/semantic_tokens.hpp"
#include "generated_schema.hpp"
#include "lsp/json.hpp"
#include "lsp/jsonrpc.hpp"
#include "lsp/method_table.hpp"

namespace {

const korvel::DocumentIndex& index_of(int models) {
  // The tokens view the texts, which live as long as the indexes.
  static const std::string small_text = korvel::bench::generate_schema(2000);
  static const std::string large_text = korvel::bench::generate_schema(20000);
  static const korvel::DocumentIndex small = korvel::build_document_index(small_text);
  static const korvel::DocumentIndex large = korvel::build_document_index(large_text);
  return models == 2000 ? small : large;
}

// Each answer is computed and written as the whole response message, as its handler does.
template <class Answer>
void run_answer(benchmark::State& state, Answer answer) {
  const korvel::DocumentIndex& index = index_of(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const korvel::JsonText written =
        korvel::encode_result(korvel::Json(1), korvel::request_result(answer(index)));
    bytes = written.size();
    benchmark::DoNotOptimize(written.pieces.data());
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

// Written as the handler writes it: each symbol as it is made.
void BM_DocumentSymbols(benchmark::State& state) {
  run_answer(state, [](const korvel::DocumentIndex& index) {
    korvel::DocumentSymbolListWriter list;
    korvel::for_each_document_symbol(index,
                                     [&](korvel::DocumentSymbol&& symbol) { list.add(symbol); });
    return list.take();
  });
}
BENCHMARK(BM_DocumentSymbols)->Arg(2000)->Arg(20000)->MinTime(2.0)->Unit(benchmark::kMillisecond);

void BM_SemanticTokens(benchmark::State& state) {
  run_answer(state, [](const korvel::DocumentIndex& index) {
    return korvel::written_json(korvel::semantic_tokens_full(index));
  });
}
BENCHMARK(BM_SemanticTokens)->Arg(2000)->Arg(20000)->MinTime(2.0)->Unit(benchmark::kMillisecond);

void BM_FoldingRanges(benchmark::State& state) {
  run_answer(state,
             [](const korvel::DocumentIndex& index) { return korvel::folding_ranges(index); });
}
BENCHMARK(BM_FoldingRanges)->Arg(2000)->Unit(benchmark::kMillisecond);

// Positions spread evenly over the lines, each at the third character: inside fields, names,
// braces and blank lines alike.
void BM_SelectionRanges1000Positions(benchmark::State& state) {
  std::vector<korvel::Position> positions;
  const korvel::DocumentIndex& probe = index_of(static_cast<int>(state.range(0)));
  for (std::uint32_t i = 0; i < 1000; ++i) {
    positions.push_back(
        {static_cast<std::uint32_t>(std::uint64_t{probe.end().line} * i / 1000), 3});
  }
  run_answer(state, [&](const korvel::DocumentIndex& index) {
    return korvel::selection_ranges(index, positions);
  });
}
BENCHMARK(BM_SelectionRanges1000Positions)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
