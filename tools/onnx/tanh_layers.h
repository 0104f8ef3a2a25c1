// tanh_layers.h: hidden layers of tanh units turned into sigmoid layers of
// the same function, as far as binary32 allows.
#pragma once

#include <array>
#include <string>

#include "tools/onnx/mlp.h"

namespace vorlix::onnx_tool {

/// Which layers of a network are tanh layers (indexed by layer, 1-based;
/// only hidden layers may be).
using TanhLayers = std::array<bool, kMaxLayers + 1>;

/// Why a tanh layer cannot be made a sigmoid layer: the layer whose
/// conversion overflows, and a one-line reason.
struct TanhOverflow {
  int layer = 0;
  std::string reason;
};

/// Makes each tanh layer of net a sigmoid layer by tanh(x) = 2 sigmoid(2x)
/// - 1: its weights and thresholds doubled, the weights out of it into
/// later layers doubled, and the sum of those weights (the original ones,
/// in binary64, layer by layer and unit by unit in order) subtracted from
/// the threshold of the unit they feed. A threshold is computed in binary64
/// from the original values (and doubled when its own layer is a tanh
/// layer) and rounded once to binary32; every doubling of a weight is
/// exact. False, with net unchanged, when a weight or threshold overflows
/// binary32.
bool SigmoidFromTanh(const TanhLayers& tanh, Mlp* net, TanhOverflow* overflow);

}  // namespace vorlix::onnx_tool
