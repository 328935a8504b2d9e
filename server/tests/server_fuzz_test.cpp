// Mutated sessions fed to the built server: whatever the bytes, the process
// ends with status 0 and writes only well-formed answers with known errors.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "korvel_testing/property_run.hpp"
#include "lsp_test_client.hpp"

namespace korvel::testing {
namespace {

// A session that touches every path of the connection: the lifecycle, an
// unknown method, a cancellation, a reply from the editor, shutdown and exit.
std::string valid_session() {
  const Message hover_params = {{"textDocument", {{"uri", "file:///w/korvel/schema.korvel"}}},
                                {"position", {{"line", 0}, {"character", 0}}}};
  const Message messages[] = {
      {{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", {{"capabilities", {}}}}},
      {{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", Message::object()}},
      {{"jsonrpc", "2.0"},
       {"method", "textDocument/didOpen"},
       {"params",
        {{"textDocument",
          {{"uri", "file:///w/korvel/schema.korvel"},
           {"languageId", "korvel"},
           {"version", 1},
           {"text", "model A {\n  id Int @id\n}\n"}}}}}},
      {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "textDocument/hover"}, {"params", hover_params}},
      {{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"}, {"params", {{"id", 1}}}},
      {{"jsonrpc", "2.0"}, {"id", "s"}, {"method", "no/suchMethod"}},
      {{"jsonrpc", "2.0"}, {"id", 0}, {"result", nullptr}},
      {{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}},
      {{"jsonrpc", "2.0"}, {"method", "exit"}},
  };
  std::string session;
  for (const Message& message : messages) session += framed(message);
  return session;
}

// One to four random edits: a changed byte, an inserted byte, a removed or a
// repeated stretch, or the end cut off.
std::string mutate(std::string bytes, std::mt19937& random) {
  const auto pick = [&](std::size_t limit) {
    return std::uniform_int_distribution<std::size_t>(0, limit)(random);
  };
  const std::string interesting = "{}[]\":,\r\n 0123456789+-\\\xff\xc3";
  for (std::size_t edits = 1 + pick(3); edits > 0 && !bytes.empty(); --edits) {
    const std::size_t at = pick(bytes.size() - 1);
    const std::size_t length = 1 + pick(std::min<std::size_t>(40, bytes.size() - at - 1));
    switch (pick(4)) {
      case 0:
        bytes[at] = interesting[pick(interesting.size() - 1)];
        break;
      case 1:
        bytes.insert(at, 1, interesting[pick(interesting.size() - 1)]);
        break;
      case 2:
        bytes.erase(at, length);
        break;
      case 3:
        bytes.insert(at, bytes.substr(at, length));
        break;
      default:
        bytes.resize(at);
        break;
    }
  }
  return bytes;
}

// The text of each code the connection answers with by itself.
std::string known_error_text(int code) {
  switch (code) {
    case -32002:
      return "Server not initialized";
    case -32600:
      return "Invalid request";
    case -32601:
      return "Method not found";
    case -32700:
      return "Parse error";
    case -32800:
      return "Canceled";
    default:
      return "";
  }
}

TEST(ServerFuzz, MutatedSessionsEndCleanly) {
  const std::string session = valid_session();
  std::mt19937 random(20240611);
  // Each case starts a server, so a failing one is shown as it is, not made smaller.
  PropertyRun run;
  for (int round = 0; round < 100 && run.more(); ++round) {
    const std::string input = mutate(session, random);
    run.check_case(input, [&] {
      LspTestClient client;
      client.send_raw(input);  // fails once the server has stopped reading
      client.close_input();
      std::vector<Message> written;
      ASSERT_NO_THROW(written = client.read_to_end()) << "a malformed frame was written";
      EXPECT_EQ(client.wait_exit(10s), 0);
      for (const Message& message : written) {
        EXPECT_EQ(message.value("jsonrpc", ""), "2.0") << message.dump();
        if (!message.contains("error")) continue;
        const Message& error = message["error"];
        ASSERT_EQ(error.size(), 2u) << message.dump();
        const int code = error["code"];
        if (code != -32602) {
          EXPECT_EQ(error["message"], known_error_text(code)) << message.dump();
        }
      }
    });
  }
}

}  // namespace
}  // namespace korvel::testing
