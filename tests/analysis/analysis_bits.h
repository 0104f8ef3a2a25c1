// analysis_bits.h: a whole analysis through the engine's calls on rows in
// memory, its every result as bits, for the tests that compare runs (two
// engines at once, every block path) with random networks and patterns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "core/network.h"
#include "eval/pattern_source.h"

namespace vorlix::testing {

/// A network of the given unit counts (3 or 4 layers), every layer fed by
/// all lower ones, with random weights and thresholds of about `scale`.
std::unique_ptr<Network> RandomNetwork(const std::vector<int>& units, std::mt19937& rng,
                                       float scale);

/// Rows of random inputs in [-2, 2] and desired outputs in [0.1, 0.9].
struct Rows {
  Rows(const Network& net, int count, std::mt19937& rng);
  PatternSource Source(const Network& net) const {
    return PatternSource::Rows(inputs.data(), net.Nin(), targets.data(), net.Nout(), count);
  }
  int count;
  std::vector<float> inputs;
  std::vector<float> targets;
};

/// Every result of an analysis of net on the rows under a thread cap, in
/// bits, the hooks' calls among them, up to the outcome of the step that
/// did not complete (when one did not); atPoll runs at every stop check.
std::vector<uint32_t> Analyse(const Network& original, const Rows& rows, int threads,
                              const std::function<void()>& atPoll = {});

}  // namespace vorlix::testing
