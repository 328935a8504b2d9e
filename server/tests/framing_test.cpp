#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "lsp/transport.hpp"

namespace korvel {
namespace {

// A source that hands out the input at most `chunk` bytes per read, so that
// every case also runs with header lines and bodies split across reads.
ByteSource string_source(const std::string& input, std::size_t chunk) {
  auto offset = std::make_shared<std::size_t>(0);
  return [input, chunk, offset](char* buffer, std::size_t size) -> std::ptrdiff_t {
    const std::size_t n = std::min({chunk, size, input.size() - *offset});
    std::memcpy(buffer, input.data() + *offset, n);
    *offset += n;
    return static_cast<std::ptrdiff_t>(n);
  };
}

// Every outcome until the end or an error: "body:<text>", "end" or "error".
std::string read_all(const std::string& input, std::size_t chunk) {
  MessageReader reader(string_source(input, chunk));
  std::string outcomes;
  for (;;) {
    ReadOutcome outcome = reader.read_message();
    if (const auto* message = std::get_if<FramedMessage>(&outcome)) {
      outcomes += "body:" + message->body + " ";
      continue;
    }
    outcomes += std::holds_alternative<EndOfInput>(outcome) ? "end" : "error";
    return outcomes;
  }
}

struct FramingCase {
  const char* name;
  std::string input;
  const char* expected;
};

TEST(MessageReader, SplitsTheInputIntoMessages) {
  const FramingCase cases[] = {
      {"two messages", "Content-Length: 2\r\n\r\n{}Content-Length: 3\r\n\r\n[1]",
       "body:{} body:[1] end"},
      {"empty input", "", "end"},
      {"empty body", "Content-Length: 0\r\n\r\n", "body: end"},
      {"bare line feeds", "Content-Length: 2\n\n{}", "body:{} end"},
      {"value with blanks around it", "Content-Length: \t2 \r\n\r\n{}", "body:{} end"},
      {"plus sign and leading zeros", "Content-Length: +002\r\n\r\n{}", "body:{} end"},
      {"other fields are ignored", "X-Trace: on\r\nContent-Length: 2\r\n\r\n{}", "body:{} end"},
      {"content type with utf-8 charset",
       "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length: 2\r\n\r\n{}",
       "body:{} end"},
      {"utf8 spelling, media type not checked",
       "Content-Length: 2\r\nContent-Type: anything ;  charset=utf8 \r\n\r\n{}", "body:{} end"},
      {"only the first charset parameter counts",
       "Content-Type: a; q=1; charset=utf8; charset=latin1\r\nContent-Length: 2\r\n\r\n{}",
       "body:{} end"},
      {"input ends inside the header block", "Content-Length: 2\r\n", "end"},
      {"input ends inside the body", "Content-Length: 10\r\n\r\n{\"a\"", "end"},
      {"huge length is not allocated up front", "Content-Length: 1000000000000\r\n\r\n{}", "end"},
  };
  for (const FramingCase& c : cases) {
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{4096}}) {
      EXPECT_EQ(read_all(c.input, chunk), c.expected) << c.name << ", chunk " << chunk;
    }
  }
}

// Bodies longer than the reader's buffer are read straight into the message in growing steps;
// whatever the reads hand out, every byte lands in its place and the next message still follows.
TEST(MessageReader, ReadsBodiesLargerThanItsBuffer) {
  std::string large;
  for (std::size_t i = 0; large.size() < 300000; ++i) large += std::to_string(i) + ",";
  const std::string framed_large = "Content-Length: " + std::to_string(large.size()) + "\r\n\r\n";
  for (const std::size_t chunk :
       {std::size_t{1}, std::size_t{4096}, std::size_t{70000}, std::size_t{1} << 20}) {
    EXPECT_EQ(read_all(framed_large + large + "Content-Length: 2\r\n\r\n{}", chunk),
              "body:" + large + " body:{} end")
        << "chunk " << chunk;
    EXPECT_EQ(read_all(framed_large + large.substr(0, 200000), chunk), "end") << "chunk " << chunk;
  }
}

