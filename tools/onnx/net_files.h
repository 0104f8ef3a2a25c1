// net_files.h: a network read from, or put into, the structure file and
// weights file through the program's own readers and writers.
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
/// (existing files, overwritten) with the program's writers, so they hold
/// the bytes its save would give. They run in a child process, as a write
/// error ends the writers' process; false with "PATH: reason" when they did
/// not finish. An allocation that failed in them is thrown here as
/// std::bad_alloc.
bool WriteNetworkFiles(const Mlp& net, const std::string& structure, const std::string& weights,
                       std::string* err);

}  // namespace vorlix::onnx_tool
