// patterns.h: the feature data file, copied once into the pattern store
// "junk1" (one unformatted record per pattern), and the pattern viewer.
#pragma once

#include <cstdint>

namespace vorlix {

/// Takes the lock on the pattern store's file that keeps other runs out of
/// the working folder until this one ends; when another run holds it, the
/// run ends at once with "Vorlix: another run is using junk1 in this
/// folder" on standard error and exit code 1.
void LockPatternStore();

/// Asks for the feature data file and the number of patterns, stores the
/// patterns, sets nv, offers the viewer and leaves the store rewound. A run
/// whose data gives no pattern ends here.
void LoadPatterns(int32_t nin, int32_t& nv, int32_t nout);

}  // namespace vorlix
