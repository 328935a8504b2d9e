// The unknown-type quick fix in the two ways its work grows:
// - one long unknown name against a declared name as long, of 1,000, 10,000 and 100,000
//   characters: close to it by a few letters in the middle or at both ends (a fix), far from it
//   in other letters (no fix), and far from it in the same letters, the costliest pair (its
//   length times the limit), measured up to 10,000 characters only: at 100,000 it takes about
//   half a minute, which only the editor's cancellation cuts short;
// - one and 1,000 misspelt type names in one request on the generated schema of about 1 MB and
//   10 MB: what listing the candidates costs a request, and what each name adds.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "analysis/document_index.hpp"
#include "analysis/index_queries.hpp"
#include "features/code_actions.hpp"
#include "generated_schema.hpp"

namespace {

enum class Pair { CloseInTheMiddle, CloseAtBothEnds, FarInOtherLetters, FarInTheSameLetters };

struct Names {
  std::string declared;
  std::string unknown;
};

Names names_of(std::size_t length, Pair pair) {
  std::string alternating;
  while (alternating.size() < length) alternating += "Ab";
  alternating.resize(length);
  Names names{alternating, alternating};
  switch (pair) {
    case Pair::CloseInTheMiddle:
      names.unknown.replace(length / 2, 3, "xyz");
      break;
    case Pair::CloseAtBothEnds:
      names.unknown.front() = 'Z';
      names.unknown.back() = 'Z';
      break;
    case Pair::FarInOtherLetters:
      for (std::size_t i = 0; i < length; i += 2) names.unknown[i] = 'Q';
      break;
    case Pair::FarInTheSameLetters: {
      // Alike for three fifths, then two blocks of letters in swapped order: two fifths apart.
      const std::size_t block = length / 5;
      const std::string alike = alternating.substr(0, length - 2 * block - 2);
      names.declared = "c" + alike + std::string(block, 'A') + std::string(block, 'b') + "d";
      names.unknown = "d" + alike + std::string(block, 'b') + std::string(block, 'A') + "c";
    }
  }
  return names;
}

korvel::ContextDiagnostic unknown_type(const std::string& name) {
  return korvel::ContextDiagnostic{korvel::Range{}, "korvel.unknownType",
                                   "Unknown type `" + name + "`.", korvel::Json()};
}

// The quick fixes of the diagnostics on the context of `text`, with no imports.
void run_quick_fixes(benchmark::State& state, const std::string& text,
                     const std::vector<korvel::ContextDiagnostic>& diagnostics) {
  const korvel::RequestContext context{
      korvel::ContextIndex(
          std::make_shared<const korvel::DocumentIndex>(korvel::build_document_index(text)), {}),
      std::nullopt, korvel::Project{}};
  std::size_t fixes = 0;
  for (auto _ : state) {
    const auto actions = korvel::quick_fixes(context, "file:///bench/schema.korvel", diagnostics);
    fixes = actions.size();
    benchmark::DoNotOptimize(actions.data());
  }
  state.counters["fixes"] = static_cast<double>(fixes);
}

void BM_LongUnknownName(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  const Names names = names_of(length, static_cast<Pair>(state.range(1)));
  const std::string text = "model " + names.declared + " {\n  id Integer @id\n}\n";
  run_quick_fixes(state, text, {unknown_type(names.unknown)});
}
BENCHMARK(BM_LongUnknownName)
    ->ArgNames({"length", "pair"})
    ->ArgsProduct({{1000, 10000, 100000},
                   {static_cast<int>(Pair::CloseInTheMiddle),
                    static_cast<int>(Pair::CloseAtBothEnds),
                    static_cast<int>(Pair::FarInOtherLetters)}})
    ->Args({1000, static_cast<int>(Pair::FarInTheSameLetters)})
    ->Args({10000, static_cast<int>(Pair::FarInTheSameLetters)})
    ->Unit(benchmark::kMillisecond);

// Misspellings of declared names as a hand makes them (two letters swapped, a letter left out,
// doubled or added at the end), of models and enums spread over the whole schema.
void BM_ManyUnknownTypes(benchmark::State& state) {
  const int models = static_cast<int>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  std::vector<korvel::ContextDiagnostic> diagnostics;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i * (models / count) + i % 7);
    const std::string misspelt[] = {"Modle" + n, "Mdel" + n, "Modell" + n, "Staus" + n,
                                    "Model" + n + "s"};
    diagnostics.push_back(unknown_type(misspelt[i % 5]));
  }
  run_quick_fixes(state, korvel::bench::generate_schema(models), diagnostics);
}
BENCHMARK(BM_ManyUnknownTypes)
    ->ArgNames({"models", "names"})
    ->ArgsProduct({{2000, 20000}, {1, 1000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
