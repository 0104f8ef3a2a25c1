// pruned_network.cc: the last operation: the rebuild of the chosen network,
// the reordering of its hidden units and the folding of its linear units.
#include "analysis/pruned_network.h"

#include <utility>

#include "analysis/pruning_table.h"
#include "eval/caller_hooks.h"
#include "eval/original_performance.h"
#include "textio/arithmetic_faults.h"

namespace vorlix {
namespace {

// Exchanges units a and b of hidden layer k in every table that has them.
void SwapUnits(Network& net, UnitStats& stats, Pruning& pruning, int k, int a, int b) {
  const int ua = HiddenUnitNumber(net, k, a);
  const int ub = HiddenUnitNumber(net, k, b);
  std::swap(net.Th(k, a), net.Th(k, b));
  std::swap(stats.NetMean(ua), stats.NetMean(ub));
  std::swap(stats.NetScale(ua), stats.NetScale(ub));
  for (int s = 1; s <= 9; ++s) std::swap(pruning.Coef(k, a, s), pruning.Coef(k, b, s));
  std::swap(pruning.Role(ua), pruning.Role(ub));
  for (int t = k + 1; t <= net.Nl; ++t) {
    for (int m = 1; m <= net.Nu(t); ++m) std::swap(net.Wh(t, k, m, a), net.Wh(t, k, m, b));
  }
  for (int l = 1; l <= net.Nu(1); ++l) std::swap(net.Wi(k, a, l), net.Wi(k, b, l));
  for (int j = 2; j <= k - 1; ++j) {
    for (int l = 1; l <= net.Nu(j); ++l) std::swap(net.Wh(k, j, a, l), net.Wh(k, j, b, l));
  }
}

// Adds the contribution of linear unit i of layer k, whose output is
// a + b * Net(k,i), to every unit of the later layers.
void FoldUnit(Network& net, int k, int i, float a, float b) {
  for (int t = k + 1; t <= net.Nl; ++t) {
    for (int m = 1; m <= net.Nu(t); ++m) {
      const double w = net.Wh(t, k, m, i);
      net.Th(t, m) =
          static_cast<float>(net.Th(t, m) + (static_cast<double>(net.Th(k, i)) * b + a) * w);
      for (int l = 1; l <= net.Nu(1); ++l) {
        net.Wi(t, m, l) = static_cast<float>(net.Wi(t, m, l) + (w * net.Wi(k, i, l)) * b);
      }
      for (int j = 2; j <= k - 1; ++j) {
        for (int l = 1; l <= net.Nu(j); ++l) {
          net.Wh(t, j, m, l) =
              static_cast<float>(net.Wh(t, j, m, l) + (w * net.Wh(k, j, i, l)) * b);
        }
      }
    }
  }
}

}  // namespace

void ReorderUnits(Network& net, UnitStats& stats, Pruning& pruning) {
  for (int k = 2; k <= net.Nl - 1; ++k) {
    for (;;) {
      int a = 1;
      while (a <= net.Nu(k) && pruning.Role(HiddenUnitNumber(net, k, a)) != kLinearUnit) ++a;
      if (a > net.Nu(k)) break;
      int b = net.Nu(k);
      while (b >= 1 && pruning.Role(HiddenUnitNumber(net, k, b)) != kKeptUnit) --b;
      if (b < a) break;
      SwapUnits(net, stats, pruning, k, a, b);
    }
  }
}

void FoldLinearUnits(Network& net, const UnitStats& stats, const Pruning& pruning) {
  // Layer-3 units keep the numbers they had with the loaded layer 2.
  const int nu2 = net.Nu(2);
  for (int k = 2; k <= net.Nl - 1; ++k) {
    for (int i = net.Nu(k); i >= 1; --i) {
      const int u = HiddenUnitNumber(k, i, nu2);
      if (pruning.Role(u) != kLinearUnit) break;
      const double c1 = pruning.Coef(k, i, 1);
      const double c2 = pruning.Coef(k, i, 2);
      const float a = static_cast<float>(c1 - (stats.NetMean(u) * c2) * stats.NetScale(u));
      const float b = static_cast<float>(c2 * stats.NetScale(u));
      FoldUnit(net, k, i, a, b);
      net.Nu(k) = net.Nu(k) - 1;
    }
  }
}

StepOutcome BuildPrunedNetwork(Network& net, UnitStats& stats, const UnitFits& fits,
                               Pruning& pruning, AnalysisHooks& callerHooks) {
  ArmedTraps armed;
  CallerHooks hooks(callerHooks, armed);
  StepOutcome outcome;
  outcome.pass = AnalysisPass::kPrunedNetwork;
  const SingularFitHook singularFit = [&hooks](int32_t unit) { hooks.SingularFit(unit); };
  outcome.fault = CatchArithmeticFaults([&net, &stats, &fits, &pruning, &singularFit] {
    BuildNetwork(net, fits, pruning.Cut(pruning.Nreq + 1), pruning, singularFit);
    ReorderUnits(net, stats, pruning);
    FoldLinearUnits(net, stats, pruning);
  });
  return outcome;
}

}  // namespace vorlix
