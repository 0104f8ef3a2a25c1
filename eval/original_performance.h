// original_performance.h: the first pass over the patterns: the loaded
// network's training MSE, the MaxMSE prompt and the hidden-unit statistics.
#pragma once

#include <cstdint>

#include "core/network.h"
#include "core/table.h"

namespace vorlix {

/// Hidden units of the loaded network, numbered over both hidden layers.
inline int32_t NhTotal = 0;
/// Per hidden unit u: mean net input, 1/sqrt(variance) (variance >= 0.05),
/// mean squared activation.
inline Table<float, Dim<1, kMaxHidden>> NetMean;
inline Table<float, Dim<1, kMaxHidden>> NetScale;
inline Table<float, Dim<1, kMaxHidden>> ActSq;
/// w = 1 / Nv as a 32-bit real, the factor of every mean over the patterns.
inline float RecipNv = 0.0f;
/// The loaded network's training MSE, and the user's limit for the pruned one.
inline float OriginalMSE = 0.0f;
inline float MaxMSE = 0.0f;

/// The line " Original sigmoid net training error;  MSE  = " with
/// OriginalMSE, on the console or a text channel.
void WriteOriginalMse(int destination);

/// The first pass, its report lines and the MaxMSE prompt.
void OriginalPerformance();

}  // namespace vorlix
