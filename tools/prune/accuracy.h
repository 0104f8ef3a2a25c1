// accuracy.h: whether a network's outputs for a pattern count as right,
// and the share of patterns that do.
#pragma once

#include <cstdint>

namespace vorlix::prune {

/// With several outputs: the largest output is at the target's largest
/// (the first of equal values in either). With one output: output and
/// target are on the same side of 0.5, 0.5 itself on the upper side.
bool RightOutputs(const float* outputs, const float* targets, int32_t count);

/// The share of patterns that are right: (float)((double)right /
/// (double)patterns); patterns at least 1.
float Accuracy(int64_t right, int64_t patterns);

}  // namespace vorlix::prune
