// pruning_table.h: the hidden units ranked by how far they are from linear,
// the cut list, and the table of training MSE against the number of kept
// hidden units (the others replaced by their straight-line fits).
#pragma once

#include <cstdint>

#include "core/network.h"
#include "core/table.h"

namespace vorlix {

/// How far hidden unit u is from linear: |FitErr(u,1)| + 1e-8 in binary64.
double NonlinearityScore(int u);
/// NonlinScore(u): the score rounded to binary32.
inline Table<float, Dim<1, kMaxHidden>> NonlinScore;
/// Cut(r), r = 1..NhTotal+1: the cut of each table row, decreasing.
inline Table<float, Dim<1, kMaxHidden + 1>> Cut;
/// Deg(u): role of hidden unit u, 1 = linear unit, 2 = kept unit.
inline Table<int32_t, Dim<1, kMaxHidden>> Deg;
inline constexpr int32_t kLinearUnit = 1;
inline constexpr int32_t kKeptUnit = 2;
/// Coef(k,i,1..2): constant and slope of the straight-line fit (in z) of
/// linear unit i of layer k; slots up to 9 move with their unit.
inline Table<float, Dim<2, 3>, Dim<1, kMaxUnits>, Dim<1, 9>> Coef;
/// Kept units of layers 2 and 3 in the network last built.
inline int32_t Nh1 = 0;
inline int32_t Nh2 = 0;
/// The required number of hidden units: the first row meeting MaxMSE.
inline int32_t Nreq = 0;

/// A hidden layer whose units all become linear.
struct RemovedLayer {
  int32_t k;
};

/// Units whose NonlinearityScore (binary64) is at most the cut become linear
/// with their fits; the others are kept and counted in Nh1, Nh2.
void BuildNetwork(float cut);
/// Every unit of the removed layer linear, the other hidden layer kept;
/// Nh1 and Nh2 keep their values.
void BuildNetwork(RemovedLayer removed);

/// The training MSE of the network described by Deg and Coef: one pass
/// over the pattern store from its current position (the caller rewinds).
float EvaluateApprox();

/// Scores, cut list, legend, heading and every row (console, then report);
/// sets Nreq.
void PruningTable();

}  // namespace vorlix
