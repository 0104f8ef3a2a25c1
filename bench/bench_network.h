// bench_network.h: the generated networks of the benchmarks: every layer
// fed by all lower ones, weights and thresholds drawn in a range that
// shrinks with the fan-in, so that the units are neither all linear nor
// all saturated.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "core/network.h"

namespace vorlix::bench {

inline void MakeNetwork(Network& net, const std::vector<int>& units, std::mt19937& rng) {
  net.Nl = static_cast<int32_t>(units.size());
  for (int k = 1; k <= net.Nl; ++k) net.Nu(k) = units[static_cast<std::size_t>(k - 1)];
  for (int k = 2; k <= net.Nl; ++k) {
    net.Ls(k) = 1;
    int fanIn = 0;
    for (int j = 1; j < k; ++j) fanIn += net.Nu(j);
    std::uniform_real_distribution<float> weight(-3.0f / fanIn, 3.0f / fanIn);
    for (int i = 1; i <= net.Nu(k); ++i) {
      net.Th(k, i) = weight(rng);
      for (int l = 1; l <= net.Nu(1); ++l) net.Wi(k, i, l) = 3.0f * weight(rng);
      for (int j = 2; j < k; ++j) {
        for (int l = 1; l <= net.Nu(j); ++l) net.Wh(k, j, i, l) = 3.0f * weight(rng);
      }
    }
  }
}

}  // namespace vorlix::bench
