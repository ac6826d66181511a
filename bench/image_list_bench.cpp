// Decoding speed against libyaml alone, and the inputs built to make decoding blow up.
#include <benchmark/benchmark.h>
#include <yaml.h>

#include <time.h>

#include <string>
#include <string_view>

#include "image_list_generator.h"
#include "image_list/image_list.h"
#include "image_list/yaml_parser.h"

namespace republish {
namespace {

// CPU time of this thread, page faults included: other processes on a shared machine slow the
// wall clock of both sides unevenly, but not this.
double cpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Pulls every event of the input and does nothing with them: what any decoder built on libyaml
// pays at least.
size_t pullEvents(std::string_view input) {
  YamlParser parser(input);
  YamlEvent event;
  size_t events = 0;
  while (parser.next(event) && event.type() != YAML_STREAM_END_EVENT) ++events;
  return events;
}

// Both measured in the same iterations, one after the other, in CPU time. Destroying the
// decoded config is not part of decoding and is left out.
void BM_DecodeVsLibyamlEvents(benchmark::State& state) {
  const std::string input = generateImageList(static_cast<size_t>(state.range(0)) << 20);
  double eventsSeconds = 0;
  double decodeSeconds = 0;
  for (auto _ : state) {
    double start = cpuSeconds();
    benchmark::DoNotOptimize(pullEvents(input));
    eventsSeconds += cpuSeconds() - start;
    Config config;
    start = cpuSeconds();
    Status status = decodeImageList(input, config);
    benchmark::DoNotOptimize(config);
    decodeSeconds += cpuSeconds() - start;
    if (!status) state.SkipWithError(status.error().text.c_str());
  }
  double iterations = static_cast<double>(state.iterations());
  state.counters["input_MB"] = static_cast<double>(input.size()) / (1 << 20);
  state.counters["events_ms"] = eventsSeconds / iterations * 1e3;
  state.counters["decode_ms"] = decodeSeconds / iterations * 1e3;
  state.counters["decode_per_MB_ms"] =
      decodeSeconds / iterations * 1e3 / (static_cast<double>(input.size()) / (1 << 20));
  state.counters["ratio"] = decodeSeconds / eventsSeconds;
}
// 1 MB for a quick look; the target is judged on 30 MB.
BENCHMARK(BM_DecodeVsLibyamlEvents)
    ->Arg(1)
    ->Arg(3)
    ->Arg(10)
    ->Arg(30)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// An input that fails fast: the time it takes is the whole point.
void decodeExpectingError(benchmark::State& state, const std::string& input,
                          std::string_view expected) {
  for (auto _ : state) {
    Config config;
    Status status = decodeImageList(input, config);
    if (status || status.error().text.find(expected) == std::string::npos) {
      state.SkipWithError("unexpected result");
      break;
    }
  }
  state.counters["input_KB"] = static_cast<double>(input.size()) / 1024;
}

// Merges doubling at each of 60 levels: stopped as excessive aliasing after about 1000 nodes.
// image_list_bench.sh judges a cold decode of the same input against 50 ms.
void BM_AliasBomb(benchmark::State& state) {
  decodeExpectingError(state, generateAliasBomb(60), "excessive aliasing");
}
BENCHMARK(BM_AliasBomb)->Unit(benchmark::kMicrosecond);

// 100 000 nested block sequences where a text is expected: one type error.
void BM_DeepBlockNesting(benchmark::State& state) {
  decodeExpectingError(state, generateDeepNesting(100'000), "cannot unmarshal !!seq into text");
}
BENCHMARK(BM_DeepBlockNesting)->Unit(benchmark::kMillisecond);

// 100 000 nested flow sequences: refused at the flow nesting bound.
void BM_DeepFlowNesting(benchmark::State& state) {
  decodeExpectingError(state,
                       "target: " + std::string(100'000, '[') + std::string(100'000, ']') + "\n",
                       "nested more than");
}
BENCHMARK(BM_DeepFlowNesting)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace republish

BENCHMARK_MAIN();
