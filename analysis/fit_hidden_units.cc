// fit_hidden_units.cc: the second pass over the patterns (binary64 power and
// cross sums of every hidden unit, in store order) and the least-squares fits
// of degree 0..kPmax solved from them, with their errors by expansion.
#include "analysis/fit_hidden_units.h"

#include <algorithm>

#include "eval/block_eval.h"
#include "eval/caller_hooks.h"
#include "eval/hidden_scan.h"
#include "eval/hidden_sums.h"
#include "eval/lane_loop.h"
#include "eval/original_performance.h"
#include "eval/pattern_scan.h"
#include "linalg/solver.h"
#include "parallel/pool.h"
#include "textio/arithmetic_faults.h"

namespace vorlix {
namespace {

// Evaluates the hidden layers on the block, whose values the sums take.
void EvaluateHiddenLayers(const Network& net, PatternBlock& block) {
  for (int k = 2; k <= net.Nl - 1; ++k) {
    BlockNetInputs(net, k, block);
    for (int i = 1; i <= net.Nu(k); ++i) BlockSigmoidUnit(k, i, block);
  }
}

// Adds the chunk's patterns to the sums of the group's hidden units. The
// sums are added up in the thread's own copies: the units of other threads
// have theirs on the same cache lines.
VORLIX_LANE_BODY void AddChunkSums(const UnitGroup& group, int blocks, const HiddenValues& in,
                                   const UnitStats& stats, UnitFits& fits) {
  constexpr int top = 2 * kPmax;
  double mean[kUnitGroup], scale[kUnitGroup];
  double pow[top + 1][kUnitGroup];      // the columns of PowSum
  double cross[kPmax + 1][kUnitGroup];  // the columns of CrossSum
  for (int i = 0; i < kUnitGroup; ++i) {
    const int u = group.unit[i];
    mean[i] = stats.NetMean(u);
    scale[i] = stats.NetScale(u);
    for (int j = 0; j <= top; ++j) pow[j][i] = fits.PowSum(u, j);
    for (int j = 0; j <= kPmax; ++j) cross[j][i] = fits.CrossSum(u, j);
  }
  ForEachGroupPattern(
      group, blocks, in, [&](const float* net, const float* act) __attribute__((always_inline)) {
        double z[kUnitGroup], a[kUnitGroup], q[kUnitGroup];
        for (int i = 0; i < kUnitGroup; ++i) {
          z[i] = (static_cast<double>(net[i]) - mean[i]) * scale[i];
          a[i] = act[i];
          q[i] = 1.0;
          pow[0][i] += 1.0;
          cross[0][i] += a[i];
        }
        for (int j = 1; j <= kPmax; ++j) {
          for (int i = 0; i < kUnitGroup; ++i) {
            q[i] = q[i] * z[i];
            pow[j][i] += q[i];
            cross[j][i] += q[i] * a[i];
          }
        }
        for (int j = kPmax + 1; j <= top; ++j) {
          for (int i = 0; i < kUnitGroup; ++i) {
            q[i] = q[i] * z[i];
            pow[j][i] += q[i];
          }
        }
      });
  for (int i = 0; i < group.n; ++i) {
    const int u = group.unit[i];
    for (int j = 0; j <= top; ++j) fits.PowSum(u, j) = pow[j][i];
    for (int j = 0; j <= kPmax; ++j) fits.CrossSum(u, j) = cross[j][i];
  }
}

// The degree-2 model of unit i of layer 3 in its raw net input, from the
// coefficients c of its fit in the standardized net input.
void RecordQuadModel(const UnitStats& stats, int i, int u, const float* c, UnitFits& fits) {
  const double mu = stats.NetMean(u);
  const double s = stats.NetScale(u);
  const double n = fits.Nv;
  fits.QuadLin(i) = static_cast<float>((c[1] - ((2.0 * c[2]) * mu) * s) * s);
  fits.QuadSq(i) = static_cast<float>(c[2] * (s * s));
  fits.NetSum(i) = static_cast<float>(fits.PowSum(u, 1) / s + mu * n);
  fits.NetSqSum(i) =
      static_cast<float>(fits.PowSum(u, 2) / (s * s) + (2.0 * mu) * fits.NetSum(i) - (mu * mu) * n);
  fits.SlopeMean(i) =
      static_cast<float>(2.0 * (fits.QuadLin(i) + ((2.0 * fits.QuadSq(i)) * fits.NetSum(i)) / n));
}

// Mean squared residual of the degree-d fit c of unit u, expanded in the
// sums: E1 in binary64 rounded once, E2 rounded after every term.
float FitError(const UnitStats& stats, const UnitFits& fits, int u, int d, const float* c) {
  const double w = stats.RecipNv;
  double e1 = 0.0;
  for (int r = 0; r <= d; ++r) e1 = e1 + ((-2.0 * c[r]) * fits.CrossSum(u, r)) * w;
  float e2 = 0.0f;
  for (int r = 0; r <= d; ++r) {
    for (int s = 0; s <= d; ++s) {
      e2 =
          static_cast<float>(e2 + ((static_cast<double>(c[s]) * c[r]) * fits.PowSum(u, r + s)) * w);
    }
  }
  return static_cast<float>((static_cast<double>(stats.ActSq(u)) + e2) + static_cast<float>(e1));
}

// Fits of degree 0..kPmax of unit i of layer k (hidden-unit number u).
void FitUnit(const UnitStats& stats, int k, int i, int u, UnitFits& fits,
             const ZeroRowHook& zeroRow) {
  for (int d = 0; d <= kPmax; ++d) {
    const int n = d + 1;
    LinearSystem system = FitSystem(fits, u, d);
    SolveSystem(n, system, zeroRow);
    float c[10];
    for (int r = 1; r <= n; ++r) c[r - 1] = system.SysRhs(r);
    if (d == 2 && k == 3) RecordQuadModel(stats, i, u, c, fits);
    fits.FitErr(u, d) = FitError(stats, fits, u, d, c);
  }
}

}  // namespace

LinearSystem FitSystem(const UnitFits& fits, int u, int d) {
  LinearSystem system;
  for (int r = 1; r <= d + 1; ++r) {
    for (int s = 1; s <= d + 1; ++s)
      system.SysMatrix(r, s) = static_cast<float>(fits.PowSum(u, r + s - 2));
    system.SysRhs(r) = static_cast<float>(fits.CrossSum(u, r - 1));
  }
  return system;
}

StepOutcome FitUnits(const Network& net, const PatternSource& patterns, const UnitStats& stats,
                     UnitFits& fits, AnalysisHooks& callerHooks) {
  ArmedTraps armed;
  CallerHooks hooks(callerHooks, armed);
  fits = UnitFits{};
  fits.Nv = patterns.Count();
  StepOutcome outcome;
  outcome.pass = AnalysisPass::kFits;
  PatternPipeline pipeline(patterns, net, ThreadCount());
  const bool whole = ScanHiddenValues<HiddenBlocks>(
      net, pipeline,
      [&net](PatternBlock& block, int, HiddenBlocks&) { EvaluateHiddenLayers(net, block); },
      [](int, const HiddenBlocks&) {},
      [&stats, &fits](const UnitGroup& group, int blocks, const HiddenValues& in) {
        LaneLoop<AddChunkSums>(group, blocks, in, stats, fits);
      },
      hooks, outcome);
  if (!whole) return outcome;

  volatile int32_t at = 0;  // the unit being fitted, read after a fault
  outcome.fault = CatchArithmeticFaults([&net, &stats, &fits, &hooks, &at] {
    ForEachHiddenUnit(net, [&](int k, int i, int u) {
      at = u;
      const ZeroRowHook zeroRow = [&hooks, u] { hooks.SingularFit(u); };
      FitUnit(stats, k, i, u, fits, zeroRow);
    });
  });
  if (outcome.fault != ArithmeticFault::kNone) outcome.unit = at;
  return outcome;
}

}  // namespace vorlix
