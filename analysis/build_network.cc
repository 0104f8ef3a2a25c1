// build_network.cc: the roles of the hidden units for one table row, and the
// straight-line fit of every unit that becomes linear.
#include "analysis/fit_hidden_units.h"
#include "analysis/pruning_table.h"
#include "eval/original_performance.h"
#include "linalg/solver.h"

namespace vorlix {
namespace {

// The normal equations of the least-squares line of unit u in its
// standardized net input.
void FillLinearSystem(int u) {
  SysMatrix(1, 1) = static_cast<float>(PowSum(u, 0));
  SysMatrix(1, 2) = static_cast<float>(PowSum(u, 1));
  SysMatrix(2, 1) = static_cast<float>(PowSum(u, 1));
  SysMatrix(2, 2) = static_cast<float>(PowSum(u, 2));
  SysRhs(1) = static_cast<float>(CrossSum(u, 0));
  SysRhs(2) = static_cast<float>(CrossSum(u, 1));
}

// The least-squares line of unit i of layer k (number u) in its
// standardized net input, into Coef(k,i,1..2).
void LinearFit(int k, int i, int u) {
  FillLinearSystem(u);
  SolveSystem(2);
  Coef(k, i, 1) = SysRhs(1);
  Coef(k, i, 2) = SysRhs(2);
}

}  // namespace

bool LinearFitsAreQuiet() {
  for (int u = 1; u <= NhTotal; ++u) {
    FillLinearSystem(u);
    if (HasZeroRow(2)) return false;
  }
  return true;
}

void BuildNetwork(float cut) {
  Nh1 = 0;
  Nh2 = 0;
  ForEachHiddenUnit([cut](int k, int i, int u) {
    // The score stays binary64: a cut equal to a unit's rounded score keeps it.
    if (NonlinearityScore(u) <= cut) {
      Deg(u) = kLinearUnit;
      LinearFit(k, i, u);
    } else {
      Deg(u) = kKeptUnit;
      ++(k == 2 ? Nh1 : Nh2);
    }
  });
}

void BuildNetwork(RemovedLayer removed) {
  ForEachHiddenUnit([removed](int k, int i, int u) {
    if (k == removed.k) {
      Deg(u) = kLinearUnit;
      LinearFit(k, i, u);
    } else {
      Deg(u) = kKeptUnit;
    }
  });
}

}  // namespace vorlix
