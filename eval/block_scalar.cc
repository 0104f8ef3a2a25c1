// block_scalar.cc: the block kernels in plain code, for processors without
// the vector instructions; one fmaf a term, the sequence of EvaluateUnit.
#include <cmath>

#include "eval/block_paths.h"
#include "eval/rounded_sigmoid.h"

namespace vorlix {

void NetChainScalar(const NetChain& c, const PatternBlock& block) {
  const Network& net = c.net;
  const int k = c.k;
  for (int i = 1; i <= net.Nu(k); ++i) {
    float sum[kBlock] = {};
    if (c.start != nullptr)
      for (int p = 0; p < kBlock; ++p) sum[p] = c.start[i][p];
    for (int j = c.from; j <= c.to; ++j) {
      for (int l = 1; l <= net.Nu(j); ++l) {
        const float w = j == 1 ? net.Wi(k, i, l) : net.Wh(k, j, i, l);
        const float* source = j == 1 ? block.x[l] : block.act[j][l];
        for (int p = 0; p < kBlock; ++p) sum[p] = std::fmaf(w, source[p], sum[p]);
      }
    }
    for (int p = 0; p < kBlock; ++p) c.out[i][p] = c.threshold ? net.Th(k, i) + sum[p] : sum[p];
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
