// network_value.h: what a vorlix.Network holds: the network, and the names
// of the input and the output of the model it came from, which the ONNX
// model written from it (or from a network pruned from it) keeps.
#pragma once

#include <string>

#include "tools/onnx/mlp.h"

namespace vorlix::python {

struct NetworkValue {
  onnx_tool::Mlp mlp;
  /// The source model's graph input and output; "input" and "output" for a
  /// network that came from no ONNX model.
  std::string input = "input";
  std::string output = "output";
};

}  // namespace vorlix::python
