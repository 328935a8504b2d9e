// Reading an incoming message: a didChange body carrying a generated 1 MB and 10 MB schema,
// decoded as the connection decodes it (in place, in a body of its own), beside the JSON library's
// own parse of the same body, the reader it replaced. Decoding should run at memory speed, a few
// times the cost of copying the text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "generated_schema.hpp"
#include "lsp/jsonrpc.hpp"
#include "lsp/method_table.hpp"
#include "lsp/transport.hpp"
#include "protocol/document_events.hpp"

namespace {

std::string change_body(int models) {
  const std::string text = korvel::bench::generate_schema(models);
  return korvel::Json{{"jsonrpc", "2.0"},
                      {"method", "textDocument/didChange"},
                      {"params",
                       {{"textDocument", {{"uri", "file:///p/schema.korvel"}, {"version", 2}}},
                        {"contentChanges", {{{"text", text}}}}}}}
      .dump();
}

void BM_DecodeChangeMessage(benchmark::State& state) {
  const std::string body = change_body(static_cast<int>(state.range(0)));
  std::string owned;
  for (auto _ : state) {
    // The connection decodes a body read fresh for each message; the copy stands in for it.
    state.PauseTiming();
    owned = body;
    state.ResumeTiming();
    korvel::DecodeResult decoded = korvel::decode_message_in_place(owned);
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(body.size()));
}
// About 1 MB and 10 MB of text.
BENCHMARK(BM_DecodeChangeMessage)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_DecodeChangeMessageWithJsonLibrary(benchmark::State& state) {
  const std::string body = change_body(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    korvel::Json value = korvel::Json::parse(body);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_DecodeChangeMessageWithJsonLibrary)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond);

// The whole road of a change message up to its text: framed bytes read in pipe-sized pieces,
// decoded, and the parameters read with the text taken out of the message.
void BM_ReadChangeMessageToText(benchmark::State& state) {
  const std::string body = change_body(static_cast<int>(state.range(0)));
  const std::string framed = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  for (auto _ : state) {
    std::size_t offset = 0;
    korvel::MessageReader reader([&](char* buffer, std::size_t size) -> std::ptrdiff_t {
      const std::size_t n = std::min({size, framed.size() - offset, std::size_t{64 * 1024}});
      std::memcpy(buffer, framed.data() + offset, n);
      offset += n;
      return static_cast<std::ptrdiff_t>(n);
    });
    korvel::ReadOutcome read = reader.read_message();
    korvel::DecodeResult decoded =
        korvel::decode_message_in_place(std::get<korvel::FramedMessage>(read).body);
    auto& notification = std::get<korvel::Notification>(std::get<korvel::Message>(decoded));
    korvel::DidChangeTextDocumentParams params =
        korvel::take_params<korvel::DidChangeTextDocumentParams>(std::move(notification.params));
    benchmark::DoNotOptimize(params.content_changes.back().text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_ReadChangeMessageToText)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
