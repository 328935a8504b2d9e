// The phases of one keystroke on the 1 MB main schema that the keystroke latency program edits,
// each timed alone: the parse, the index, the document checks without the compile, the compile,
// the whole analysis and diagnostics of a change, and freeing a replaced document. Together they
// show where a keystroke's time goes, and each must stay close to linear at 10 MB.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/document_index.hpp"
#include "analysis/schema_document.hpp"
#include "diagnostics/document_diagnostics.hpp"
#include "korvel/checker.hpp"
#include "korvel/formatter.hpp"
#include "korvel/parser.hpp"
#include "korvel/text_change.hpp"
#include "project_schema.hpp"

namespace {

// A main schema of about `megabytes` MB, built as the keystroke latency program builds it.
std::string keystroke_schema(int megabytes) {
  const std::size_t one = korvel::bench::generate_models(1000, 1).size();
  const int pairs = static_cast<int>(static_cast<std::size_t>(megabytes) * 1024 * 1024 / one);
  return korvel::bench::kConfig + korvel::bench::generate_models(0, pairs);
}

void set_bytes(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The document checks and the compile read the whole syntax tree. Timed in a loop, the tree of
// the 1 MB schema stays in the processor's last-level cache from one run to the next while that
// of the 10 MB schema does not, so their /10 to /1 ratio measures the cache as much as the
// work. The variants `FromMemory` read a buffer larger than the last-level cache before each run,
// out of the timing, so that both sizes start from memory.
class CacheEvictor {
 public:
  void evict() {
    std::uint64_t sum = 0;
    for (std::size_t at = 0; at < buffer_.size(); at += 8) sum += buffer_[at];
    benchmark::DoNotOptimize(sum);
  }

 private:
  // Twice the last-level cache the system reports (a virtual machine may report the cache of
  // the whole processor), or 256 MB where it reports none.
  static std::size_t words() {
    const long reported = sysconf(_SC_LEVEL3_CACHE_SIZE);
    const std::size_t bytes =
        reported > 0 ? 2 * static_cast<std::size_t>(reported) : std::size_t{256} << 20;
    return bytes / sizeof(std::uint64_t);
  }

  std::vector<std::uint64_t> buffer_ = std::vector<std::uint64_t>(words(), 1);
};

// Called at the start of each timed run: with `from_memory`, empties the caches out of the timing.
class RunStart {
 public:
  explicit RunStart(bool from_memory) {
    if (from_memory) evictor_.emplace();
  }

  void operator()(benchmark::State& state) {
    if (!evictor_) return;
    state.PauseTiming();
    evictor_->evict();
    state.ResumeTiming();
  }

 private:
  std::optional<CacheEvictor> evictor_;
};

// Times `phase` in a loop; `from_memory`, with the caches emptied before each run.
template <class Phase>
void time_phase(benchmark::State& state, const std::string& text, bool from_memory, Phase phase) {
  RunStart start(from_memory);
  for (auto _ : state) {
    start(state);
    phase();
  }
  set_bytes(state, text);
}

// The schema of about `megabytes` MB, and the same with a character typed where the keystroke
// latency program types into a comment.
std::array<std::string, 2> typed_texts(int megabytes) {
  std::array<std::string, 2> texts = {keystroke_schema(megabytes), {}};
  texts[1] = texts[0];
  texts[1].insert(korvel::bench::typing_cursor(texts[0], false), 1, 'x');
  return texts;
}

void parse_pass(benchmark::State& state, bool from_memory) {
  const std::string text = keystroke_schema(static_cast<int>(state.range(0)));
  time_phase(state, text, from_memory,
             [&] { benchmark::DoNotOptimize(korvel::parse_schema_text(text)); });
}

void BM_KeystrokeParse(benchmark::State& state) {
  parse_pass(state, false);
}
BENCHMARK(BM_KeystrokeParse)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// The parse of the 1 MB schema with a syntax error: a line that no rule accepts, near the start
// (argument 0) or near the end (argument 1) of the text. Editing makes such texts between
// most keystrokes, and their error must cost no more than a text that parses.
void BM_KeystrokeParseFailing(benchmark::State& state) {
  std::string text = keystroke_schema(1);
  const std::size_t line =
      state.range(0) == 0 ? text.find('\n', 300) + 1 : text.find('\n', text.size() - 300) + 1;
  text.insert(line, "%%\n");
  if (korvel::parse_schema_text(text).ok()) {
    state.SkipWithError("the text parses");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(korvel::parse_schema_text(text));
  set_bytes(state, text);
}
BENCHMARK(BM_KeystrokeParseFailing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void index_pass(benchmark::State& state, bool from_memory) {
  const std::string text = keystroke_schema(static_cast<int>(state.range(0)));
  time_phase(state, text, from_memory,
             [&] { benchmark::DoNotOptimize(korvel::build_document_index(text)); });
}

void BM_KeystrokeIndex(benchmark::State& state) {
  index_pass(state, false);
}
BENCHMARK(BM_KeystrokeIndex)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// The index of a text with one character typed, built from the index of the text before, as the
// server builds it for a change that leaves the rest standing. The two texts take turns, so each
// run starts from the other's index.
void index_update_pass(benchmark::State& state, bool from_memory) {
  const std::array<std::string, 2> texts = typed_texts(static_cast<int>(state.range(0)));
  korvel::DocumentIndex indexes[2] = {korvel::build_document_index(texts[0]),
                                      korvel::build_document_index(texts[1])};
  int turn = 0;
  RunStart start(from_memory);
  for (auto _ : state) {
    start(state);
    std::optional<korvel::DocumentIndex> updated =
        korvel::update_document_index(indexes[turn], texts[1 - turn]);
    if (!updated) {
      state.SkipWithError("the change was not kept");
      return;
    }
    state.PauseTiming();
    indexes[1 - turn] = std::move(*updated);
    turn = 1 - turn;
    state.ResumeTiming();
  }
  set_bytes(state, texts[0]);
}

void BM_KeystrokeIndexUpdate(benchmark::State& state) {
  index_update_pass(state, false);
}
BENCHMARK(BM_KeystrokeIndexUpdate)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// The diagnostic pass: as a main schema, the document checks and the single-file compile, which
// share what they read from the tree's fields; as another document, the checks alone (such a
// document skips the compile and the config checks, which cost little besides the compile).
void diagnostics_pass(benchmark::State& state, bool is_main, bool from_memory) {
  const std::string text = keystroke_schema(static_cast<int>(state.range(0)));
  const korvel::DocumentIndex index = korvel::build_document_index(text);
  const korvel::Result<korvel::Schema> tree = korvel::parse_schema_text(text);
  time_phase(state, text, from_memory, [&] {
    benchmark::DoNotOptimize(korvel::compute_document_diagnostics(text, index, tree, is_main));
  });
}

// The single-file compile of the main schema's tree.
void compile_pass(benchmark::State& state, bool from_memory) {
  const std::string text = keystroke_schema(static_cast<int>(state.range(0)));
  const korvel::Result<korvel::Schema> tree = korvel::parse_schema_text(text);
  time_phase(state, text, from_memory,
             [&] { benchmark::DoNotOptimize(korvel::compile_parsed_schema(tree.value())); });
}

void BM_KeystrokeChecks(benchmark::State& state) {
  diagnostics_pass(state, false, false);
}
BENCHMARK(BM_KeystrokeChecks)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_KeystrokeCompile(benchmark::State& state) {
  compile_pass(state, false);
}
BENCHMARK(BM_KeystrokeCompile)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_KeystrokeDiagnostics(benchmark::State& state) {
  diagnostics_pass(state, true, false);
}
BENCHMARK(BM_KeystrokeDiagnostics)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// What the server does with the text of a change before it publishes: analysis with the tree,
// then the main schema's diagnostics, and freeing the document it replaces. As in the server,
// the replaced document is freed once the new one is built: freeing each document before the
// next is built would leave the whole heap free at once, which the allocator then hands back to
// the system, and every run would fault fresh pages in.
void BM_KeystrokeWhole(benchmark::State& state) {
  const std::string text = keystroke_schema(static_cast<int>(state.range(0)));
  std::optional<korvel::AnalyzedDocument> replaced;
  for (auto _ : state) {
    korvel::AnalyzedDocument analyzed = korvel::analyze_document_and_tree(text);
    benchmark::DoNotOptimize(korvel::compute_document_diagnostics(
        analyzed.document->text, analyzed.document->index, analyzed.parsed.tree, true));
    replaced = std::move(analyzed);
  }
  set_bytes(state, text);
}
BENCHMARK(BM_KeystrokeWhole)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// The same for a character typed at each run, as the server takes a change: the document it
// replaces lends its index and the parse of its text, and its diagnostics, which a change of
// white space and comments alone only moves. `typed` is the character: a letter, or a line feed,
// which moves every line after it. It goes where the keystroke latency program types, into a
// comment, or with `into_name` into a field's name, which the diagnostics must read again.
void typed_pass(benchmark::State& state, char typed, bool into_name, bool from_memory = false) {
  std::string text = keystroke_schema(static_cast<int>(state.range(0)));
  std::size_t cursor = korvel::bench::typing_cursor(text, into_name);
  // The document as opened, out of the timing: opening costs many keystrokes, and a run of the
  // loop that began with it would count a share of it that shrinks with the number of runs, and
  // so weighs more at 10 MB, where there are fewer.
  korvel::AnalyzedDocument replaced = korvel::analyze_document_and_tree(text);
  std::vector<korvel::Diagnostic> diagnostics = korvel::compute_document_diagnostics(
      replaced.document->text, replaced.document->index, replaced.parsed.tree, true);
  RunStart start(from_memory);
  for (auto _ : state) {
    start(state);
    text.insert(cursor++, 1, typed);
    korvel::AnalyzedDocument analyzed =
        korvel::analyze_document_and_tree(text, replaced.document, std::move(replaced.parsed));
    std::optional<std::vector<korvel::Diagnostic>> moved;
    if (analyzed.space_change)
      moved = korvel::move_diagnostics(diagnostics, *analyzed.space_change);
    diagnostics =
        moved ? std::move(*moved)
              : korvel::compute_document_diagnostics(
                    analyzed.document->text, analyzed.document->index, analyzed.parsed.tree, true);
    benchmark::DoNotOptimize(diagnostics);
    replaced = std::move(analyzed);
  }
  set_bytes(state, text);
}

void BM_KeystrokeWholeTyped(benchmark::State& state) {
  typed_pass(state, 'x', false);
}
BENCHMARK(BM_KeystrokeWholeTyped)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_KeystrokeWholeTypedLine(benchmark::State& state) {
  typed_pass(state, '\n', false);
}
BENCHMARK(BM_KeystrokeWholeTypedLine)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_KeystrokeWholeTypedName(benchmark::State& state) {
  typed_pass(state, 'x', true);
}
BENCHMARK(BM_KeystrokeWholeTypedName)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_KeystrokeChecksFromMemory(benchmark::State& state) {
  diagnostics_pass(state, false, true);
}
BENCHMARK(BM_KeystrokeChecksFromMemory)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_KeystrokeCompileFromMemory(benchmark::State& state) {
  compile_pass(state, true);
}
BENCHMARK(BM_KeystrokeCompileFromMemory)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_KeystrokeDiagnosticsFromMemory(benchmark::State& state) {
  diagnostics_pass(state, true, true);
}
BENCHMARK(BM_KeystrokeDiagnosticsFromMemory)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// Freeing a document and its tree; built, and with `from_memory` the caches emptied, out of the
// timing.
void free_pass(benchmark::State& state, bool from_memory) {
  const std::string text = keystroke_schema(static_cast<int>(state.range(0)));
  std::optional<CacheEvictor> evictor;
  if (from_memory) evictor.emplace();
  for (auto _ : state) {
    state.PauseTiming();
    auto analyzed =
        std::make_unique<korvel::AnalyzedDocument>(korvel::analyze_document_and_tree(text));
    if (evictor) evictor->evict();
    state.ResumeTiming();
    analyzed.reset();
  }
  set_bytes(state, text);
}

void BM_KeystrokeFreeDocument(benchmark::State& state) {
  free_pass(state, false);
}
BENCHMARK(BM_KeystrokeFreeDocument)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// Formatting the main schema, as the editor asks for it between keystrokes.
void format_pass(benchmark::State& state, bool from_memory) {
  const std::string text = keystroke_schema(static_cast<int>(state.range(0)));
  korvel::FormatOptions options;
  options.max_width = 100;
  options.indent_size = 2;
  options.final_newline = true;
  time_phase(state, text, from_memory,
             [&] { benchmark::DoNotOptimize(korvel::format_main_schema(text, options)); });
}

void BM_KeystrokeFormatMainSchema(benchmark::State& state) {
  format_pass(state, false);
}
BENCHMARK(BM_KeystrokeFormatMainSchema)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// The phases that write or walk a whole tree or index, started from memory as the checks above.
void BM_KeystrokeParseFromMemory(benchmark::State& state) {
  parse_pass(state, true);
}
BENCHMARK(BM_KeystrokeParseFromMemory)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_KeystrokeIndexFromMemory(benchmark::State& state) {
  index_pass(state, true);
}
BENCHMARK(BM_KeystrokeIndexFromMemory)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_KeystrokeFreeDocumentFromMemory(benchmark::State& state) {
  free_pass(state, true);
}
BENCHMARK(BM_KeystrokeFreeDocumentFromMemory)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_KeystrokeFormatMainSchemaFromMemory(benchmark::State& state) {
  format_pass(state, true);
}
BENCHMARK(BM_KeystrokeFormatMainSchemaFromMemory)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// The phases of a change that keep most of what they read, started from memory.
void BM_KeystrokeIndexUpdateFromMemory(benchmark::State& state) {
  index_update_pass(state, true);
}
BENCHMARK(BM_KeystrokeIndexUpdateFromMemory)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_KeystrokeWholeTypedFromMemory(benchmark::State& state) {
  typed_pass(state, 'x', false, true);
}
BENCHMARK(BM_KeystrokeWholeTypedFromMemory)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_KeystrokeWholeTypedLineFromMemory(benchmark::State& state) {
  typed_pass(state, '\n', false, true);
}
BENCHMARK(BM_KeystrokeWholeTypedLineFromMemory)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_KeystrokeWholeTypedNameFromMemory(benchmark::State& state) {
  typed_pass(state, 'x', true, true);
}
BENCHMARK(BM_KeystrokeWholeTypedNameFromMemory)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// What every change of a document costs at least, whatever is built from it: the editor sends
// the whole new text, which the server copies into the new document and compares with the text
// before to find what changed. Timed in a loop, they show how much faster this machine reads and
// writes 1 MB that stays in its caches than 10 MB that does not: a phase whose time goes to
// moving its data scales from 1 to 10 MB in a loop about as these do, however little it moves.
void BM_KeystrokeTextCopy(benchmark::State& state) {
  const std::string text = keystroke_schema(static_cast<int>(state.range(0)));
  std::string copy;
  for (auto _ : state) {
    copy = text;
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  set_bytes(state, text);
}
BENCHMARK(BM_KeystrokeTextCopy)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_KeystrokeTextChange(benchmark::State& state) {
  const std::array<std::string, 2> texts = typed_texts(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(korvel::find_text_change(texts[0], texts[1]));
  set_bytes(state, texts[0]);
}
BENCHMARK(BM_KeystrokeTextChange)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
