// network.h: the network model, a value its owner passes to every step that
// reads it: layer sizes, source layers, weights and thresholds in fixed-size
// tables that start at zero.
#pragma once

#include <cstdint>

#include "core/table.h"

namespace vorlix {

/// The largest network the engine takes: two hidden layers, and up to 256
/// units in any layer (inputs and outputs included). The dialogue keeps
/// smaller limits of its own (netfiles/structure_file.h).
inline constexpr int kMaxLayers = 4;
inline constexpr int kMaxUnits = 256;
inline constexpr int kMaxHidden = 2 * kMaxUnits;

/// A layered network: the entries beyond its layers and units stay zero.
struct Network {
  /// Number of layers, input and output layers included.
  int32_t Nl = 0;
  /// Nu(k): units of layer k.
  Table<int32_t, Dim<1, kMaxLayers>> Nu;
  /// Ls(k): the lowest layer feeding layer k (all 1 once the weights are read).
  Table<int32_t, Dim<2, kMaxLayers>> Ls;
  /// Wi(k,i,l): weight from input unit l to unit i of layer k.
  Table<float, Dim<2, kMaxLayers>, Dim<1, kMaxUnits>, Dim<1, kMaxUnits>> Wi;
  /// Wh(k,j,i,l): weight from unit l of hidden layer j to unit i of layer k.
  Table<float, Dim<3, kMaxLayers>, Dim<2, 3>, Dim<1, kMaxUnits>, Dim<1, kMaxUnits>> Wh;
  /// Th(k,i): threshold of unit i of layer k.
  Table<float, Dim<2, kMaxLayers>, Dim<1, kMaxUnits>> Th;

  /// Number of inputs Nu(1) and of outputs Nu(Nl) (0 without layers).
  int32_t Nin() const { return Nl >= 1 ? Nu(1) : 0; }
  int32_t Nout() const { return Nl >= 1 && Nl <= kMaxLayers ? Nu(Nl) : 0; }
  /// Hidden units over both hidden layers.
  int32_t NhTotal() const {
    int32_t n = 0;
    for (int k = 2; k <= Nl - 1; ++k) n += Nu(k);
    return n;
  }
};

/// The running number of unit i of hidden layer k, counted over both hidden
/// layers: layer 2's units are 1..nu2 (nu2 the units of layer 2), layer 3's
/// follow.
inline int HiddenUnitNumber(int k, int i, int nu2) { return k == 2 ? i : nu2 + i; }
inline int HiddenUnitNumber(const Network& net, int k, int i) {
  return HiddenUnitNumber(k, i, net.Nu(2));
}

/// Calls visit(k, i, u) for every hidden unit of net in order: unit i of
/// hidden layer k, u its running number.
template <typename Visit>
void ForEachHiddenUnit(const Network& net, Visit&& visit) {
  for (int k = 2; k <= net.Nl - 1; ++k) {
    for (int i = 1; i <= net.Nu(k); ++i) visit(k, i, HiddenUnitNumber(net, k, i));
  }
}

/// Channels of the run's files.
inline constexpr int kDataChannel = 2;
inline constexpr int kStoreChannel = 3;
inline constexpr int kStructureChannel = 34;
inline constexpr int kWeightsChannel = 35;
inline constexpr int kReportChannel = 40;

}  // namespace vorlix
