/*
 * Drives a language server as a child process over two pipes: LspTestClient spawns the program
 * with its standard input and output bound to the pipes, and LspStream writes JSON bodies behind a
 * Content-Length header and splits the server's output back into bodies. Reads fill a byte buffer
 * with poll and read until a whole header and body are there or a deadline passes, keeping extra
 * bytes for the next read. answer matches a reply to its request by id, and initialize performs
 * the opening exchange of request, answer and initialized notification. The child is killed and
 * reaped on destruction unless wait_exit already reaped it.
 */
#include "lsp_test_client.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

// posix_spawn is given this environment, so the server runs with the test's environment variables.
extern char** environ;

namespace korvel::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A passed deadline becomes 0, so poll returns at once instead of waiting forever as it would for
// a negative timeout.
int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

LspStream::LspStream(int to_server, int from_server)
    : to_server_(to_server), from_server_(from_server) {
  // A server that has ended turns our writes into errors, not a signal.
  ::signal(SIGPIPE, SIG_IGN);
}

// to_server_ is -1 after close_input, hence the check; from_server_ stays open until here.
LspStream::~LspStream() {
  if (to_server_ >= 0) ::close(to_server_);
  ::close(from_server_);
}

// write may take fewer bytes than offered, so it loops on the rest; EINTR is retried, and any
// other failure, such as EPIPE from an ended server, or a closed input gives false.
bool LspStream::send_raw(std::string_view bytes) {
  if (to_server_ < 0) return false;
  while (!bytes.empty()) {
    const ssize_t n = ::write(to_server_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Short-circuiting means the body is not sent once the header fails.
bool LspStream::send_body(std::string_view body) {
  // The header and the body go out as they are: a copy of a large body would be the client's
  // time counted as the server's by the benchmarks that time a message from its sending.
  return send_raw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n") && send_raw(body);
}

bool LspStream::send(const Message& message) {
  return send_raw(framed(message));
}

bool LspStream::request(const Message& id, std::string_view method, const Message& params) {
  return send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
}

bool LspStream::request(const Message& id, std::string_view method) {
  return send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}});
}

