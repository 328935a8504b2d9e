#include "lsp/transport.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <iterator>
#include <optional>
#include <vector>

namespace korvel {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// The most of an announced length reserved before the bytes come; a longer body's buffer grows
// as they come.
constexpr std::uint64_t kReservedBodyBytes = 64 * 1024 * 1024;

std::string_view trim(std::string_view text) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// A descriptor may come to us in non-blocking mode (it is shared with the
// process that started us): "no data yet" or "no room yet" then means waiting,
// not the end of the connection.
bool would_block() {
  return errno == EAGAIN || errno == EWOULDBLOCK;
}

void wait_until_ready(int fd, short events) {
  pollfd entry{fd, events, 0};
  while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace

ByteSource fd_byte_source(int fd) {
  return [fd](char* buffer, std::size_t size) -> std::ptrdiff_t {
    for (;;) {
      const ssize_t n = ::read(fd, buffer, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && would_block()) {
        wait_until_ready(fd, POLLIN);
        continue;
      }
      return n;
    }
  };
}

void widen_pipe(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) return;
  if (::fcntl(fd, F_GETPIPE_SZ) < kPipeBytes) ::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
}

bool parse_content_length(std::string_view value, std::uint64_t& length) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return false;
  std::uint64_t result = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (result > (UINT64_MAX - digit) / 10) return false;
    result = result * 10 + digit;
  }
  length = result;
  return true;
}

bool is_accepted_content_type(std::string_view value) {
  // The media type before the first ";" is not looked at.
  std::size_t semicolon = value.find(';');
  while (semicolon != std::string_view::npos) {
    value.remove_prefix(semicolon + 1);
    semicolon = value.find(';');
    const std::string_view parameter = trim(value.substr(0, semicolon));
    if (parameter.starts_with("charset=")) {
      return parameter == "charset=utf-8" || parameter == "charset=utf8";
    }
  }
  return false;
}

MessageReader::MessageReader(ByteSource source) : source_(std::move(source)) {}

bool MessageReader::fill() {
  // Drop what was consumed so the buffer holds at most one partial message.
  buffer_.erase(0, start_);
  start_ = 0;
  const std::size_t old_size = buffer_.size();
  buffer_.resize(old_size + kReadChunk);
  const std::ptrdiff_t n = source_(buffer_.data() + old_size, kReadChunk);
  buffer_.resize(old_size + static_cast<std::size_t>(std::max<std::ptrdiff_t>(n, 0)));
  return n > 0;
}

void MessageReader::consume(std::size_t count) {
  start_ += count;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
}

ReadOutcome MessageReader::read_message() {
  std::optional<std::uint64_t> content_length;
  int fields = 0;
  std::size_t header_bytes = 0;

  for (;;) {
    std::size_t newline = buffer_.find('\n', start_);
    while (newline == std::string::npos) {
      if (header_bytes + available() > kMaxHeaderBlockBytes) {
        return FramingError{"header block too long"};
      }
      if (!fill()) return EndOfInput{};
      newline = buffer_.find('\n', start_);
    }
    std::string_view line(buffer_.data() + start_, newline - start_);
    header_bytes += line.size() + 1;
    if (header_bytes > kMaxHeaderBlockBytes) return FramingError{"header block too long"};
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (line.empty()) {
      consume(newline + 1 - start_);
      break;
    }
    if (++fields > 2) return FramingError{"too many header fields"};
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      return FramingError{"malformed header field"};
    }
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim(line.substr(colon + 1));
    if (name == "Content-Length") {
      std::uint64_t length = 0;
      if (content_length.has_value()) return FramingError{"repeated `Content-Length` header"};
      if (!parse_content_length(value, length)) return FramingError{"invalid `Content-Length`"};
      content_length = length;
    } else if (name == "Content-Type") {
      if (!is_accepted_content_type(value)) return FramingError{"unable to parse content type"};
    }
    consume(newline + 1 - start_);
  }

  if (!content_length.has_value()) {
    return FramingError{"missing required `Content-Length` header"};
  }

  // Take the body as it arrives: only what was read so far and as much again is ever written,
  // so an announced length costs the memory of the bytes actually sent. The buffer is reserved
  // for the announced length at once (up to a limit): reserved memory is not touched, hence not
  // taken, until the bytes land in it, and one buffer spares the copies of a growing one. What
  // the buffer holds already comes first; the rest is read straight into the body, in steps that
  // double with it, so a large body is neither copied through the buffer nor read in many small
  // pieces.
  std::uint64_t remaining = *content_length;
  std::string body;
  body.reserve(static_cast<std::size_t>(std::min(remaining, kReservedBodyBytes)));
  const std::size_t buffered =
      static_cast<std::size_t>(std::min<std::uint64_t>(remaining, available()));
  body.assign(buffer_, start_, buffered);
  consume(buffered);
  remaining -= buffered;
  std::size_t filled = body.size();
  while (remaining > 0) {
    if (filled == body.size()) {
      body.resize(filled + static_cast<std::size_t>(
                               std::min<std::uint64_t>(remaining, std::max(kReadChunk, filled))));
    }
    const std::ptrdiff_t n = source_(body.data() + filled, body.size() - filled);
    if (n <= 0) return EndOfInput{};
    filled += static_cast<std::size_t>(n);
    remaining -= static_cast<std::size_t>(n);
  }
  return FramedMessage{std::move(body)};
}

std::string frame_message(std::string_view body) {
  std::string framed = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  framed.append(body);
  return framed;
}

namespace {

// Writes every part, in as few calls as the system allows: a partial write may end anywhere.
bool write_parts(int fd, std::vector<iovec>& parts) {
  std::size_t next = 0;
  while (next < parts.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(parts.size() - next, IOV_MAX));
    const ssize_t n = ::writev(fd, parts.data() + next, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && would_block()) {
      wait_until_ready(fd, POLLOUT);
      continue;
    }
    if (n <= 0) return false;
    auto written = static_cast<std::size_t>(n);
    while (written > 0) {
      iovec& part = parts[next];
      const std::size_t taken = std::min(written, part.iov_len);
      part.iov_base = static_cast<char*>(part.iov_base) + taken;
      part.iov_len -= taken;
      written -= taken;
      if (part.iov_len == 0) ++next;
    }
  }
  return true;
}

// The header and the body go out together from their own buffers: an answer may hold a whole
// document, which a framed copy would copy once more, into fresh memory.
template <class Pieces>
bool write_framed_pieces(int fd, const Pieces& pieces) {
  std::size_t length = 0;
  for (const auto& piece : pieces) length += piece.size();
  const std::string header = "Content-Length: " + std::to_string(length) + "\r\n\r\n";
  std::vector<iovec> parts;
  parts.reserve(std::size(pieces) + 1);
  parts.push_back(iovec{const_cast<char*>(header.data()), header.size()});
  for (const auto& piece : pieces) {
    if (!piece.empty()) parts.push_back(iovec{const_cast<char*>(piece.data()), piece.size()});
  }
  return write_parts(fd, parts);
}

}  // namespace

bool write_framed(int fd, std::string_view body) {
  const std::string_view pieces[] = {body};
  return write_framed_pieces(fd, pieces);
}

bool write_framed(int fd, std::span<const std::string> pieces) {
  return write_framed_pieces(fd, pieces);
}

}  // namespace korvel
