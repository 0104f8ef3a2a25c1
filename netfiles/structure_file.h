// structure_file.h: the network structure file, read at the start of the
// run and written for the pruned network, with its echo and limit checks.
#pragma once

#include <cstdint>
#include <string>

#include "core/network.h"
#include "netfiles/file_mode.h"

namespace vorlix {

/// The most units a layer may have in the files of the dialogue.
inline constexpr int32_t kDialogueMaxUnits = 40;

/// kRead reads a structure file named at the console into net's Nl, Nu and
/// Ls; kWrite writes net's structure to a new file. Both end with the checks of the table limits
/// and of the counts and source layers the analyses need; a failed check ends the run.
void StructureFile(Network& net, FileMode mode);

/// The structure file of net, as StructureFile's write saves it: Nl, the
/// unit counts Nu and the source layers Ls as three free-form lines.
std::string StructureFileText(const Network& net);

}  // namespace vorlix
