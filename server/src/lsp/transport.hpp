// Message framing of the editor connection: header blocks with a
// `Content-Length` field, then that many bytes of body. Knows bytes only,
// nothing of JSON-RPC.
//
// A MessageReader belongs to one thread; write_framed may be called from any
// thread but writes to one descriptor must not interleave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace korvel {

// The body of one framed message, not yet decoded.
struct FramedMessage {
  std::string body;
};

// The input ended (also in the middle of a header block or a body).
struct EndOfInput {};

// The header block cannot be read; `reason` is for the log only.
struct FramingError {
  std::string reason;
};

using ReadOutcome = std::variant<FramedMessage, EndOfInput, FramingError>;

// Reads up to `size` bytes into `buffer`; returns the count, 0 at the end of
// the input and a negative value on a read error (taken as the end).
using ByteSource = std::function<std::ptrdiff_t(char* buffer, std::size_t size)>;

// A ByteSource over a file descriptor (retries interrupted reads).
ByteSource fd_byte_source(int fd);

// Asks for a pipe buffer of `kPipeBytes` when the descriptor is a pipe, so that a large message
// crosses it in a few large reads instead of many 64 KiB ones, each a wake-up of the other side.
// Anything else, or a refusal (the system's limit for unprivileged processes), changes nothing.
inline constexpr int kPipeBytes = 1024 * 1024;
void widen_pipe(int fd);

// The value of a `Content-Length` field: decimal digits with an optional
// leading "+"; no value, a sign alone, any other character or an overflow is
// no length.
bool parse_content_length(std::string_view value, std::uint64_t& length);

// Whether a `Content-Type` value names a charset we read: the first parameter
// that begins with "charset=" must be "charset=utf-8" or "charset=utf8".
bool is_accepted_content_type(std::string_view value);

// Splits the input into framed messages. Header lines end with "\r\n" (a bare
// "\n" is accepted too); a block holds at most two fields and at most
// kMaxHeaderBlockBytes bytes. Bodies are read as they arrive, so a large
// announced length costs only the memory of the bytes actually sent.
class MessageReader {
 public:
  static constexpr std::size_t kMaxHeaderBlockBytes = 16 * 1024;

  explicit MessageReader(ByteSource source);

  ReadOutcome read_message();

 private:
  // Makes at least one more byte available; false at the end of the input.
  bool fill();
  std::size_t available() const { return buffer_.size() - start_; }
  void consume(std::size_t count);

  ByteSource source_;
  std::string buffer_;
  std::size_t start_ = 0;
};

// "Content-Length: N\r\n\r\n" followed by the body.
std::string frame_message(std::string_view body);

// Writes the framed body to the descriptor; false when the descriptor failed.
bool write_framed(int fd, std::string_view body);
// The same for a body in pieces, written one after the other.
bool write_framed(int fd, std::span<const std::string> pieces);

}  // namespace korvel
