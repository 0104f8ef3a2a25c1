// structure_file.h: the network structure file, read at the start of the
// run and written for the pruned network, with its echo and limit checks.
#pragma once

#include <cstdint>

#include "netfiles/file_mode.h"

namespace vorlix {

/// kRead reads a structure file named at the console into Nl, Nu, Ls and
/// sets nin = Nu(1), nout = Nu(Nl); kWrite writes the current structure to
/// a new file. Both end with the checks of the table limits and of the
/// counts and source layers the analyses need; a failed check ends the run.
void StructureFile(int32_t& nl, int32_t& nin, int32_t& nout, FileMode mode);

/// Writes Nl, the unit counts Nu and the source layers Ls as three
/// free-form lines to the text file open on the structure channel.
void WriteStructureLines(int32_t nl);

}  // namespace vorlix
