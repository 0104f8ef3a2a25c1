// block_scalar.cc: the block kernels in plain code, for processors without
// the vector instructions; one fmaf a term, the sequence of EvaluateUnit.
#include <cmath>

#include "eval/block_paths.h"
#include "eval/rounded_sigmoid.h"

namespace vorlix {

void NetInputsScalar(int k, PatternBlock& block) {
  for (int i = 1; i <= Nu(k); ++i) {
    float net[kBlock] = {};
    for (int j = Ls(k); j <= k - 1; ++j) {
      for (int l = 1; l <= Nu(j); ++l) {
        const float w = j == 1 ? Wi(k, i, l) : Wh(k, j, i, l);
        const float* source = j == 1 ? block.x[l] : block.act[j][l];
        for (int p = 0; p < kBlock; ++p) net[p] = std::fmaf(w, source[p], net[p]);
      }
    }
    for (int p = 0; p < kBlock; ++p) block.net[k][i][p] = Th(k, i) + net[p];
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
