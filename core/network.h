// network.h: the network model and the current pattern, as program-wide
// fixed-size tables that start at zero and live for the whole run.
#pragma once

#include <cstdint>

#include "core/table.h"

namespace vorlix {

inline constexpr int kMaxLayers = 4;
inline constexpr int kMaxUnits = 40;
inline constexpr int kMaxHidden = 80;

/// Number of layers, input and output layers included.
inline int32_t Nl = 0;
/// Nu(k): units of layer k.
inline Table<int32_t, Dim<1, kMaxLayers>> Nu;
/// Ls(k): the lowest layer feeding layer k (all 1 once the weights are read).
inline Table<int32_t, Dim<2, kMaxLayers>> Ls;
/// Number of inputs Nu(1), outputs Nu(Nl), and patterns in the store.
inline int32_t Nin = 0;
inline int32_t Nout = 0;
inline int32_t Nv = 0;

/// Wi(k,i,l): weight from input unit l to unit i of layer k.
inline Table<float, Dim<2, kMaxLayers>, Dim<1, kMaxUnits>, Dim<1, kMaxUnits>> Wi;
/// Wh(k,j,i,l): weight from unit l of hidden layer j to unit i of layer k.
inline Table<float, Dim<3, kMaxLayers>, Dim<2, 3>, Dim<1, kMaxUnits>, Dim<1, kMaxUnits>> Wh;
/// Th(k,i): threshold of unit i of layer k.
inline Table<float, Dim<2, kMaxLayers>, Dim<1, kMaxUnits>> Th;

/// The current pattern: inputs X(1..Nin) and desired outputs Dout(1..Nout).
inline Table<float, Dim<1, kMaxUnits>> X;
inline Table<float, Dim<1, kMaxUnits>> Dout;

/// The running number of unit i of hidden layer k, counted over both hidden
/// layers: layer 2's units are 1..nu2 (nu2 the units of layer 2), layer 3's
/// follow.
inline int HiddenUnitNumber(int k, int i, int nu2) { return k == 2 ? i : nu2 + i; }
inline int HiddenUnitNumber(int k, int i) { return HiddenUnitNumber(k, i, Nu(2)); }

/// Calls visit(k, i, u) for every hidden unit in order: unit i of hidden
/// layer k, u its running number.
template <typename Visit>
void ForEachHiddenUnit(Visit&& visit) {
  for (int k = 2; k <= Nl - 1; ++k) {
    for (int i = 1; i <= Nu(k); ++i) visit(k, i, HiddenUnitNumber(k, i));
  }
}

/// Channels of the run's files.
inline constexpr int kDataChannel = 2;
inline constexpr int kStoreChannel = 3;
inline constexpr int kStructureChannel = 34;
inline constexpr int kWeightsChannel = 35;
inline constexpr int kReportChannel = 40;

}  // namespace vorlix
