// A test client for the language server: speaks framed JSON-RPC over a pair
// of descriptors, either to the built binary started as a child process or to
// a connection served in the test process. It has its own small framing
// reader, independent of the server's.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::testing {

using namespace std::chrono_literals;

// How long a read waits before the test calls the server hung. Reads return as soon as their
// message arrives, so this only has to outlast slow sanitizer builds on a loaded machine.
inline constexpr std::chrono::milliseconds kPatience = 60s;

using Message = nlohmann::ordered_json;

// One side of a connection: writes to `to_server`, reads from `from_server`.
// Owns both descriptors.
class LspStream {
 public:
  LspStream(int to_server, int from_server);
  ~LspStream();
  LspStream(const LspStream&) = delete;
  LspStream& operator=(const LspStream&) = delete;

  // Writes bytes as they are (false once the server stopped reading).
  bool send_raw(std::string_view bytes);
  // Frames a JSON body and writes it.
  bool send_body(std::string_view body);
  bool send(const Message& message);
  bool request(const Message& id, std::string_view method, const Message& params);
  bool request(const Message& id, std::string_view method);  // without params
  bool notify(std::string_view method, const Message& params);
  bool notify(std::string_view method);  // without params
  bool reply(const Message& id, const Message& result);

  // `textDocument/didOpen` of a schema file with version 1.
  bool open_document(std::string_view uri, std::string_view text);
  // Sends the request and reads until its answer: its result, or its error object; the text
  // "no answer" when none came.
  Message answer(const Message& id, std::string_view method, const Message& params);

  // The next message body as written, or nothing when none arrives in time
  // or the server closed its output.
  std::optional<std::string> read_body(std::chrono::milliseconds timeout = kPatience);
  std::optional<Message> read(std::chrono::milliseconds timeout = kPatience);
  // Reads messages until one satisfies `match`; the others are dropped.
  template <class Match>
  std::optional<Message> read_until(Match match, std::chrono::milliseconds timeout = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      std::optional<Message> message = read(left);
      if (!message.has_value()) return std::nullopt;
      if (match(*message)) return message;
    }
  }
  // Every message until the server closes its output (stops at a timeout
  // between two messages).
  std::vector<Message> read_to_end(std::chrono::milliseconds timeout = kPatience);
  // True when the server closed its output (end of file) within the timeout
  // without writing anything more.
  bool output_closed(std::chrono::milliseconds timeout = kPatience);

  // Ends the server's input.
  void close_input();

  // The initialize request with id 0 and the given client capabilities, its
  // answer, and `initialized`; the log message that follows is left unread.
  std::optional<Message> initialize(const Message& capabilities = Message::object());

 private:
  // Reads more bytes into the buffer; false on timeout or end of file.
  bool fill(std::chrono::steady_clock::time_point deadline);

  int to_server_;
  int from_server_;
  std::string buffer_;
  bool eof_ = false;
};

// The built server binary as a child process with its standard input and
// output on pipes. Kills the child in the destructor if it still runs.
class LspTestClient : public LspStream {
 public:
  // Starts the binary (KORVEL_SERVER_BINARY unless another path is given).
  explicit LspTestClient(const char* path = KORVEL_SERVER_BINARY);
  ~LspTestClient();

  // The exit status, or nothing if the process did not end in time (or died by a signal).
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = kPatience);

  // The process id of the child (to read its memory figures).
  pid_t pid() const { return pid_; }

 private:
  struct Child {
    int to_server;
    int from_server;
    pid_t pid;
  };
  static Child start(const char* path);
  explicit LspTestClient(Child child);

  pid_t pid_;
  bool reaped_ = false;
};

// "Content-Length: N\r\n\r\n" and the message's compact text.
std::string framed(const Message& message);

// Builds a framed message with the given header block: `headers` is written
// as is, then "\r\n" and the body.
std::string with_headers(std::string_view headers, std::string_view body);

// Shortcuts for expected answers.
Message result_message(const Message& id, const Message& result);
Message error_message(const Message& id, int code, std::string_view text);

}  // namespace korvel::testing
