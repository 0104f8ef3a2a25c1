// test_network.h: the network that the in-process tests build and pass to
// the steps as testNet, with its tables under their own names (Nu(2) = 3),
// so that a test reads as the definitions it checks, and the store of the
// patterns they pass over.
#pragma once

#include <cstdint>

#include "core/network.h"
#include "eval/pattern_source.h"

namespace vorlix {

inline Network testNet;
inline int32_t& Nl = testNet.Nl;
inline auto& Nu = testNet.Nu;
inline auto& Ls = testNet.Ls;
inline auto& Wi = testNet.Wi;
inline auto& Wh = testNet.Wh;
inline auto& Th = testNet.Th;

/// The number of patterns the tests' store holds, and the store as the
/// source of a pass.
inline int32_t Nv = 0;
inline PatternSource TestPatterns() { return PatternSource::Store(Nv); }

/// Clears every table of the test network.
inline void ClearTestNetwork() {
  Nl = 0;
  Nu.Clear();
  Ls.Clear();
  Wi.Clear();
  Wh.Clear();
  Th.Clear();
}

}  // namespace vorlix
