// Completion and signature help on the 1 MB generated schema, at positions spread over the
// whole text (the list must come from the cursor's line and the index, not from a pass over the
// text per position), also written as the JSON answer, and import-path completion in a directory
// of 10,000 entries.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/document_index.hpp"
#include "analysis/index_queries.hpp"
#include "analysis/schema_document.hpp"
#include "features/completion.hpp"
#include "features/import_completion.hpp"
#include "features/signature_help.hpp"
#include "generated_schema.hpp"
#include "lsp/json.hpp"

namespace {

struct Fixture {
  std::string text;
  korvel::ContextIndex index;
  std::vector<korvel::Position> positions;
};

// Every 97th line at a few characters: field type positions (whose list names every enum and
// model of the schema), attribute argument lists, line ends and blank lines.
const Fixture& fixture() {
  static const Fixture built = [] {
    std::string text = korvel::bench::generate_schema(2000, {.plural_block_attributes = true});
    korvel::ContextIndex index = korvel::owning_context_index(korvel::build_document_index(text));
    Fixture f{std::move(text), std::move(index), {}};
    const auto lines = static_cast<std::uint32_t>(std::count(f.text.begin(), f.text.end(), '\n'));
    for (std::uint32_t line = 0; line < lines; line += 97) {
      for (const std::uint32_t character : {0u, 4u, 12u, 30u, 40u, 200u}) {
        f.positions.push_back({line, character});
      }
    }
    return f;
  }();
  return built;
}

void BM_CompletionAcrossSchema1MB(benchmark::State& state) {
  const Fixture& f = fixture();
  std::size_t next = 0;
  std::size_t items = 0;
  for (auto _ : state) {
    const std::vector<korvel::CompletionItem> list =
        korvel::schema_completion_items(f.text, f.index, f.positions[next]);
    items += list.size();
    benchmark::DoNotOptimize(list);
    next = (next + 1) % f.positions.size();
  }
  state.counters["items_per_request"] =
      static_cast<double>(items) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CompletionAcrossSchema1MB)->Unit(benchmark::kMicrosecond);

// The same lists as the editor receives them: fitted to the editor, converted to JSON and written
// as text. Argument 1: an editor that takes snippets and Markdown; 0: one that announced nothing,
// whose snippets are turned into plain text.
void BM_CompletionAnswerAcrossSchema1MB(benchmark::State& state) {
  const Fixture& f = fixture();
  korvel::ClientCapabilities client;
  client.completion_snippets = state.range(0) == 1;
  std::size_t next = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::vector<korvel::CompletionItem> list =
        korvel::schema_completion_items(f.text, f.index, f.positions[next]);
    korvel::fit_to_client(list, client);
    const std::string text = korvel::OrderedJson(list).dump();
    bytes += text.size();
    benchmark::DoNotOptimize(text);
    next = (next + 1) % f.positions.size();
  }
  state.counters["bytes_per_request"] =
      static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CompletionAnswerAcrossSchema1MB)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SignatureHelpAcrossSchema1MB(benchmark::State& state) {
  const Fixture& f = fixture();
  std::size_t next = 0;
  for (auto _ : state) {
    auto help = korvel::signature_help_at(f.text, f.positions[next]);
    benchmark::DoNotOptimize(help);
    next = (next + 1) % f.positions.size();
  }
}
BENCHMARK(BM_SignatureHelpAcrossSchema1MB)->Unit(benchmark::kMicrosecond);

// The classification that every completion request runs first.
void BM_ImportContextAcrossSchema1MB(benchmark::State& state) {
  const Fixture& f = fixture();
  std::size_t next = 0;
  for (auto _ : state) {
    auto context = korvel::import_completion_context(f.text, f.positions[next]);
    benchmark::DoNotOptimize(context);
    next = (next + 1) % f.positions.size();
  }
}
BENCHMARK(BM_ImportContextAcrossSchema1MB)->Unit(benchmark::kMicrosecond);

// 10,000 entries: schema files, directories and files of other extensions.
class CrowdedDirectory {
 public:
  CrowdedDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvel-bench-XXXXXX").native();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    for (int i = 0; i < 10000; ++i) {
      const std::string name = "m" + std::to_string(i);
      if (i % 10 == 0) {
        std::filesystem::create_directory(path_ / name);
      } else {
        std::ofstream(path_ / (name + (i % 10 == 1 ? ".txt" : ".korvel")));
      }
    }
    std::ofstream(path_ / "schema.korvel");
  }
  ~CrowdedDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void BM_ImportPathCompletion10000Entries(benchmark::State& state) {
  static const CrowdedDirectory directory;
  const std::filesystem::path importing = directory.path() / "schema.korvel";
  const korvel::Range range{{0, 19}, {0, 21}};
  std::size_t items = 0;
  for (auto _ : state) {
    const std::vector<korvel::ImportPathCandidate> candidates =
        korvel::import_path_candidates(importing, "./");
    std::vector<korvel::CompletionItem> list;
    list.reserve(candidates.size());
    for (const korvel::ImportPathCandidate& candidate : candidates) {
      list.push_back(korvel::import_path_completion_item(candidate, range, true));
    }
    items = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_ImportPathCompletion10000Entries)->Unit(benchmark::kMillisecond);

}  // namespace
