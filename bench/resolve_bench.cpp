// The project compile from disk: a project of 100 files of about 10 KB each (a main schema that
// imports one model of each of 99 others), and a single main schema of about 10 MB; each also at
// twice the size, so that the cost can be seen to stay linear in the total size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "korvel/resolver.hpp"
#include "project_schema.hpp"

namespace {

namespace fs = std::filesystem;

using korvel::bench::generate_models;
using korvel::bench::kConfig;

int pairs_for(std::size_t bytes) {
  return static_cast<int>(bytes / generate_models(1000, 1).size()) + 1;
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A directory of its own for one benchmark, removed at its end.
struct ProjectOnDisk {
  fs::path root;
  std::size_t bytes = 0;

  explicit ProjectOnDisk(const std::string& name)
      : root(fs::temp_directory_path() /
             ("korvel-resolve-" + name + "-" + std::to_string(::getpid()))) {}
  ~ProjectOnDisk() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  void write(const std::string& relative, const std::string& text) {
    write_file(root / relative, text);
    bytes += text.size();
  }
};

void run(benchmark::State& state, const ProjectOnDisk& project) {
  const fs::path main = project.root / "schema.korvel";
  bool ok = true;
  for (auto _ : state) {
    auto resolved = korvel::resolve_schema(main);
    ok = resolved.ok();
    benchmark::DoNotOptimize(resolved);
  }
  if (!ok) state.SkipWithError("the generated project does not compile");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * project.bytes));
  state.counters["bytes"] = static_cast<double>(project.bytes);
}

// state.range(0): the number of files.
void BM_ResolveProject(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const int per_file = pairs_for(10 * 1024);
  ProjectOnDisk project("files" + std::to_string(files));
  std::string main = kConfig;
  for (int i = 1; i < files; ++i) {
    main += "import { Author" + std::to_string(i * per_file) + " } from \"./part" +
            std::to_string(i) + ".korvel\"\n";
    project.write("part" + std::to_string(i) + ".korvel", generate_models(i * per_file, per_file));
  }
  project.write("schema.korvel", main + "\n" + generate_models(0, per_file));
  run(state, project);
}
BENCHMARK(BM_ResolveProject)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

// state.range(0): megabytes of the single main schema.
void BM_ResolveSingleMainSchema(benchmark::State& state) {
  ProjectOnDisk project("single" + std::to_string(state.range(0)));
  project.write("schema.korvel",
                kConfig + generate_models(0, pairs_for(static_cast<std::size_t>(state.range(0)) *
                                                       1024 * 1024)));
  run(state, project);
}
BENCHMARK(BM_ResolveSingleMainSchema)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
