// Keystroke latency through the built server, beside what bounds it: for each size a fresh server
// opens a generated main schema, then receives changes one after the other, each the whole text
// with one more character typed into a comment, and each change is timed from its sending to the
// arrival of its publishDiagnostics. Beside it, in the same run and the same server:
// - the transport floor: a request of an unknown method carrying the same text, timed to its
//   error answer, which is what reading and decoding the message alone costs;
// - the time from opening the document to its diagnostics, and of formatting it;
// - the server's peak memory (VmHWM) after the keystrokes, and its resident memory.
// Then a document is opened and closed several times in one server, printing the resident memory
// after each close (memory given back on close), and the keystrokes run on a project of 20 files
// (a main schema that imports 19 others, about 1 MB in all, on disk), typing into the main schema,
// and on a project of 100 files, typing into an imported one.
//
// The server is shut down and exited properly, so it can run under a profiler given as the
// server binary (a script that execs the profiler on the real binary).
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "lsp_test_client.hpp"
#include "project_schema.hpp"

namespace {

namespace fs = std::filesystem;
using korvel::testing::LspTestClient;
using korvel::testing::Message;
using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "Usage: keystroke_latency [options] [server binary]\n"
    "\n"
    "Times keystrokes, the transport floor, opening and formatting of generated main schemas\n"
    "through the language server binary, and reports the server's peak memory.\n"
    "\n"
    "Options:\n"
    "  --sizes LIST      sizes in MB of the main schemas, comma separated (default 1,10)\n"
    "  --keystrokes N    changes timed per size (default 30)\n"
    "  --reopen N        open and close a 9.4 MB document N times; 0 skips it (default 12)\n"
    "  --no-project      skip the 20-file and 100-file projects\n"
    "  --into-name       type into a field's name instead of a comment, so that every keystroke\n"
    "                    changes what the schema says\n"
    "  --help            print this text\n";

struct Options {
  std::vector<double> sizes{1, 10};
  int keystrokes = 30;
  int reopen = 12;
  bool project = true;
  bool into_name = false;
  std::string server = KORVEL_SERVER_BINARY;
};

// A failure of the run: reported, the temporary folder removed, exit status 1.
struct RunFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

bool parse_count(std::string_view text, int& value) {
  if (text.empty() || text.size() > 6) return false;
  int result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  value = result;
  return true;
}

bool parse_sizes(const std::string& text, std::vector<double>& sizes) {
  sizes.clear();
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ',')) {
    char* end = nullptr;
    const double size = std::strtod(item.c_str(), &end);
    if (item.empty() || end != item.c_str() + item.size() || !(size > 0) || size > 200) {
      return false;
    }
    sizes.push_back(size);
  }
  return !sizes.empty();
}