bool LspStream::notify(std::string_view method, const Message& params) {
  return send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

bool LspStream::notify(std::string_view method) {
  return send({{"jsonrpc", "2.0"}, {"method", method}});
}

bool LspStream::reply(const Message& id, const Message& result) {
  return send({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

bool LspStream::open_document(std::string_view uri, std::string_view text) {
  return notify(
      "textDocument/didOpen",
      {{"textDocument", {{"uri", uri}, {"languageId", "korvel"}, {"version", 1}, {"text", text}}}});
}

// Sends the request, then reads until a message with the same id arrives; a failed send or no
// matching reply both give the JSON string "no answer", otherwise the error object or the result.
Message LspStream::answer(const Message& id, std::string_view method, const Message& params) {
  if (!request(id, method, params)) return "no answer";
  const std::optional<Message> answer = read_until(
      [&](const Message& message) { return message.contains("id") && message["id"] == id; });
  if (!answer) return "no answer";
  return answer->contains("error") ? answer->at("error") : answer->at("result");
}

// Waits with poll until the server's output is readable or the deadline passes, then does one read
// of up to 64 KiB into buffer_. A timeout or poll error returns false and leaves eof_ unset; a
// zero-byte read or read error sets eof_, so later calls fail at once.
bool LspStream::fill(Clock::time_point deadline) {
  if (eof_) return false;
  pollfd fd{from_server_, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&fd, 1, milliseconds_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    // Zero means the deadline passed with nothing to read.
    if (ready <= 0) return false;
    break;
  }
  char chunk[65536];
  ssize_t n;
  do {
    n = ::read(from_server_, chunk, sizeof chunk);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

// One deadline covers header and body together. The header block must be exactly one
// Content-Length line, or it throws; e.g. "Content-Length: 12" ends at 18, the body starts at 22,
// and it waits until the buffer holds 34 bytes.
std::optional<std::string> LspStream::read_body(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::size_t header_end;
  while ((header_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill(deadline)) return std::nullopt;
  }
  const std::string header = buffer_.substr(0, header_end);
  const std::string prefix = "Content-Length: ";
  // rfind with position 0 is a starts-with test; any further CRLF means a second header line.
  if (header.rfind(prefix, 0) != 0 || header.find("\r\n") != std::string::npos) {
    throw std::runtime_error("unexpected header block from the server: " + header);
  }
  const std::size_t length = std::stoul(header.substr(prefix.size()));
  const std::size_t body_start = header_end + 4;
  while (buffer_.size() < body_start + length) {
    if (!fill(deadline)) return std::nullopt;
  }
  std::string body = buffer_.substr(body_start, length);
  // Only this frame is erased, so bytes of the next message stay for the next call.
  buffer_.erase(0, body_start + length);
  return body;
}

std::optional<Message> LspStream::read(std::chrono::milliseconds timeout) {
  std::optional<std::string> body = read_body(timeout);
  // A timeout or end of output gives nullopt before any parsing.
  if (!body.has_value()) return std::nullopt;
  return Message::parse(*body);
}

// The timeout applies to each message, so this ends only when output ends or the server stays
// silent longer than the timeout.
std::vector<Message> LspStream::read_to_end(std::chrono::milliseconds timeout) {
  std::vector<Message> messages;
  while (std::optional<Message> message = read(timeout)) messages.push_back(std::move(*message));
  return messages;
}

// Reads only while nothing is buffered; any byte that arrives makes the answer false, as does a
// deadline reached before end of output.
bool LspStream::output_closed(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (buffer_.empty() && fill(deadline)) {
  }
  return eof_ && buffer_.empty();
}

// Closing lets the server see end of its input; -1 makes later sends fail and keeps the destructor
// from closing it again.
void LspStream::close_input() {
  if (to_server_ >= 0) ::close(to_server_);
  to_server_ = -1;
}

// The very next message is taken as the answer to id 0, without matching its id.
std::optional<Message> LspStream::initialize(const Message& capabilities) {
  if (!request(0, "initialize", {{"capabilities", capabilities}})) return std::nullopt;
  std::optional<Message> answer = read();
  if (!answer.has_value() || !notify("initialized", Message::object())) return std::nullopt;
  return answer;
}

// O_CLOEXEC keeps the child from inheriting the pipe ends other than its dup2-ed standard input
// and output. The parent closes the child's ends so each side sees end of file when the other
// closes; on spawn failure its own ends are closed before throwing.
LspTestClient::Child LspTestClient::start(const char* path) {
  int input[2];
  int output[2];
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot create pipes");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  // posix_spawn takes non-const strings, so the path is cast; the program gets no arguments of its
  // own.
  char* argv[] = {const_cast<char*>(path), nullptr};
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, path, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  if (failed != 0) {
    ::close(input[1]);
    ::close(output[0]);
    throw std::runtime_error(std::string("cannot start ") + path);
  }
  return Child{input[1], output[0], pid};
}

// Delegating through start creates the pipes and the process before the LspStream base takes their
// descriptors.
LspTestClient::LspTestClient(const char* path) : LspTestClient(start(path)) {}

LspTestClient::LspTestClient(Child child)
    : LspStream(child.to_server, child.from_server), pid_(child.pid) {}

// A child not yet reaped is killed and waited for, so none outlives the test or remains a zombie.
LspTestClient::~LspTestClient() {
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Polls waitpid without blocking every 5 ms; a normal exit gives its status code, while death by
// signal or the deadline gives nullopt.
std::optional<int> LspTestClient::wait_exit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return std::nullopt;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

// The length counts bytes of the dumped body, e.g. {} gives "Content-Length: 2\r\n\r\n{}".
std::string framed(const Message& message) {
  const std::string body = message.dump();
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Only one CRLF is added, so the blank line that ends the header block appears only if headers
// already ends with CRLF.
std::string with_headers(std::string_view headers, std::string_view body) {
  return std::string(headers) + "\r\n" + std::string(body);
}

Message result_message(const Message& id, const Message& result) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", result}};
}

// The error object holds only code and message.
Message error_message(const Message& id, int code, std::string_view text) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", text}}}};
}

}  // namespace korvel::testing
