// original_performance.cc: the first pass over the pattern store with the
// loaded network: its training MSE, and the mean, scale and mean squared
// activation of every hidden unit's net input.
#include "eval/original_performance.h"

#include <algorithm>
#include <cmath>

#include "eval/block_eval.h"
#include "eval/caller_hooks.h"
#include "eval/hidden_scan.h"
#include "eval/hidden_sums.h"
#include "eval/lane_loop.h"
#include "eval/pattern_scan.h"
#include "parallel/pool.h"
#include "textio/arithmetic_faults.h"

namespace vorlix {
namespace {

// A value per hidden unit.
using UnitTable = Table<float, Dim<1, kMaxHidden>>;

// The lowest variance a net input is given before it is scaled.
constexpr float kMinVariance = 0.05f;

// What each block of a chunk leaves for the sums: the hidden units'
// values and the fault that stopped its evaluation, and the pattern errors.
struct BlockResults : HiddenBlocks {
  using HiddenBlocks::HiddenBlocks;
  float e[kChunkBlocks][kBlock];
};

// The pattern error of every lane of the block: the sum over the outputs
// m = 1..Nout of (Dout - net)^2, each term in binary64 added to the binary32
// sum with one rounding, outputs in order. The lanes go side by side, the
// sums kept as the binary64 values of their binary32 roundings; padding
// lanes repeat a real pattern, so they raise no fault of their own.
VORLIX_LANE_BODY void PatternErrors(int nl, int nout, const PatternBlock& block, float* e) {
  double sum[kBlock] = {};
  for (int m = 1; m <= nout; ++m) {
    for (int p = 0; p < kBlock; ++p) {
      const double d = static_cast<double>(block.dout[m][p]) - block.net[nl][m][p];
      sum[p] = static_cast<float>(sum[p] + d * d);
    }
  }
  for (int p = 0; p < kBlock; ++p) e[p] = static_cast<float>(sum[p]);
}

// Evaluates the network on the block; its pattern errors for the take.
void EvaluateBlock(const Network& net, PatternBlock& block, int b, BlockResults& out) {
  for (int k = 2; k <= net.Nl; ++k) {
    BlockNetInputs(net, k, block);
    if (k < net.Nl)
      for (int i = 1; i <= net.Nu(k); ++i) BlockSigmoidUnit(k, i, block);
  }
  LaneLoop<PatternErrors>(net.Nl, net.Nout(), block, out.e[b]);
}

// Adds the chunk's patterns, in store order, to the sums of the group's
// hidden units.
VORLIX_LANE_BODY void AddUnitSums(const UnitGroup& group, int blocks, const HiddenValues& in,
                                  double w, UnitStats& stats, UnitTable& meanSquares) {
  float actSq[kUnitGroup], mean[kUnitGroup], squares[kUnitGroup];
  for (int i = 0; i < kUnitGroup; ++i) {
    const int u = group.unit[i];
    actSq[i] = stats.ActSq(u), mean[i] = stats.NetMean(u), squares[i] = meanSquares(u);
  }
  ForEachGroupPattern(
      group, blocks, in, [&](const float* netIn, const float* act) __attribute__((always_inline)) {
        for (int i = 0; i < kUnitGroup; ++i) {
          const double net = netIn[i];
          const double a = act[i];
          actSq[i] = static_cast<float>(actSq[i] + (a * a) * w);
          mean[i] = static_cast<float>(mean[i] + net * w);
          squares[i] = static_cast<float>(squares[i] + (net * w) * net);
        }
      });
  for (int i = 0; i < group.n; ++i) {
    const int u = group.unit[i];
    stats.ActSq(u) = actSq[i], stats.NetMean(u) = mean[i], meanSquares(u) = squares[i];
  }
}

// One pass over the store: the sum of the pattern errors, the means and
// mean squared activations into stats, the mean squared net inputs into
// meanSquares; false, with the outcome set, when a fault, a stop or a store
// read error ended it.
bool ScanFirstPass(const Network& net, PatternPipeline& pipeline, UnitStats& stats,
                   UnitTable& meanSquares, float& total, AnalysisHooks& hooks,
                   StepOutcome& outcome) {
  const double w = stats.RecipNv;
  return ScanHiddenValues<BlockResults>(
      net, pipeline,
      [&net](PatternBlock& block, int b, BlockResults& out) { EvaluateBlock(net, block, b, out); },
      // The pattern errors go into their running total in store order.
      [&total](int b, const BlockResults& in) {
        for (int p = 0; p < in.hidden.count[b]; ++p)
          total = static_cast<float>(static_cast<double>(total) + in.e[b][p]);
      },
      [w, &stats, &meanSquares](const UnitGroup& group, int blocks, const HiddenValues& in) {
        LaneLoop<AddUnitSums>(group, blocks, in, w, stats, meanSquares);
      },
      hooks, outcome);
}

}  // namespace

StepOutcome FirstPass(const Network& net, const PatternSource& patterns, UnitStats& stats,
                      AnalysisHooks& callerHooks) {
  ArmedTraps armed;
  CallerHooks hooks(callerHooks, armed);
  stats = UnitStats{};
  StepOutcome outcome;
  stats.NhTotal = net.NhTotal();
  // No patterns: a division by zero, as a value before the pass.
  outcome.fault = CatchArithmeticFaults(
      [&stats, &patterns] { stats.RecipNv = static_cast<float>(1.0 / patterns.Count()); });
  if (outcome.fault != ArithmeticFault::kNone) return outcome;

  UnitTable meanSquares;
  float total = 0.0f;
  PatternPipeline pipeline(patterns, net, ThreadCount());
  if (!ScanFirstPass(net, pipeline, stats, meanSquares, total, hooks, outcome)) return outcome;
  outcome.fault = CatchArithmeticFaults([&stats, total] {
    stats.OriginalMSE = static_cast<float>(static_cast<double>(stats.RecipNv) * total);
  });
  if (outcome.fault != ArithmeticFault::kNone) return outcome;

  outcome.pass = AnalysisPass::kUnitScales;
  volatile int32_t at = 0;  // the unit being scaled, read after a fault
  outcome.fault = CatchArithmeticFaults([&stats, &meanSquares, &at] {
    for (int32_t u = 1; u <= stats.NhTotal; ++u) {
      at = u;
      float v = static_cast<float>(static_cast<double>(meanSquares(u)) -
                                   static_cast<double>(stats.NetMean(u)) * stats.NetMean(u));
      if (v < kMinVariance) {
        stats.LowVariance(++stats.LowVarianceCount) = u;
        v = kMinVariance;
      }
      stats.NetScale(u) = static_cast<float>(1.0 / std::sqrt(static_cast<double>(v)));
    }
  });
  if (outcome.fault != ArithmeticFault::kNone) outcome.unit = at;
  return outcome;
}

}  // namespace vorlix
