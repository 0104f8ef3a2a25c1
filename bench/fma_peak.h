// fma_peak.h: the peak rate of binary32 fused multiply-adds on one core,
// on the widest vector path the processor runs.
#pragma once

#include <string>

namespace vorlix::bench {

struct FmaPeak {
  std::string path;      // "AVX-512", "AVX2" or "scalar"
  double fmasPerSecond;  // binary32 multiply-adds per second, one thread
};

/// Runs independent chains of vector FMAs for about `seconds` and returns
/// the rate (the best of a few tries).
FmaPeak MeasureFmaPeak(double seconds);

}  // namespace vorlix::bench
