// tanh_layers.cc: the weights and thresholds of the sigmoid network that
// computes what a network of tanh layers computes.
#include "tools/onnx/tanh_layers.h"

#include <cmath>
#include <cstdio>

namespace vorlix::onnx_tool {
namespace {

constexpr const char* kIdentity = "tanh(x) = 2 sigmoid(2x) - 1";

// Nine significant digits are enough to tell any two binary32 values apart.
std::string Text(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.9g", v);
  return buffer;
}

}  // namespace

bool SigmoidFromTanh(const TanhLayers& tanh, Mlp* net, TanhOverflow* overflow) {
  // All changes go into this copy, so net keeps the original weights that the threshold sums read,
  // and a failed return leaves it untouched.
  Mlp sigmoid = *net;
  for (int m = 2; m <= net->nl; ++m) {
    const auto units = static_cast<std::size_t>(net->nu[m]);
    // The thresholds, from the original weights.
    for (std::size_t i = 0; i < units; ++i) {
      // A tanh input 2s - 1 weighted by w gives 2ws - w, and the constant -w moves into the
      // threshold. With threshold 0.5 and tanh weights 1 and 0.25 this gives 0.5 - 1.25 = -0.75,
      // doubled to -1.5 if layer m is tanh too.
      double fromTanh = 0;
      int firstTanh = 0;
      for (int j = net->ls[m]; j < m; ++j) {
        if (!tanh[j]) continue;
        if (firstTanh == 0) firstTanh = j;
        const auto width = static_cast<std::size_t>(net->nu[j]);
        // Weights lie row by row, one row of width values for each receiving unit i.
        for (std::size_t l = 0; l < width; ++l) fromTanh += net->w[m][j][i * width + l];
      }
      double threshold = static_cast<double>(net->th[m][i]) - fromTanh;
      if (tanh[m]) threshold *= 2;
      const auto rounded = static_cast<float>(threshold);
      if (std::isinf(rounded)) {
        *overflow = {tanh[m] ? m : firstTanh, "the threshold of unit " + std::to_string(i + 1) +
                                                  " of layer " + std::to_string(m) +
                                                  " overflows binary32 for " + kIdentity};
        return false;
      }
      sigmoid.th[m][i] = rounded;
    }
    for (int j = net->ls[m]; j < m; ++j) {
      // The factor is 1, 2 or 4: between two tanh layers a weight of 0.75 becomes 3.
      const float factor = (tanh[m] ? 2.0f : 1.0f) * (tanh[j] ? 2.0f : 1.0f);
      for (float& w : sigmoid.w[m][j]) {
        const float original = w;
        w *= factor;
        if (std::isinf(w)) {
          *overflow = {tanh[j] ? j : m, "a weight of " + Text(original) + " into layer " +
                                            std::to_string(m) + " overflows binary32 when " +
                                            "doubled for " + kIdentity};
          return false;
        }
      }
    }
  }
  *net = std::move(sigmoid);
  return true;
}

}  // namespace vorlix::onnx_tool
