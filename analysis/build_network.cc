// build_network.cc: the roles of the hidden units for one table row, and the
// straight-line fit of every unit that becomes linear.
#include "analysis/fit_hidden_units.h"
#include "analysis/pruning_table.h"
#include "eval/original_performance.h"
#include "linalg/solver.h"

namespace vorlix {
namespace {

// The least-squares line of unit i of layer k (number u) in its
// standardized net input, into pruning's Coef(k,i,1..2); an all-zero row
// of its system tells singularFit (when given) u.
void LinearFit(const UnitFits& fits, int k, int i, int u, Pruning& pruning,
               const SingularFitHook& singularFit) {
  LinearSystem system = FitSystem(fits, u, 1);
  const ZeroRowHook zeroRow = [&singularFit, u] {
    if (singularFit) singularFit(u);
  };
  SolveSystem(2, system, zeroRow);
  pruning.Coef(k, i, 1) = system.SysRhs(1);
  pruning.Coef(k, i, 2) = system.SysRhs(2);
}

}  // namespace

bool LinearFitsAreQuiet(const UnitStats& stats, const UnitFits& fits) {
  for (int u = 1; u <= stats.NhTotal; ++u) {
    if (HasZeroRow(2, FitSystem(fits, u, 1).SysMatrix)) return false;
  }
  return true;
}

void BuildNetwork(const Network& net, const UnitFits& fits, float cut, Pruning& pruning,
                  const SingularFitHook& singularFit) {
  pruning.Nh1 = 0;
  pruning.Nh2 = 0;
  ForEachHiddenUnit(net, [&fits, cut, &pruning, &singularFit](int k, int i, int u) {
    // The score stays binary64: a cut equal to a unit's rounded score keeps it.
    if (NonlinearityScore(fits, u) <= cut) {
      pruning.Role(u) = kLinearUnit;
      LinearFit(fits, k, i, u, pruning, singularFit);
    } else {
      pruning.Role(u) = kKeptUnit;
      ++(k == 2 ? pruning.Nh1 : pruning.Nh2);
    }
  });
}

void BuildNetwork(const Network& net, const UnitFits& fits, RemovedLayer removed, Pruning& pruning,
                  const SingularFitHook& singularFit) {
  ForEachHiddenUnit(net, [&fits, removed, &pruning, &singularFit](int k, int i, int u) {
    if (k == removed.k) {
      pruning.Role(u) = kLinearUnit;
      LinearFit(fits, k, i, u, pruning, singularFit);
    } else {
      pruning.Role(u) = kKeptUnit;
    }
  });
}

}  // namespace vorlix
