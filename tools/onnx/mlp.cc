// mlp.cc: counts and descriptions of a network.
#include "tools/onnx/mlp.h"

namespace vorlix::onnx_tool {

// Layer 1 has no weights, so the sum starts at layer 2: a chain of 8, 10 and 2 units gives 10 + 80
// + 2 + 20 = 112.
int64_t ParameterCount(const Mlp& net) {
  int64_t count = 0;
  for (int k = 2; k <= net.nl; ++k) {
    count += net.nu[k];
    for (int j = net.ls[k]; j < k; ++j) count += int64_t{net.nu[k]} * net.nu[j];
  }
  return count;
}

std::string UnitCountsText(const Mlp& net) {
  std::string text;
  for (int k = 1; k <= net.nl; ++k) {
    if (k > 1) text += ' ';
    text += std::to_string(net.nu[k]);
  }
  return text;
}

}  // namespace vorlix::onnx_tool
