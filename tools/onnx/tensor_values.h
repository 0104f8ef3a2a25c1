// tensor_values.h: the float values of an ONNX tensor, checked before use.
#pragma once

#include <onnx/onnx_pb.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/onnx/printable.h"

namespace vorlix::onnx_tool {

/// A float tensor taken out of the model: its shape and its values.
struct Tensor {
  std::vector<int64_t> dims;
  std::vector<float> values;
};

/// Tensors of more values than this are refused: no layer needs them.
inline constexpr int64_t kMaxTensorValues = int64_t{1} << 20;

/// The values of t, or throws Refusal naming `what` when t is not a float
/// tensor held in the model whose data fits its shape and whose values are
/// all finite.
Tensor FloatTensor(const onnx::TensorProto& t, const std::string& what);

/// The shape as text: "[6, 4]".
std::string ShapeText(const std::vector<int64_t>& dims);

/// A refusal: the one-line reason why the model cannot be read.
struct Refusal {
  std::string reason;
};
[[noreturn]] void Refuse(std::string reason);

}  // namespace vorlix::onnx_tool
