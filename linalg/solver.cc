// solver.cc: Crout LU factorisation and substitution. Inner products run in
// binary64 from the stored binary32 factors and are rounded once when they
// are stored; the pivot search values and the reciprocals are binary32.
#include "linalg/solver.h"

#include <cmath>
#include <utility>

namespace vorlix {
namespace {

constexpr float kTinyPivot = 1e-20f;

// The largest magnitude in row i of the leading n x n block; 0 for a row
// that is all zero.
float RowMagnitude(const ColumnMatrix& a, int i, int32_t n) {
  float big = 0.0f;
  for (int j = 1; j <= n; ++j) {
    if (std::fabs(a(i, j)) > big) big = std::fabs(a(i, j));
  }
  return big;
}

}  // namespace

bool HasZeroRow(int32_t n, const ColumnMatrix& matrix) {
  for (int i = 1; i <= n; ++i)
    if (RowMagnitude(matrix, i, n) == 0.0f) return true;
  return false;
}

void LuDecompose(int32_t n, LinearSystem& system, const ZeroRowHook& zeroRow) {
  ColumnMatrix& a = system.SysMatrix;
  // 1 / (largest magnitude of row i on entry), moved with row interchanges.
  Table<float, Dim<1, 10>> rowScale;
  for (int i = 1; i <= n; ++i) {
    const float big = RowMagnitude(a, i, n);
    if (big == 0.0f) {
      // The factorisation goes on after the hook: the zero row counts as
      // scale 0.
      if (zeroRow) zeroRow();
      rowScale(i) = 0.0f;
    } else {
      rowScale(i) = static_cast<float>(1.0 / static_cast<double>(big));
    }
  }

  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i < j; ++i) {
      double s = a(i, j);
      for (int k = 1; k < i; ++k) s = s - static_cast<double>(a(i, k)) * a(k, j);
      a(i, j) = static_cast<float>(s);
    }
    float big = 0.0f;
    int p = j;
    for (int i = j; i <= n; ++i) {
      double s = a(i, j);
      for (int k = 1; k < j; ++k) s = s - static_cast<double>(a(i, k)) * a(k, j);
      a(i, j) = static_cast<float>(s);
      const float t = static_cast<float>(static_cast<double>(rowScale(i)) * std::fabs(s));
      if (t >= big) {  // ties go to the later row
        big = t;
        p = i;
      }
    }
    if (p != j) {
      for (int k = 1; k <= n; ++k) std::swap(a(p, k), a(j, k));
      rowScale(p) = rowScale(j);
    }
    system.PivotRow(j) = p;
    if (j < n) {
      if (a(j, j) == 0.0f) a(j, j) = kTinyPivot;
      const float r = static_cast<float>(1.0 / static_cast<double>(a(j, j)));
      for (int i = j + 1; i <= n; ++i)
        a(i, j) = static_cast<float>(static_cast<double>(a(i, j)) * r);
    }
  }
  if (a(n, n) == 0.0f) a(n, n) = kTinyPivot;
}

void LuSubstitute(int32_t n, LinearSystem& system) {
  const ColumnMatrix& a = system.SysMatrix;
  Table<float, Dim<1, 10>>& b = system.SysRhs;
  int f = 0;  // first non-zero element of the permuted right-hand side
  for (int i = 1; i <= n; ++i) {
    const int l = system.PivotRow(i);
    double s = b(l);
    b(l) = b(i);
    if (f > 0) {
      for (int j = f; j < i; ++j) s = s - static_cast<double>(a(i, j)) * b(j);
    } else if (s != 0.0) {
      f = i;
    }
    b(i) = static_cast<float>(s);
  }
  for (int i = n; i >= 1; --i) {
    double s = b(i);
    for (int j = i + 1; j <= n; ++j) s = s - static_cast<double>(a(i, j)) * b(j);
    b(i) = static_cast<float>(s / static_cast<double>(a(i, i)));
  }
}

void SolveSystem(int32_t n, LinearSystem& system, const ZeroRowHook& zeroRow) {
  LuDecompose(n, system, zeroRow);
  LuSubstitute(n, system);
}

}  // namespace vorlix
