// original_performance.h: the first pass over the patterns: the loaded
// network's training MSE, the MaxMSE prompt and the hidden-unit statistics.
#pragma once

#include <cstdint>

#include "core/network.h"
#include "core/table.h"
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
};

/// The line " Original sigmoid net training error;  MSE  = " with the MSE,
/// on the console or a text channel.
void WriteOriginalMse(int destination, float mse);

/// The first pass of net over the patterns, its report lines and the MaxMSE
/// prompt: returns the statistics, and sets maxMse to the user's answer.
UnitStats OriginalPerformance(const Network& net, const PatternSource& patterns, float& maxMse);

}  // namespace vorlix
