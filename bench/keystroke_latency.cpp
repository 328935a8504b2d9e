// Keystroke latency through the built server: a generated main schema of about 1 MB is opened,
// then 50 changes are sent one after the other, each the whole text with one more character
// typed into a comment; each change is timed from its sending to the arrival of its
// publishDiagnostics. The same runs on a project of 20 files (a main schema that imports 19
// others, about 1 MB in all, on disk), typing into the main schema. Then a project of 100 files of
// about 10 KB each, typing into one imported file: the time to the changed file's own list, and to
// the end of the publication of every file of the project. Prints the median and the 95th
// percentile of each run.
//
// Usage: keystroke_latency [server binary]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lsp_test_client.hpp"

namespace {

namespace fs = std::filesystem;
using korvel::testing::LspTestClient;
using korvel::testing::Message;
using Clock = std::chrono::steady_clock;

constexpr int kKeystrokes = 50;

const char* const kConfig =
    "config {\n"
    "  database = postgresql\n"
    "  database_url = env(\"DATABASE_URL\")\n"
    "}\n\n";

// Models `first` to `first + count - 1`, each with a post model that points back to it.
std::string generate_models(int first, int count) {
  std::string text;
  for (int i = first; i < first + count; ++i) {
    const std::string n = std::to_string(i);
    text += "enum Status" + n + " {\n  Active\n  Inactive\n  Banned\n}\n\n";
    text += "// Author number " + n + "\n";
    text += "model Author" + n + " {\n";
    text += "  id        Integer   @id @default(autoincrement())\n";
    text += "  name      String    @unique\n";
    text += "  email     String?   @default(\"none@example.com\")\n";
    text += "  score     Float     @default(-1.5)\n";
    text += "  active    Boolean   @default(true)\n";
    text += "  createdAt DateTime  @default(now())\n";
    text += "  status    Status" + n + "\n";
    text += "  posts     Post" + n + "[]\n";
    text += "  @@indexes([name, email])\n";
    text += "}\n\n";
    text += "model Post" + n + " {\n";
    text += "  id       Integer @id @default(autoincrement())\n";
    text += "  title    String\n";
    text += "  body     String?\n";
    text += "  authorId Integer\n";
    text += "  author   Author" + n +
            "? @relation(fields: [authorId], references: [id], onDelete: Cascade)\n";
    text += "}\n\n";
  }
  return text;
}

// The number of model pairs that makes about `bytes` bytes.
int pairs_for(std::size_t bytes) {
  const std::size_t one = generate_models(1000, 1).size();
  return static_cast<int>(bytes / one);
}

Message notification(const char* method, Message params) {
  return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

// Milliseconds from sending each change to its publication.
std::vector<double> type_into(LspTestClient& client, const std::string& uri, std::string text) {
  client.send(
      notification("textDocument/didOpen",
                   {{"textDocument",
                     {{"uri", uri}, {"languageId", "korvel"}, {"version", 1}, {"text", text}}}}));
  const auto published = [&](int version) {
    return client.read_until(
        [&](const Message& m) {
          return m.value("method", "") == "textDocument/publishDiagnostics" &&
                 m["params"]["uri"] == uri && m["params"].value("version", -1) == version;
        },
        std::chrono::seconds(60));
  };
  if (!published(1)) {
    std::fprintf(stderr, "no diagnostics for the opened document\n");
    std::exit(1);
  }

  // Typing goes into a comment in the middle of the text.
  const std::size_t middle = text.find("// Author number", text.size() / 2);
  std::size_t cursor = text.find('\n', middle);
  std::vector<double> times;
  for (int version = 2; version < 2 + kKeystrokes; ++version) {
    text.insert(cursor++, 1, static_cast<char>('a' + version % 26));
    const Message change = notification("textDocument/didChange",
                                        {{"textDocument", {{"uri", uri}, {"version", version}}},
                                         {"contentChanges", Message::array({{{"text", text}}})}});
    const auto start = Clock::now();
    client.send(change);
    if (!published(version)) {
      std::fprintf(stderr, "no diagnostics for version %d\n", version);
      std::exit(1);
    }
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return times;
}

// Milliseconds from sending each change of `uri` to its own first publication, and to the last
// publication of the project (`project_files` publications after the first one).
std::pair<std::vector<double>, std::vector<double>> type_into_project(LspTestClient& client,
                                                                      const std::string& uri,
                                                                      std::string text,
                                                                      int project_files) {
  const auto publications = [&](int count) {
    for (int i = 0; i < count; ++i) {
      if (!client.read_until(
              [](const Message& m) {
                return m.value("method", "") == "textDocument/publishDiagnostics";
              },
              std::chrono::seconds(60))) {
        std::fprintf(stderr, "publications stopped\n");
        std::exit(1);
      }
    }
  };
  client.send(
      notification("textDocument/didOpen",
                   {{"textDocument",
                     {{"uri", uri}, {"languageId", "korvel"}, {"version", 1}, {"text", text}}}}));
  publications(1 + project_files);

  std::size_t cursor = text.find('\n', text.find("// Author number"));
  std::vector<double> own;
  std::vector<double> whole;
  for (int version = 2; version < 2 + kKeystrokes; ++version) {
    text.insert(cursor++, 1, static_cast<char>('a' + version % 26));
    const Message change = notification("textDocument/didChange",
                                        {{"textDocument", {{"uri", uri}, {"version", version}}},
                                         {"contentChanges", Message::array({{{"text", text}}})}});
    const auto start = Clock::now();
    client.send(change);
    publications(1);
    own.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    publications(project_files);
    whole.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return {own, whole};
}

void report(const char* name, std::size_t bytes, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  const auto at = [&](double quantile) {
    const auto index =
        static_cast<std::size_t>(quantile * static_cast<double>(times.size() - 1) + 0.5);
    return times[index];
  };
  std::printf("%-28s %8zu bytes  median %7.2f ms  p95 %7.2f ms  max %7.2f ms\n", name, bytes,
              at(0.5), at(0.95), times.back());
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

int main(int argc, char** argv) {
  const char* server = argc > 1 ? argv[1] : KORVEL_SERVER_BINARY;
  const fs::path root =
      fs::temp_directory_path() / ("korvel-latency-" + std::to_string(::getpid()));
  const std::size_t megabyte = 1024 * 1024;

  {
    const std::string text = kConfig + generate_models(0, pairs_for(megabyte));
    const fs::path main = root / "single/korvel/schema.korvel";
    write_file(main, text);
    LspTestClient client(server);
    client.initialize();
    report("1 MB main schema", text.size(), type_into(client, "file://" + main.native(), text));
  }

  {
    const int files = 20;
    const int per_file = pairs_for(megabyte / files);
    const fs::path directory = root / "project/korvel";
    std::string main_text;
    for (int i = 1; i < files; ++i) {
      main_text += "import { Author" + std::to_string(i * per_file) + " } from \"./part" +
                   std::to_string(i) + ".korvel\"\n";
      write_file(directory / ("part" + std::to_string(i) + ".korvel"),
                 generate_models(i * per_file, per_file));
    }
    main_text += "\n" + std::string(kConfig) + generate_models(0, per_file);
    write_file(directory / "schema.korvel", main_text);
    LspTestClient client(server);
    client.initialize();
    report("20-file project, main file", main_text.size(),
           type_into(client, "file://" + (directory / "schema.korvel").native(), main_text));
  }

  {
    const int files = 100;
    const int per_file = pairs_for(10 * 1024);
    const fs::path directory = root / "hundred/korvel";
    std::string main_text = kConfig;
    for (int i = 1; i < files; ++i) {
      main_text += "import { Author" + std::to_string(i * per_file) + " } from \"./part" +
                   std::to_string(i) + ".korvel\"\n";
      write_file(directory / ("part" + std::to_string(i) + ".korvel"),
                 generate_models(i * per_file, per_file));
    }
    main_text += "\n" + generate_models(0, per_file);
    write_file(directory / "schema.korvel", main_text);
    const std::string part = generate_models(50 * per_file, per_file);
    LspTestClient client(server);
    client.initialize();
    auto [own, whole] =
        type_into_project(client, "file://" + (directory / "part50.korvel").native(), part, files);
    report("100-file project, own list", part.size(), std::move(own));
    report("100-file project, all files", part.size(), std::move(whole));
  }

  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
