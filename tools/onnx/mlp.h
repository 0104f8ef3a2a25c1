// mlp.h: a network in the form the structure and weights files describe:
// layers fed by a range of lower layers, one weight matrix per source layer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vorlix::onnx_tool {

inline constexpr int kMaxLayers = 4;
inline constexpr int kMaxUnits = 40;
/// The engine's limit on the inputs, the units of a hidden layer and the
/// outputs, for the callers that run a network on the engine.
inline constexpr int kEngineMaxUnits = 256;
inline constexpr int kMaxHiddenLayers = 2;

/// Layers are 1-based as in the files: layer 1 the inputs, layer nl the
/// linear outputs, hidden layers (sigmoid units) in between. Layer k is fed
/// by layers ls[k]..k-1; w[k][j] holds nu[k] rows of nu[j] weights, row i
/// the weights into unit i of layer k; th[k] the thresholds of layer k.
struct Mlp {
  int32_t nl = 0;
  std::array<int32_t, kMaxLayers + 1> nu{};
  std::array<int32_t, kMaxLayers + 1> ls{};
  std::array<std::array<std::vector<float>, kMaxLayers + 1>, kMaxLayers + 1> w;
  std::array<std::vector<float>, kMaxLayers + 1> th;
};

/// The number of weights and thresholds of the network.
int64_t ParameterCount(const Mlp& net);

/// The unit counts as text: "8 10 2".
std::string UnitCountsText(const Mlp& net);

}  // namespace vorlix::onnx_tool
