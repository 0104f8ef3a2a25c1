// fma_peak_bench.cc: one core's peak rate of binary32 fused multiply-adds
// on the widest vector path the processor runs.
#include <benchmark/benchmark.h>

#include "bench/fma_peak.h"

namespace {

void BM_FmaPeak(benchmark::State& state) {
  vorlix::bench::FmaPeak peak{};
  for (auto _ : state) peak = vorlix::bench::MeasureFmaPeak(0.3);
  state.counters["GFMA_per_s"] = peak.fmasPerSecond / 1e9;
  state.SetLabel(peak.path);
}
BENCHMARK(BM_FmaPeak)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
