// evaluate_unit.cc: the forward pass of one unit for one pattern,
// written straight from the algorithm; the block kernels must match it.
#include "eval/evaluate_unit.h"

#include <cmath>

#include "eval/rounded_sigmoid.h"

namespace vorlix {

float Sigmoid(float net) { return sigmoid::Value(net); }

void EvaluateUnit(const Network& network, int32_t k, int32_t i, int32_t nl, int32_t flag,
                  UnitValues& values) {
  float net = 0.0f;
  for (int32_t j = network.Ls(k); j <= k - 1; ++j) {
    if (j == 1) {
      for (int32_t l = 1; l <= network.Nu(1); ++l)
        net = std::fmaf(network.Wi(k, i, l), values.X(l), net);
    } else {
      for (int32_t l = 1; l <= network.Nu(j); ++l)
        net = std::fmaf(network.Wh(k, j, i, l), values.Act(j, l), net);
    }
  }
  net = network.Th(k, i) + net;
  values.Net(k, i) = net;
  if (flag != kWithActivation) return;
  if (k == nl) {
    values.Act(k, i) = net;
    return;
  }
  if (net < -sigmoid::kNetLimit) net = -sigmoid::kNetLimit;
  if (net > sigmoid::kNetLimit) net = sigmoid::kNetLimit;
  values.Net(k, i) = net;
  values.Act(k, i) = Sigmoid(net);
}

}  // namespace vorlix
