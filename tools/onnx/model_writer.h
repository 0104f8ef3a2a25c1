// model_writer.h: a network written as an ONNX model that ONNX Runtime runs.
#pragma once

#include <cstdint>
#include <string>

#include "tools/onnx/mlp.h"

namespace vorlix::onnx_tool {

/// The names and the connections of the model WriteModel writes.
struct ModelLayout {
  /// The names of the graph's input and output (two different names).
  std::string input = "input";
  std::string output = "output";
  /// Leave out every block of connections (the weights from one source
  /// layer into one layer) whose weights are all exactly zero, and every
  /// hidden layer that then feeds no layer; a layer whose blocks are all
  /// zero keeps one, the smallest (the lowest of those), as a Gemm needs
  /// an input. Without it every block of the network is written, as
  /// vorlix-onnx export writes them.
  bool omitZeroBlocks = false;
};

/// Serializes net as an ONNX model (opset 13, IR version 7, float32): input
/// [N, Nin], output [N, Nout] with a symbolic N, named as the layout says;
/// each layer a Gemm of its source layers' outputs (joined by a Concat when
/// there are several), Sigmoid on hidden layers. The initializers hold
/// exactly the network's weights and thresholds (those of the blocks
/// written). Other values are named "hidden1", "layer2.weight", ...,
/// followed by '_' where that is the input's or the output's name. The
/// model passes the ONNX checker, or false is returned with the checker's
/// reason.
bool WriteModel(const Mlp& net, const ModelLayout& layout, std::string* bytes, std::string* err);

/// WriteModel with the names "input" and "output" and every block written.
bool WriteModel(const Mlp& net, std::string* bytes, std::string* err);

/// The number of values of the model that WriteModel writes for net and
/// the layout: the elements of every initializer and Constant it holds.
int64_t ModelParameters(const Mlp& net, const ModelLayout& layout);

}  // namespace vorlix::onnx_tool
