// solver.h: a dense solver for systems of at most 10 equations: Crout LU
// factorisation with implicit row scaling and partial pivoting, then forward
// and back substitution, all in place in the caller's system.
#pragma once

#include <cstdint>
#include <functional>

#include "core/table.h"

namespace vorlix {

/// A 10 x 10 matrix stored column by column with leading dimension 10:
/// element (i, j), i, j = 1..10, lives at (i-1) + 10*(j-1).
class ColumnMatrix {
 public:
  float& operator()(int i, int j) { return data_[Offset(i, j)]; }
  const float& operator()(int i, int j) const { return data_[Offset(i, j)]; }
  float* Data() { return data_; }

 private:
  static int Offset(int i, int j) { return (i - 1) + 10 * (j - 1); }
  float data_[100]{};
};

/// One system of equations, solved in place; its leading n x n block counts.
struct LinearSystem {
  /// The matrix on entry, its LU factors (unit lower factor below the
  /// diagonal, upper factor on and above) after a solve.
  ColumnMatrix SysMatrix;
  /// The right-hand side on entry, the solution x(1..n) on return.
  Table<float, Dim<1, 10>> SysRhs;
  /// PivotRow(j): the row interchanged with row j at step j (j for none).
  Table<int32_t, Dim<1, 10>> PivotRow;
};

/// Told of an all-zero row of a system as the factorisation meets it (the
/// dialogue pauses there); the factorisation goes on when it returns.
using ZeroRowHook = std::function<void()>;

/// Solves SysMatrix * x = SysRhs for the leading n x n block, 1 <= n <= 10.
void SolveSystem(int32_t n, LinearSystem& system, const ZeroRowHook& zeroRow = {});

/// Factorises SysMatrix in place and fills PivotRow. An all-zero row calls
/// zeroRow (when given) and then counts with a row scale of 0.
void LuDecompose(int32_t n, LinearSystem& system, const ZeroRowHook& zeroRow = {});

/// True when a row of the leading n x n block of the matrix is all zero,
/// the case where LuDecompose(n) calls its hook.
bool HasZeroRow(int32_t n, const ColumnMatrix& matrix);

/// Applies PivotRow to SysRhs and solves the two triangular systems.
void LuSubstitute(int32_t n, LinearSystem& system);

}  // namespace vorlix