TEST(MessageReader, RejectsUnreadableHeaderBlocks) {
  const FramingCase cases[] = {
      {"field name in lower case", "content-length: 2\r\n\r\n{}", "error"},
      {"no length at all", "\r\n{}", "error"},
      {"content type without charset",
       "Content-Type: application/vscode-jsonrpc\r\nContent-Length: 2\r\n\r\n{}", "error"},
      {"another charset", "Content-Type: text/json; charset=latin1\r\nContent-Length: 2\r\n\r\n{}",
       "error"},
      {"charset spelled in capitals",
       "Content-Type: a; charset=UTF-8\r\nContent-Length: 2\r\n\r\n{}", "error"},
      {"three fields", "X-A: 1\r\nX-B: 2\r\nContent-Length: 2\r\n\r\n{}", "error"},
      {"line without colon", "Content-Length 2\r\n\r\n{}", "error"},
      {"length twice", "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}", "error"},
      {"sign alone", "Content-Length: +\r\n\r\n{}", "error"},
      {"empty value", "Content-Length:\r\n\r\n{}", "error"},
      {"negative", "Content-Length: -2\r\n\r\n{}", "error"},
      {"trailing letters", "Content-Length: 2x\r\n\r\n{}", "error"},
      {"overflow", "Content-Length: 18446744073709551616\r\n\r\n{}", "error"},
      {"a valid message, then a bad one", "Content-Length: 2\r\n\r\n{}content-length: 2\r\n\r\n{}",
       "body:{} error"},
      {"header line without end", "X-Long: " + std::string(20000, 'a'), "error"},
      {"header block too long",
       "X-Long: " + std::string(MessageReader::kMaxHeaderBlockBytes, 'a') +
           "\r\nContent-Length: 2\r\n\r\n{}",
       "error"},
  };
  for (const FramingCase& c : cases) {
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{4096}}) {
      EXPECT_EQ(read_all(c.input, chunk), c.expected) << c.name << ", chunk " << chunk;
    }
  }
}

TEST(MessageReader, LargestLengthStillParses) {
  std::uint64_t length = 0;
  ASSERT_TRUE(parse_content_length("18446744073709551615", length));
  EXPECT_EQ(length, UINT64_MAX);
}

// Standard input and output may be handed to us in non-blocking mode: no
// data yet is no end of input, and a full pipe is no failed write. A body
// goes out whole or in pieces (an answer written as JSON text), and a partial
// write may end anywhere in them.
TEST(FileDescriptors, WaitOnNonBlockingPipes) {
  // Far more than the pipe holds, so that it goes out in several partial writes; no two
  // neighbouring stretches alike, so that a piece written twice or left out shows.
  std::string body;
  for (int i = 0; body.size() < 1024 * 1024; ++i) body += std::to_string(i) + ',';
  // Pieces of uneven sizes, empty ones among them, and more of them than one call may write.
  std::vector<std::string> pieces;
  for (std::size_t at = 0, size = 0; at < body.size(); at += size, size = (size * 7 + 3) % 1500) {
    pieces.push_back(body.substr(at, size));
  }
  ASSERT_GT(pieces.size(), 1024u);
  for (const bool in_pieces : {false, true}) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    bool written = false;
    std::thread writer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the reader finds nothing first
      written = in_pieces ? write_framed(fds[1], pieces) : write_framed(fds[1], body);
      ::close(fds[1]);
    });
    MessageReader reader(fd_byte_source(fds[0]));
    const ReadOutcome first = reader.read_message();
    const ReadOutcome second = reader.read_message();
    writer.join();
    ::close(fds[0]);
    EXPECT_TRUE(written) << in_pieces;
    ASSERT_TRUE(std::holds_alternative<FramedMessage>(first)) << in_pieces;
    EXPECT_EQ(std::get<FramedMessage>(first).body, body) << in_pieces;
    EXPECT_TRUE(std::holds_alternative<EndOfInput>(second)) << in_pieces;
  }
}

TEST(FrameMessage, WritesLengthInBytes) {
  EXPECT_EQ(frame_message("{\"é\":1}"), "Content-Length: 8\r\n\r\n{\"é\":1}");
}

}  // namespace
}  // namespace korvel
