// save.h: saving the pruned network as a new structure file and a new
// weights file.
#pragma once

#include "core/network.h"

namespace vorlix {

/// Writes the structure and weights of net and reports its number of
/// hidden units.
void SavePrunedNetwork(Network& net);

}  // namespace vorlix
