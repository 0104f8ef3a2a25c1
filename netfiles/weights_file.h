// weights_file.h: the weights file, one 32-bit real per record: every
// declared connection weight, then every threshold.
#pragma once

#include <cstdint>
#include <string>

#include "core/network.h"
#include "netfiles/file_mode.h"

namespace vorlix {

/// kRead reads the weights and thresholds of net's structure (Nl, Nu, Ls)
/// from the file open on the channel into net; kWrite writes them (the
/// records of WeightsRecords). Both set every Ls to 1.
void WeightsFile(Network& net, int32_t channel, FileMode mode);

/// The records of net's weights file, each framed as textio/record_format.h
/// frames it, without the file's header byte and end marker.
std::string WeightsRecords(const Network& net);

/// The weights file of net, as WeightsFile's write saves it: the header
/// byte, WeightsRecords, the end marker.
std::string WeightsFileBytes(const Network& net);

/// WeightsFile's read, with the error of a read that fails (a file too
/// short for the structure: 6501, a damaged record: 6419, ...) returned
/// instead of ending the run; 0 when every record was read.
int ReadWeights(Network& net, int32_t channel);

/// Asks for the weights file at the console (echoing each answer to the
/// report) until it opens on its channel.
void OpenWeightsFile();

/// True when every weight and threshold of net is a finite number.
bool WeightsAreFinite(const Network& net);

}  // namespace vorlix
