// model_writer.h: a network written as an ONNX model that ONNX Runtime runs.
#pragma once

#include <string>

#include "tools/onnx/mlp.h"

namespace vorlix::onnx_tool {

/// Serializes net as an ONNX model (opset 13, IR version 7, float32): input
/// "input" [N, Nin], output "output" [N, Nout] with a symbolic N; each layer a
/// Gemm of its source layers' outputs (joined by a Concat when there are
/// several), Sigmoid on hidden layers. The initializers hold exactly the
/// network's weights and thresholds. The model passes the ONNX checker, or
/// false is returned with the checker's reason.
bool WriteModel(const Mlp& net, std::string* bytes, std::string* err);

}  // namespace vorlix::onnx_tool
