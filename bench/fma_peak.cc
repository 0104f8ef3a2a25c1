// fma_peak.cc: enough independent FMA chains to hide the latency of the
// instruction, in registers only, so that nothing but the FMA units limit
// the rate.
#include "bench/fma_peak.h"

#include <immintrin.h>

#include <chrono>
#include <cmath>

namespace vorlix::bench {
namespace {

// Chains: more than latency x issue width (4 x 2 on current cores).
constexpr int kChains = 12;

template <typename Step>
double RatePerSecond(int lanes, double seconds, Step step) {
  double best = 0.0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    long long rounds = 0;
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0.0;
    while (elapsed < seconds / 3) {
      step();
      ++rounds;
      elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    best = std::max(best, static_cast<double>(rounds) * step.kFmas * lanes * kChains / elapsed);
  }
  return best;
}

// One step: kFmas FMAs on every chain. a * x + b with a just below 1 stays
// near 1, far from overflow and denormals.
struct Avx512Step {
  static constexpr int kFmas = 1000;
  __attribute__((target("avx512f"))) void operator()() {
    __m512 acc[kChains];
    for (int c = 0; c < kChains; ++c) acc[c] = _mm512_set1_ps(1.0f + c * 1e-3f);
    const __m512 a = _mm512_set1_ps(0.9999999f), b = _mm512_set1_ps(1e-7f);
    for (int n = 0; n < kFmas; ++n)
#pragma GCC unroll 16
      for (int c = 0; c < kChains; ++c) acc[c] = _mm512_fmadd_ps(acc[c], a, b);
    float lanes[16];
    for (int c = 0; c < kChains; ++c) {
      _mm512_storeu_ps(lanes, acc[c]);
      sink += lanes[0];
    }
  }
  float sink = 0.0f;
};

struct Avx2Step {
  static constexpr int kFmas = 1000;
  __attribute__((target("avx2,fma"))) void operator()() {
    __m256 acc[kChains];
    for (int c = 0; c < kChains; ++c) acc[c] = _mm256_set1_ps(1.0f + c * 1e-3f);
    const __m256 a = _mm256_set1_ps(0.9999999f), b = _mm256_set1_ps(1e-7f);
    for (int n = 0; n < kFmas; ++n)
#pragma GCC unroll 16
      for (int c = 0; c < kChains; ++c) acc[c] = _mm256_fmadd_ps(acc[c], a, b);
    float lanes[8];
    for (int c = 0; c < kChains; ++c) {
      _mm256_storeu_ps(lanes, acc[c]);
      sink += lanes[0];
    }
  }
  float sink = 0.0f;
};

struct ScalarStep {
  static constexpr int kFmas = 1000;
  void operator()() {
    float acc[kChains];
    for (int c = 0; c < kChains; ++c) acc[c] = 1.0f + c * 1e-3f;
    for (int n = 0; n < kFmas; ++n)
      for (int c = 0; c < kChains; ++c) acc[c] = std::fmaf(acc[c], 0.9999999f, 1e-7f);
    for (int c = 0; c < kChains; ++c) sink += acc[c];
  }
  float sink = 0.0f;
};

}  // namespace

FmaPeak MeasureFmaPeak(double seconds) {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f"))
    return {"AVX-512", RatePerSecond(16, seconds, Avx512Step{})};
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
    return {"AVX2", RatePerSecond(8, seconds, Avx2Step{})};
  return {"scalar", RatePerSecond(1, seconds, ScalarStep{})};
}

}  // namespace vorlix::bench
