// fit_hidden_units.h: least-squares polynomials of degree 0..Pmax of every
// hidden unit's activation in its standardized net input, and their errors.
#pragma once

#include <cstdint>

#include "core/network.h"
#include "core/table.h"
#include "eval/original_performance.h"
#include "linalg/solver.h"

namespace vorlix {

/// The highest degree fitted; the run sets it to 2 at its start.
inline int32_t Pmax = 0;

/// PowSum(u,j): sum over the patterns of z^j; CrossSum(u,j): of a*z^j.
inline Table<double, Dim<1, kMaxHidden>, Dim<0, 24>> PowSum;
inline Table<double, Dim<1, kMaxHidden>, Dim<0, 11>> CrossSum;
/// FitErr(u,d): mean squared error of the degree-d fit of unit u (weighted
/// in place by its output sensitivity afterwards).
inline Table<float, Dim<1, kMaxHidden>, Dim<0, 10>> FitErr;

/// The degree-2 model of unit i of layer 3 in its raw net input n (four
/// layers only): coefficients of n and n^2, sums of n and n^2 over the
/// patterns, and twice the mean slope.
inline Table<float, Dim<1, kMaxUnits>> QuadLin;
inline Table<float, Dim<1, kMaxUnits>> QuadSq;
inline Table<float, Dim<1, kMaxUnits>> NetSum;
inline Table<float, Dim<1, kMaxUnits>> NetSqSum;
inline Table<float, Dim<1, kMaxUnits>> SlopeMean;

/// The normal equations of the degree-d fit of hidden unit u from its sums
/// (the leading d+1 rows and columns): their solution is the fit's
/// coefficients of z^0..z^d.
LinearSystem FitSystem(int u, int d);

/// One pass over the pattern store for the sums of the units standardized
/// by stats (rewound before and after), then the fits of every hidden unit
/// and degree; writes the console line " ".
void FitHiddenUnits(const UnitStats& stats);

}  // namespace vorlix
