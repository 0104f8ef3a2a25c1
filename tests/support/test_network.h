// test_network.h: the network that the in-process tests build and pass to
// the steps as testNet, with its tables under their own names (Nu(2) = 3),
// so that a test reads as the definitions it checks.
#pragma once

#include <cstdint>

#include "core/network.h"

namespace vorlix {

inline Network testNet;
inline int32_t& Nl = testNet.Nl;
inline auto& Nu = testNet.Nu;
inline auto& Ls = testNet.Ls;
inline auto& Wi = testNet.Wi;
inline auto& Wh = testNet.Wh;
inline auto& Th = testNet.Th;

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
