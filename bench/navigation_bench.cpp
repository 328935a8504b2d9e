// Requests at a position, through the server's handlers as the connection calls them: hover,
// definition, highlights, references and rename on the 1 MB generated schema opened as a main
// schema, and a rename across a project of 100 files that all use one model. Also what a request
// would cost if its context copied the document's index instead of sharing it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include "analysis/file_url.hpp"
#include "analysis/index_queries.hpp"
#include "analysis/schema_document.hpp"
#include "generated_schema.hpp"
#include "lsp/connection.hpp"
#include "server/methods.hpp"
#include "server/schema_server.hpp"

namespace {

namespace fs = std::filesystem;

// A fresh directory removed with its files when the benchmark ends.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (fs::temp_directory_path() / "korvel-bench-XXXXXX").native();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = fs::canonical(pattern);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  fs::path write(const std::string& relative, const std::string& text) const {
    const fs::path file = path_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

 private:
  fs::path path_;
};

// A server without an editor: documents are put in its table directly, as an open would store
// them, and handlers are called through its method table.
class Session {
 public:
  Session() : server_(korvel::new_schema_server(connection_.client())) {
    methods_ = korvel::schema_server_methods(server_);
  }

  std::string open(const fs::path& file, const std::string& text) {
    const std::string url = *korvel::path_to_file_url(file);
    korvel::SharedDocument document = korvel::analyze_document(text);
    server_.open_documents().write([&](korvel::OpenDocumentTable& table) {
      table[url] = korvel::OpenDocument{std::move(document), 1};
    });
    return url;
  }

  // The answer as the handler gives it; these handlers answer with JSON values, not text.
  korvel::OrderedJson ask(const char* method, const korvel::Json& params) const {
    korvel::RequestResult result = (*methods_.find_request(method))(params, korvel::CancelToken());
    return std::move(std::get<korvel::OrderedJson>(result));
  }

 private:
  korvel::Connection connection_{-1, -1};
  korvel::SchemaServer server_;
  korvel::MethodTable methods_;
};

// The position of the first character of `needle`'s first occurrence after `after`.
korvel::Json position_of(const std::string& text, const std::string& needle,
                         const std::string& after = "") {
  const std::size_t offset = text.find(needle, text.find(after));
  const auto line = std::count(text.begin(), text.begin() + offset, '\n');
  const std::size_t line_start = text.rfind('\n', offset);
  return {{"line", line},
          {"character", line_start == std::string::npos ? offset : offset - line_start - 1}};
}

korvel::Json at(const std::string& url, korvel::Json position) {
  return {{"textDocument", {{"uri", url}}}, {"position", std::move(position)}};
}

// The 1 MB schema opened as `korvel/schema.korvel`, and a request on the type `Model999` of
// the `owner` field of `Model1000`.
struct LargeSchema {
  ScratchDirectory directory;
  Session session;
  std::string text = korvel::bench::generate_schema(2000);
  std::string url = session.open(directory.write("korvel/schema.korvel", text), text);
  korvel::Json params = at(url, position_of(text, "Model999?", "model Model1000 {"));
};

LargeSchema& large_schema() {
  static LargeSchema schema;
  return schema;
}

void run(benchmark::State& state, const char* method, const korvel::Json& params) {
  const LargeSchema& schema = large_schema();
  if (schema.session.ask(method, params).is_null()) state.SkipWithError("no answer");
  for (auto _ : state) {
    benchmark::DoNotOptimize(schema.session.ask(method, params));
  }
}

void BM_Hover1MB(benchmark::State& state) {
  run(state, "textDocument/hover", large_schema().params);
}
BENCHMARK(BM_Hover1MB)->Unit(benchmark::kMillisecond);

void BM_Definition1MB(benchmark::State& state) {
  run(state, "textDocument/definition", large_schema().params);
}
BENCHMARK(BM_Definition1MB)->Unit(benchmark::kMillisecond);

void BM_Highlights1MB(benchmark::State& state) {
  run(state, "textDocument/documentHighlight", large_schema().params);
}
BENCHMARK(BM_Highlights1MB)->Unit(benchmark::kMillisecond);

void BM_References1MB(benchmark::State& state) {
  korvel::Json params = large_schema().params;
  params["context"] = {{"includeDeclaration", true}};
  run(state, "textDocument/references", params);
}
BENCHMARK(BM_References1MB)->Unit(benchmark::kMillisecond);

void BM_Rename1MB(benchmark::State& state) {
  korvel::Json params = large_schema().params;
  params["newName"] = "Renamed";
  run(state, "textDocument/rename", params);
}
BENCHMARK(BM_Rename1MB)->Unit(benchmark::kMillisecond);

// A field rename: its declaration, a relation's `references` list in the next model, and the
// block attributes of its own model.
void BM_RenameField1MB(benchmark::State& state) {
  const LargeSchema& schema = large_schema();
  korvel::Json params = at(schema.url, position_of(schema.text, "email", "model Model1000 {"));
  params["newName"] = "mail";
  run(state, "textDocument/rename", params);
}
BENCHMARK(BM_RenameField1MB)->Unit(benchmark::kMillisecond);

// What each request would pay on top if its context copied the index.
void BM_CopyIndex1MB(benchmark::State& state) {
  const korvel::SharedDocument document = korvel::analyze_document(large_schema().text);
  for (auto _ : state) {
    benchmark::DoNotOptimize(korvel::with_imported_declarations(document->index, {}));
  }
}
BENCHMARK(BM_CopyIndex1MB)->Unit(benchmark::kMillisecond);

// `korvel/schema.korvel` imports 99 files; `User` is declared in users.korvel, and every file
// imports it and names it in a field. The main schema is open; the others are read from disk
// (and cached after the first request).
void BM_RenameAcross100Files(benchmark::State& state) {
  ScratchDirectory directory;
  Session session;
  const std::string user_model = "model User {\n  id   Integer @id\n  name String\n}\n";
  directory.write("korvel/users.korvel", user_model);
  std::string main = "import { User } from \"users.korvel\"\n";
  for (int i = 0; i < 98; ++i) {
    const std::string n = std::to_string(i);
    main += "import { Part" + n + " } from \"parts/part" + n + ".korvel\"\n";
    directory.write("korvel/parts/part" + n + ".korvel",
                    "import { User } from \"../users.korvel\"\n\nmodel Part" + n +
                        " {\n  id      Integer @id\n  ownerId Integer\n  owner   User    "
                        "@relation(fields: [ownerId], references: [id])\n}\n");
  }
  main += "\nmodel Account {\n  id   Integer @id\n  user User\n}\n";
  const std::string url = session.open(directory.write("korvel/schema.korvel", main), main);
  korvel::Json params = at(url, position_of(main, "User", "model Account"));
  params["newName"] = "Member";
  const korvel::OrderedJson first = session.ask("textDocument/rename", params);
  if (first["changes"].size() != 100) state.SkipWithError("not every file renamed");
  for (auto _ : state) {
    benchmark::DoNotOptimize(session.ask("textDocument/rename", params));
  }
}
BENCHMARK(BM_RenameAcross100Files)->Unit(benchmark::kMillisecond);

}  // namespace
