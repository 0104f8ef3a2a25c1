// fit_hidden_units.h: least-squares polynomials of degree 0..kPmax of every
// hidden unit's activation in its standardized net input, and their errors.
#pragma once

#include <cstdint>

#include "core/network.h"
#include "core/table.h"
#include "eval/analysis_step.h"
#include "eval/original_performance.h"
#include "linalg/solver.h"

namespace vorlix {

/// The highest degree fitted.
inline constexpr int32_t kPmax = 2;

/// The fits of the hidden units of a network, from the sums of the pass.
struct UnitFits {
  /// The number of patterns the sums are over.
  int32_t Nv = 0;
  /// PowSum(u,j): sum over the patterns of z^j; CrossSum(u,j): of a*z^j.
  Table<double, Dim<1, kMaxHidden>, Dim<0, 2 * kPmax>> PowSum;
  Table<double, Dim<1, kMaxHidden>, Dim<0, kPmax>> CrossSum;
  /// FitErr(u,d): mean squared error of the degree-d fit of unit u (weighted
  /// in place by its output sensitivity afterwards).
  Table<float, Dim<1, kMaxHidden>, Dim<0, kPmax>> FitErr;

  /// The degree-2 model of unit i of layer 3 in its raw net input n (four
  /// layers only): coefficients of n and n^2, sums of n and n^2 over the
  /// patterns, and twice the mean slope.
  Table<float, Dim<1, kMaxUnits>> QuadLin;
  Table<float, Dim<1, kMaxUnits>> QuadSq;
  Table<float, Dim<1, kMaxUnits>> NetSum;
  Table<float, Dim<1, kMaxUnits>> NetSqSum;
  Table<float, Dim<1, kMaxUnits>> SlopeMean;
};

/// The normal equations of the degree-d fit of hidden unit u from its sums
/// (the leading d+1 rows and columns): their solution is the fit's
/// coefficients of z^0..z^d.
LinearSystem FitSystem(const UnitFits& fits, int u, int d);

/// One pass of net over the patterns (from the first) for the sums of the
/// units standardized by stats, then the fits of every hidden unit and
/// degree into fits; a system with an all-zero row calls
/// hooks.SingularFit(u) as unit u's fit meets it. A fault comes back with
/// pass kFits (and the unit whose fit met it, after the pass).
StepOutcome FitUnits(const Network& net, const PatternSource& patterns, const UnitStats& stats,
                     UnitFits& fits, AnalysisHooks& hooks);

}  // namespace vorlix
