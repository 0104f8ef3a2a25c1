// block_scalar.cc: the block kernels in plain code, for processors without
// the vector instructions; one fmaf a term, the sequence of EvaluateUnit.
#include <cmath>

#include "eval/block_paths.h"
#include "eval/rounded_sigmoid.h"

namespace vorlix {

void NetChainScalar(const NetChain& c, const PatternBlock& block) {
  const int k = c.k;
  for (int i = 1; i <= Nu(k); ++i) {
    float net[kBlock] = {};
    if (c.start != nullptr)
      for (int p = 0; p < kBlock; ++p) net[p] = c.start[i][p];
    for (int j = c.from; j <= c.to; ++j) {
      for (int l = 1; l <= Nu(j); ++l) {
        const float w = j == 1 ? Wi(k, i, l) : Wh(k, j, i, l);
        const float* source = j == 1 ? block.x[l] : block.act[j][l];
        for (int p = 0; p < kBlock; ++p) net[p] = std::fmaf(w, source[p], net[p]);
      }
    }
    for (int p = 0; p < kBlock; ++p) c.out[i][p] = c.threshold ? Th(k, i) + net[p] : net[p];
  }
}

void SigmoidRowScalar(float* net, float* act) {
  for (int p = 0; p < kBlock; ++p) {
    if (net[p] < -sigmoid::kNetLimit) net[p] = -sigmoid::kNetLimit;
    if (net[p] > sigmoid::kNetLimit) net[p] = sigmoid::kNetLimit;
    act[p] = sigmoid::Value(net[p]);
  }
}

}  // namespace vorlix
