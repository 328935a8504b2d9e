// A keystroke in a project through the server's document road, without the transport: the
// changed file analysed and published, its project loaded (every other file from the cache) and
// every file of the project published again with its import diagnostics. The publications are
// encoded and dropped, as the connection never starts. Ten files of the project are open, by
// their own paths or, as an editor that keeps a symbolic link's path opens them, through a link
// to the project's directory; the project publication names each open file by the editor's URL.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "analysis/file_url.hpp"
#include "lsp/connection.hpp"
#include "project_schema.hpp"
#include "server/schema_server.hpp"
#include "temp_directory.hpp"

namespace {

namespace fs = std::filesystem;
using korvel::bench::generate_models;

// 100 files of about 10 KB, a main schema importing the 99 others, as the keystroke latency
// program's project of 100 files; typing into the comment of part50.korvel.
void BM_KeystrokeProjectPublication(benchmark::State& state) {
  const bool through_link = state.range(0) != 0;
  const korvel::testing::TempDirectory directory;
  const int files = 100;
  const int per_file = 8;
  std::string main_text = korvel::bench::kConfig;
  for (int i = 1; i < files; ++i) {
    main_text += "import { Author" + std::to_string(i * per_file) + " } from \"./part" +
                 std::to_string(i) + ".korvel\"\n";
    directory.write("project/korvel/part" + std::to_string(i) + ".korvel",
                    generate_models(i * per_file, per_file));
  }
  main_text += "\n" + generate_models(0, per_file);
  directory.write("project/korvel/schema.korvel", main_text);
  fs::create_directory_symlink(directory / "project", directory / "link");
  const fs::path opened_in = directory / (through_link ? "link/korvel" : "project/korvel");

  korvel::Connection connection(-1, -1);
  korvel::SchemaServer server = korvel::new_schema_server(connection.client());
  for (int i = 45; i < 55; ++i) {
    const std::string name = "part" + std::to_string(i) + ".korvel";
    server.on_document_change(*korvel::path_to_file_url(opened_in / name),
                              generate_models(i * per_file, per_file), 1);
  }
  const std::string url = *korvel::path_to_file_url(opened_in / "part50.korvel");
  std::string text = generate_models(50 * per_file, per_file);
  std::size_t cursor = text.find('\n', text.find("// Author number"));
  int version = 1;
  for (auto _ : state) {
    text.insert(cursor++, 1, static_cast<char>('a' + version % 26));
    server.on_document_change(url, text, ++version);
  }
}
BENCHMARK(BM_KeystrokeProjectPublication)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
