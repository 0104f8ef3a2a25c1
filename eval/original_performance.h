// original_performance.h: the first pass over the patterns: the loaded
// network's training MSE and the hidden-unit statistics.
#pragma once

#include <cstdint>

#include "core/network.h"
#include "core/table.h"
#include "eval/analysis_step.h"
#include "eval/pattern_source.h"

namespace vorlix {

/// What the first pass finds of the loaded network on the patterns: the
/// statistics of its hidden units and its training MSE.
struct UnitStats {
  /// Hidden units of the loaded network, numbered over both hidden layers.
  int32_t NhTotal = 0;
  /// Per hidden unit u: mean net input, 1/sqrt(variance) (variance >= 0.05),
  /// mean squared activation.
  Table<float, Dim<1, kMaxHidden>> NetMean;
  Table<float, Dim<1, kMaxHidden>> NetScale;
  Table<float, Dim<1, kMaxHidden>> ActSq;
  /// w = 1 / Nv as a 32-bit real, the factor of every mean over the patterns.
  float RecipNv = 0.0f;
  /// The loaded network's training MSE.
  float OriginalMSE = 0.0f;
  /// The hidden units whose variance was below the floor and raised to it,
  /// in order: LowVariance(1..LowVarianceCount).
  Table<int32_t, Dim<1, kMaxHidden>> LowVariance;
  int32_t LowVarianceCount = 0;
};

/// The first pass of net over the patterns (from the first): the network's
/// MSE and its hidden units' statistics into stats. A fault in the pass
/// comes back with pass kFirstPass (no patterns at all: a division by zero
/// there, pattern 0, before any is read); one in the units' scales after it
/// (the low-variance units before it listed) with kUnitScales.
StepOutcome FirstPass(const Network& net, const PatternSource& patterns, UnitStats& stats,
                      AnalysisHooks& hooks);

}  // namespace vorlix
