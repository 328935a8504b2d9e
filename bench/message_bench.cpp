// Reading an incoming message: a didChange body carrying a generated 1 MB and 10 MB schema,
// decoded as the connection decodes it (one decoder for the whole run), beside the JSON library's
// own parse of the same body, the reader it replaced. Decoding should run at memory speed, a few
// times the cost of copying the text.
#include <benchmark/benchmark.h>

#include <string>

#include "generated_schema.hpp"
#include "lsp/jsonrpc.hpp"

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
  korvel::MessageDecoder decoder;
  for (auto _ : state) {
    korvel::DecodeResult decoded = decoder.decode(body);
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

}  // namespace
