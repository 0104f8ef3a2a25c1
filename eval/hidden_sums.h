// hidden_sums.h: the walk over a chunk's hidden values that the passes
// summing them unit by unit share (the first pass's means, the fits' power
// sums). A job takes a group of hidden units side by side, a unit a lane,
// and visits the chunk's patterns one after the other in store order, so
// that each lane makes the operations of its unit alone, in its order.
#pragma once

#include <algorithm>

#include "eval/pattern_scan.h"

namespace vorlix {

/// The hidden units one job sums side by side.
inline constexpr int kUnitGroup = 8;

/// The jobs that sum the values of `units` hidden units, a group each.
constexpr int UnitGroups(int units) { return (units + kUnitGroup - 1) / kUnitGroup; }

/// Group `job` of `units` hidden units: its n units (1..kUnitGroup) by
/// hidden-unit number in unit[0..n-1]; the lanes from n on repeat the last,
/// so that every lane computes values of a real unit.
struct UnitGroup {
  UnitGroup(int job, int units) : n(std::min(kUnitGroup, units - job * kUnitGroup)) {
    for (int i = 0; i < kUnitGroup; ++i) unit[i] = job * kUnitGroup + std::min(i, n - 1) + 1;
  }
  int n;
  int unit[kUnitGroup];
};

/// Calls pattern(net, act) for every pattern of the chunk's blocks, in store
/// order, with net[i] and act[i] the (limited) net input and activation of
/// the group's unit[i]. Inlined into the caller's lane loop, whose lanes the
/// compiler then runs side by side.
template <class Pattern>
[[gnu::always_inline]] inline void ForEachGroupPattern(const UnitGroup& group, int blocks,
                                                       const HiddenValues& in, Pattern&& pattern) {
  int index[kUnitGroup];  // of the lane's unit in the hidden values
  for (int i = 0; i < kUnitGroup; ++i) index[i] = group.unit[i] - 1;
  for (int b = 0; b < blocks; ++b) {
    in.FetchAhead(b, blocks, index, group.n);
    for (int p = 0; p < in.count[b]; ++p) {
      float net[kUnitGroup], act[kUnitGroup];
      for (int i = 0; i < kUnitGroup; ++i) {
        net[i] = in.Net(b, index[i])[p];
        act[i] = in.Act(b, index[i])[p];
      }
      pattern(net, act);
    }
  }
}

}  // namespace vorlix
