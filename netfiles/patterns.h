// patterns.h: the feature data file, copied once into the pattern store
// "junk1" (one unformatted record per pattern), and the pattern viewer.
#pragma once

#include <cstdint>

namespace vorlix {

/// Asks for the feature data file and the number of patterns, stores the
/// patterns, sets nv, offers the viewer and leaves the store rewound. A run
/// whose data gives no pattern ends here.
void LoadPatterns(int32_t& nin, int32_t& nv, int32_t& nout);

}  // namespace vorlix
