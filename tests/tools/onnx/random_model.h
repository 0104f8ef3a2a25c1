// random_model.h: networks of drawn weights, written as ONNX models with
// chosen hidden layers made Tanh, for tests that need a model of a shape
// no fixture has (tanh layers, wide layers).
#pragma once

#include <onnx/onnx_pb.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/onnx/mlp.h"
#include "tools/onnx/model_writer.h"
#include "tools/onnx/tanh_layers.h"

namespace vorlix::testing {

/// A network of the given unit counts and source layers, its weights and
/// thresholds drawn from [-1.5, 1.5).
inline onnx_tool::Mlp RandomNetwork(std::vector<int32_t> nu, std::vector<int32_t> ls,
                                    uint32_t seed) {
  std::mt19937 bits(seed);
  auto draw = [&] { return static_cast<float>((bits() >> 8) * 0x1p-24 * 3.0 - 1.5); };
  onnx_tool::Mlp net;
  net.nl = static_cast<int32_t>(nu.size());
  for (int k = 1; k <= net.nl; ++k) net.nu[k] = nu[static_cast<std::size_t>(k - 1)];
  for (int k = 2; k <= net.nl; ++k) {
    net.ls[k] = ls[static_cast<std::size_t>(k - 2)];
    for (int j = net.ls[k]; j < k; ++j)
      for (int n = 0; n < net.nu[k] * net.nu[j]; ++n) net.w[k][j].push_back(draw());
    for (int i = 0; i < net.nu[k]; ++i) net.th[k].push_back(draw());
  }
  return net;
}

/// The model of net (WriteModel's, named as the layout says) with the
/// Sigmoid of each tanh layer made a Tanh.
inline std::string TanhModel(const onnx_tool::Mlp& net, const onnx_tool::TanhLayers& tanh,
                             const onnx_tool::ModelLayout& layout = {}) {
  std::string bytes, err;
  if (!onnx_tool::WriteModel(net, layout, &bytes, &err)) throw std::runtime_error(err);
  onnx::ModelProto model;
  model.ParseFromString(bytes);
  for (auto& node : *model.mutable_graph()->mutable_node())
    for (int k = 2; k < net.nl; ++k)
      if (tanh[static_cast<std::size_t>(k)] &&
          node.name() == "layer" + std::to_string(k) + "_sigmoid")
        node.set_op_type("Tanh");
  return model.SerializeAsString();
}

}  // namespace vorlix::testing
