// net_files.h: a network read from the structure file and weights file
// through the program's own readers, or put into them with its save's bytes.
#pragma once

#include <cstdint>
#include <string>

#include "core/network.h"
#include "tools/onnx/mlp.h"

namespace vorlix::onnx_tool {

/// The program's value of net, every entry beyond its layers and units
/// zero (tables as made, zeroed); net's layers hold at most kMaxUnits
/// units of core/network.h.
void FillTables(const Mlp& net, Network& tables);

/// Reads a structure file and its weights file as the program reads them
/// (free-form structure, unformatted weights), with at most maxUnits units
/// a layer (up to core/network.h's kMaxUnits). A structure the program
/// refuses, an open that fails, or a weight that is not a finite number
/// give false with a one-line reason, and so does a weights file too short
/// for its structure or damaged.
bool ReadNetworkFiles(const std::string& structure, const std::string& weights, int32_t maxUnits,
                      Mlp* net, std::string* err);

/// ReadNetworkFiles with the dialogue's limit, kMaxUnits units a layer.
bool ReadNetworkFiles(const std::string& structure, const std::string& weights, Mlp* net,
                      std::string* err);

/// Writes the structure file and the weights file of net to the two paths
/// (existing files, overwritten), in that order, with the bytes the
/// program's save gives (StructureFileText, WeightsFileBytes). Calls of this
/// process only, no channel; nothing is synced to the device (the output
/// set's commit does that). False with "PATH: reason" for the first file
/// not written whole (its reason as a channel's write would describe it:
/// "write refused", "no space left on device"); a failed allocation throws
/// std::bad_alloc.
bool WriteNetworkFiles(const Mlp& net, const std::string& structure, const std::string& weights,
                       std::string* err);

}  // namespace vorlix::onnx_tool
