// pattern_copy.h: the feature data file copied into the pattern store, one
// unformatted record of inputs and desired outputs per pattern.
#pragma once

#include <cstdint>

namespace vorlix {

/// Copies up to requested patterns from the data channel into the store:
/// each is what a free-form read of X(1..nin) and Dout(1..nout) gives,
/// stored as one record, and the first pattern that cannot be read ends the
/// copy. Lines that hold a whole pattern of plain decimal numbers are read
/// by every thread of the pool at once; any other line is read by the
/// general reader where it stands, so the store and the count come out as
/// pattern-by-pattern reads give them.
/// Returns the number of patterns copied.
int32_t CopyPatterns(int32_t nin, int32_t nout, int32_t requested);

}  // namespace vorlix
