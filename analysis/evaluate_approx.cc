// evaluate_approx.cc: one pass over the pattern store with the network of a
// table row: kept units through their sigmoid, linear units through their
// straight-line fit, linear outputs. Blocks of patterns are evaluated lane by
// lane, then their errors are added in store order.
#include "analysis/pruning_table.h"
#include "eval/block_eval.h"
#include "eval/original_performance.h"

namespace vorlix {
namespace {

PatternBlock block;

// act = Coef1 + Coef2 * z in binary64, z rounded to binary32 from the
// unlimited net input. Padding lanes are computed too: they repeat a real
// pattern, so the next layer sees no value that pattern would not give.
void LinearUnitLanes(int k, int i, int u) {
  const float* net = block.net[k][i];
  float* act = block.act[k][i];
  const double mean = NetMean(u);
  const double scale = NetScale(u);
  const double c1 = Coef(k, i, 1);
  const double c2 = Coef(k, i, 2);
  for (int p = 0; p < kBlock; ++p) {
    const float z = static_cast<float>((static_cast<double>(net[p]) - mean) * scale);
    act[p] = static_cast<float>(c1 + c2 * z);
  }
}

// Adds the squared errors of the block's patterns to t, pattern by pattern.
void AddBlockErrors(float& t) {
  float e[kBlock] = {};
  for (int m = 1; m <= Nout; ++m) {
    // An output unit's activation is its net input.
    const float* out = block.net[Nl][m];
    const float* want = block.dout[m];
    for (int p = 0; p < block.count; ++p) {
      const double d = static_cast<double>(want[p]) - static_cast<double>(out[p]);
      e[p] = static_cast<float>(e[p] + d * d);
    }
  }
  for (int p = 0; p < block.count; ++p) t = static_cast<float>(static_cast<double>(t) + e[p]);
}

}  // namespace

float EvaluateApprox() {
  float t = 0.0f;
  int32_t remaining = Nv;
  for (int n; remaining > 0 && (n = ReadPatternBlock(block, remaining)) > 0; remaining -= n) {
    for (int k = 2; k <= Nl; ++k) {
      BlockNetInputs(k, block);
      if (k == Nl) break;
      for (int i = 1; i <= Nu(k); ++i) {
        const int u = HiddenUnitNumber(k, i);
        if (Deg(u) == kKeptUnit) {
          BlockSigmoidUnit(k, i, block);
        } else {
          LinearUnitLanes(k, i, u);
        }
      }
    }
    AddBlockErrors(t);
  }
  return static_cast<float>(static_cast<double>(RecipNv) * t);
}

}  // namespace vorlix
