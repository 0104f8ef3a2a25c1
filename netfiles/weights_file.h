// weights_file.h: the weights file, one 32-bit real per record: every
// declared connection weight, then every threshold.
#pragma once

#include <cstdint>

namespace vorlix {

/// Mode 1 reads the weights and thresholds of the structure in Nu, Ls from
/// the file open on the channel; mode 2 writes them. Both set every Ls to 1.
void WeightsFile(int32_t nl, int32_t channel, int32_t mode);

/// True when every weight and threshold in the tables is a finite number.
bool WeightsAreFinite();

}  // namespace vorlix