// Nothing when the arguments are wrong (the usage is printed then).
std::optional<Options> parse_options(int argc, char** argv, bool& help) {
  Options options;
  bool server_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const bool has_value = i + 1 < argc;
    if (argument == "--help" || argument == "-h") {
      help = true;
      return std::nullopt;
    }
    if (argument == "--sizes" && has_value) {
      if (!parse_sizes(argv[++i], options.sizes)) return std::nullopt;
    } else if (argument == "--keystrokes" && has_value) {
      if (!parse_count(argv[++i], options.keystrokes) || options.keystrokes == 0) {
        return std::nullopt;
      }
    } else if (argument == "--reopen" && has_value) {
      if (!parse_count(argv[++i], options.reopen)) return std::nullopt;
    } else if (argument == "--no-project") {
      options.project = false;
    } else if (argument == "--into-name") {
      options.into_name = true;
    } else if (!argument.starts_with("-") && !server_given) {
      options.server = argv[i];
      server_given = true;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

using korvel::bench::generate_models;
using korvel::bench::kConfig;

// The number of model pairs that makes about `bytes` bytes.
int pairs_for(double bytes) {
  const std::size_t one = generate_models(1000, 1).size();
  return std::max(1, static_cast<int>(bytes / static_cast<double>(one)));
}

std::string main_schema_of(double megabytes) {
  return kConfig + generate_models(0, pairs_for(megabytes * 1024 * 1024));
}

Message notification(const char* method, Message params) {
  return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Quantiles {
  double median = 0;
  double p95 = 0;
  double max = 0;
};

Quantiles quantiles_of(std::vector<double> times) {
  if (times.empty()) return {};
  std::sort(times.begin(), times.end());
  const auto at = [&](double quantile) {
    const auto index =
        static_cast<std::size_t>(quantile * static_cast<double>(times.size() - 1) + 0.5);
    return times[index];
  };
  return {at(0.5), at(0.95), times.back()};
}

// A server started for one measurement, ended with shutdown and exit.
class Session {
 public:
  explicit Session(const std::string& server) : client_(server.c_str()) {
    if (!client_.initialize()) throw RunFailure("the server did not answer initialize");
  }

  ~Session() {
    if (client_.request(next_id_++, "shutdown")) {
      client_.read_until([](const Message& m) { return m.contains("id") && !m.contains("method"); },
                         std::chrono::seconds(60));
      client_.notify("exit");
      client_.wait_exit(std::chrono::seconds(10));
    }
  }

  LspTestClient& client() { return client_; }
  int next_id() { return next_id_++; }

  // Waits for the publication of `uri` with `version` (none: a publication without version).
  void await_diagnostics(const std::string& uri, std::optional<int> version) {
    const bool published =
        client_
            .read_until(
                [&](const Message& m) {
                  if (m.value("method", "") != "textDocument/publishDiagnostics" ||
                      m["params"]["uri"] != uri) {
                    return false;
                  }
                  const Message& params = m["params"];
                  return version ? params.value("version", -1) == *version
                                 : !params.contains("version");
                },
                std::chrono::seconds(120))
            .has_value();
    if (!published) throw RunFailure("no diagnostics for " + uri);
  }

  // Waits for the answer to request `id`, answering the server's configuration requests with
  // defaults meanwhile. `arrived`, when given, is set to the moment the answer's last byte was
  // read, before the client's own decoding of it (a formatting answer holds the whole document).
  Message await_answer(int id, Clock::time_point* arrived = nullptr) {
    for (;;) {
      std::optional<std::string> body = client_.read_body(std::chrono::seconds(120));
      if (!body) throw RunFailure("no answer to request " + std::to_string(id));
      if (arrived != nullptr) *arrived = Clock::now();
      std::optional<Message> message = Message::parse(*body);
      if (message->value("method", "") == "workspace/configuration") {
        const std::size_t items = (*message)["params"]["items"].size();
        client_.reply((*message)["id"], Message(std::vector<Message>(items, nullptr)));
        continue;
      }
      if (message->contains("id") && (*message)["id"] == id && !message->contains("method")) {
        return *message;
      }
    }
  }

  // Processor time of the server (all its threads, user and system) in milliseconds: on a
  // loaded machine a steadier figure than the wall time.
  double cpu_milliseconds() const {
    return (stat_field(14) + stat_field(15)) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

  // Minor page faults of the server so far: fresh memory touched for the first time, costly on
  // some virtual machines.
  double page_faults() const { return stat_field(10); }

  // Field `number` (counted from 1, as in proc(5)) of the server's stat file.
  double stat_field(int number) const {
    std::ifstream stat("/proc/" + std::to_string(client_.pid()) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name, which is in parentheses and may hold spaces.
    std::stringstream fields(content.substr(content.rfind(')') + 2));
    std::string field;
    for (int i = 3; fields >> field; ++i) {
      if (i == number) return std::strtod(field.c_str(), nullptr);
    }
    return 0;
  }

  // Peak and current resident memory of the server in bytes, from its status file.
  std::pair<double, double> memory() const {
    std::ifstream status("/proc/" + std::to_string(client_.pid()) + "/status");
    double peak = 0;
    double resident = 0;
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("VmHWM:")) peak = std::strtod(line.c_str() + 6, nullptr) * 1024;
      if (line.starts_with("VmRSS:")) resident = std::strtod(line.c_str() + 6, nullptr) * 1024;
    }
    return {peak, resident};
  }

 private:
  LspTestClient client_;
  int next_id_ = 1;
};

// The opening of a document with `text`, written out.
std::string open_message(const std::string& uri, int version, const std::string& text) {
  return notification(
             "textDocument/didOpen",
             {{"textDocument",
               {{"uri", uri}, {"languageId", "korvel"}, {"version", version}, {"text", text}}}})
      .dump();
}

// A full-text change of the document to `text`, written out.
std::string change_message(const std::string& uri, int version, const std::string& text) {
  return notification("textDocument/didChange",
                      {{"textDocument", {{"uri", uri}, {"version", version}}},
                       {"contentChanges", Message::array({{{"text", text}}})}})
      .dump();
}

double open_document(Session& session, const std::string& uri, const std::string& text,
                     int version) {
  const std::string open = open_message(uri, version, text);
  const auto start = Clock::now();
  session.client().send_body(open);
  session.await_diagnostics(uri, version);
  return milliseconds_since(start);
}

// Milliseconds from sending each change to its publication; the text keeps the typed characters.
std::vector<double> type_into(Session& session, const std::string& uri, std::string& text,
                              int first_version, int keystrokes, bool into_name = false) {
  std::size_t cursor = korvel::bench::typing_cursor(text, into_name);
  if (cursor == std::string::npos) throw RunFailure("no comment or field name to type into");
  std::vector<double> times;
  for (int version = first_version; version < first_version + keystrokes; ++version) {
    text.insert(cursor++, 1, static_cast<char>('a' + version % 26));
    // The message is written out before the clock starts: the client's own encoding is no part
    // of the server's latency.
    const std::string change = change_message(uri, version, text);
    const auto start = Clock::now();
    session.client().send_body(change);
    session.await_diagnostics(uri, version);
    times.push_back(milliseconds_since(start));
  }
  return times;
}

// An unknown method carrying the text: answered "Method not found" once the message is read.
std::vector<double> transport_floor(Session& session, const std::string& uri,
                                    const std::string& text, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const int id = session.next_id();
    const std::string request =
        Message{{"jsonrpc", "2.0"},
                {"id", id},
                {"method", "korvel/unknownMethod"},
                {"params", {{"textDocument", {{"uri", uri}}}, {"text", text}}}}
            .dump();
    const auto start = Clock::now();
    session.client().send_body(request);
    session.await_answer(id);
    times.push_back(milliseconds_since(start));
  }
  return times;
}

std::vector<double> format_times(Session& session, const std::string& uri, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const int id = session.next_id();
    const Message params = {{"textDocument", {{"uri", uri}}},
                            {"options", {{"tabSize", 2}, {"insertSpaces", true}}}};
    const auto start = Clock::now();
    session.client().request(id, "textDocument/formatting", params);
    Clock::time_point arrived;
    const Message answer = session.await_answer(id, &arrived);
    times.push_back(std::chrono::duration<double, std::milli>(arrived - start).count());
    if (answer.contains("error")) throw RunFailure("formatting failed: " + answer.dump());
  }
  return times;
}

double megabytes(double bytes) {
  return bytes / (1024 * 1024);
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

void measure_size(const Options& options, const fs::path& root, double size) {
  std::string text = main_schema_of(size);
  const fs::path main =
      root / ("single" + std::to_string(static_cast<int>(size * 1000))) / "korvel/schema.korvel";
  write_file(main, text);
  const std::string uri = "file://" + main.native();
  Session session(options.server);

  const double open = open_document(session, uri, text, 1);
  const int floor_runs = 9;
  double cpu = session.cpu_milliseconds();
  const Quantiles floor = quantiles_of(transport_floor(session, uri, text, floor_runs));
  const double floor_cpu = (session.cpu_milliseconds() - cpu) / floor_runs;
  cpu = session.cpu_milliseconds();
  const double faults = session.page_faults();
  const Quantiles keys =
      quantiles_of(type_into(session, uri, text, 2, options.keystrokes, options.into_name));
  const double keystroke_cpu = (session.cpu_milliseconds() - cpu) / options.keystrokes;
  const double keystroke_faults = (session.page_faults() - faults) / options.keystrokes;
  const auto [peak, resident] = session.memory();
  const Quantiles format = quantiles_of(format_times(session, uri, 5));

  std::printf(
      "%.2f MB main schema (%zu bytes)\n"
      "  keystroke        median %8.2f ms  p95 %8.2f ms  max %8.2f ms  server cpu %7.2f ms each\n"
      "  transport floor  median %8.2f ms  (keystroke %.1f floors)      server cpu %7.2f ms each\n"
      "  open %.2f ms, format median %.2f ms\n"
      "  after %d keystrokes: peak memory %.1f MB (%.1f bytes per byte), resident %.1f MB, %.0f "
      "page faults per keystroke\n",
      size, text.size(), keys.median, keys.p95, keys.max, keystroke_cpu, floor.median,
      floor.median > 0 ? keys.median / floor.median : 0.0, floor_cpu, open, format.median,
      options.keystrokes, megabytes(peak), peak / static_cast<double>(text.size()),
      megabytes(resident), keystroke_faults);
  std::fflush(stdout);
}

void measure_reopen(const Options& options, const fs::path& root) {
  const std::string text = main_schema_of(9.4);
  const fs::path main = root / "reopen/korvel/schema.korvel";
  write_file(main, text);
  const std::string uri = "file://" + main.native();
  Session session(options.server);
  std::vector<double> after_close;
  for (int i = 0; i < options.reopen; ++i) {
    open_document(session, uri, text, 1);
    session.client().send(
        notification("textDocument/didClose", {{"textDocument", {{"uri", uri}}}}));
    session.await_diagnostics(uri, std::nullopt);
    after_close.push_back(session.memory().second);
  }
  const auto [peak, resident] = session.memory();
  std::printf(
      "%.2f MB document opened and closed %d times: resident after the first close %.1f "
      "MB, after the last %.1f MB, most %.1f MB; peak %.1f MB\n",
      megabytes(static_cast<double>(text.size())), options.reopen, megabytes(after_close.front()),
      megabytes(after_close.back()),
      megabytes(*std::max_element(after_close.begin(), after_close.end())), megabytes(peak));
  std::fflush(stdout);
  (void)resident;
}

void measure_project(const Options& options, const fs::path& root) {
  const int files = 20;
  const int per_file = pairs_for(1024.0 * 1024 / files);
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
  const std::string uri = "file://" + (directory / "schema.korvel").native();
  Session session(options.server);
  open_document(session, uri, main_text, 1);
  const Quantiles keys = quantiles_of(type_into(session, uri, main_text, 2, options.keystrokes));
  std::printf(
      "20-file project, main file (%zu bytes): keystroke median %.2f ms p95 %.2f ms max "
      "%.2f ms\n",
      main_text.size(), keys.median, keys.p95, keys.max);
}

// A project of 100 files of about 10 KB each, typing into one imported file: the time to the
// changed file's own list, and to the end of the publication of every file of the project.
void measure_hundred_files(const Options& options, const fs::path& root) {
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
  std::string text = generate_models(50 * per_file, per_file);
  const std::string uri = "file://" + (directory / "part50.korvel").native();

  Session session(options.server);
  const auto publications = [&](int count) {
    for (int i = 0; i < count; ++i) {
      if (!session.client().read_until(
              [](const Message& m) {
                return m.value("method", "") == "textDocument/publishDiagnostics";
              },
              std::chrono::seconds(120))) {
        throw RunFailure("publications stopped");
      }
    }
  };
  session.client().send_body(open_message(uri, 1, text));
  publications(1 + files);

  std::size_t cursor = text.find('\n', text.find("// Author number"));
  std::vector<double> own;
  std::vector<double> whole;
  for (int version = 2; version < 2 + options.keystrokes; ++version) {
    text.insert(cursor++, 1, static_cast<char>('a' + version % 26));
    const std::string change = change_message(uri, version, text);
    const auto start = Clock::now();
    session.client().send_body(change);
    publications(1);
    own.push_back(milliseconds_since(start));
    publications(files);
    whole.push_back(milliseconds_since(start));
  }
  const Quantiles own_times = quantiles_of(own);
  const Quantiles whole_times = quantiles_of(whole);
  std::printf(
      "100-file project, typing into one imported file (%zu bytes): own list median %.2f "
      "ms p95 %.2f ms; all files median %.2f ms p95 %.2f ms\n",
      text.size(), own_times.median, own_times.p95, whole_times.median, whole_times.p95);
}

// Removes the temporary folder however the run ends.
struct TemporaryFolder {
  fs::path path;
  ~TemporaryFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

}  // namespace

int main(int argc, char** argv) {
  bool help = false;
  const std::optional<Options> options = parse_options(argc, argv, help);
  if (!options) {
    std::fputs(kUsage, help ? stdout : stderr);
    return help ? 0 : 2;
  }
  if (::access(options->server.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "keystroke_latency: cannot run %s\n\n%s", options->server.c_str(), kUsage);
    return 2;
  }

  const TemporaryFolder root{fs::temp_directory_path() /
                             ("korvel-latency-" + std::to_string(::getpid()))};
  try {
    for (const double size : options->sizes) measure_size(*options, root.path, size);
    if (options->reopen > 0) measure_reopen(*options, root.path);
    if (options->project) {
      measure_project(*options, root.path);
      measure_hundred_files(*options, root.path);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "keystroke_latency: %s\n", e.what());
    return 1;
  }
  return 0;
}
