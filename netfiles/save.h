// save.h: saving the pruned network as a new structure file and a new
// weights file.
#pragma once

namespace vorlix {

/// Writes the structure and weights of the network in the tables and
/// reports its number of hidden units.
void SavePrunedNetwork();

}  // namespace vorlix
