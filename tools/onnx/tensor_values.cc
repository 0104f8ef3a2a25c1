// tensor_values.cc: float tensors taken out of a model with every field
// checked: type, location, shape, data size, finite values.
#include "tools/onnx/tensor_values.h"

#include <cmath>
#include <cstring>

namespace vorlix::onnx_tool {

void Refuse(std::string reason) { throw Refusal{std::move(reason)}; }

// A tensor without dimensions gives "[]".
std::string ShapeText(const std::vector<int64_t>& dims) {
  std::string text = "[";
  for (std::size_t i = 0; i < dims.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(dims[i]);
  }
  return text + "]";
}

namespace {

// A number outside the enum has no name, so it is shown as a number.
std::string TypeName(int32_t type) {
  if (onnx::TensorProto_DataType_IsValid(type)) {
    const std::string& name = onnx::TensorProto_DataType_Name(type);
    if (!name.empty()) return name;
  }
  return "type " + std::to_string(type);
}

// The number of values of the shape; refuses negative or absurd dimensions.
int64_t ValueCount(const std::vector<int64_t>& dims, const std::string& what) {
  // Starting at 1 gives a shape without dimensions, a scalar, one value; a zero dimension gives
  // none.
  int64_t count = 1;
  for (int64_t d : dims) {
    if (d < 0) Refuse(what + " has a negative dimension " + ShapeText(dims));
    // Checked before multiplying: both factors are then at most 2^20, so the product stays within
    // 2^40 and cannot overflow int64_t.
    if (d > kMaxTensorValues) Refuse(what + " of shape " + ShapeText(dims) + " is too large");
    count *= d;
    if (count > kMaxTensorValues) Refuse(what + " of shape " + ShapeText(dims) + " is too large");
  }
  return count;
}

}  // namespace

Tensor FloatTensor(const onnx::TensorProto& t, const std::string& what) {
  if (t.data_location() == onnx::TensorProto::EXTERNAL || t.external_data_size() > 0)
    Refuse(what + " keeps its data in an external file");
  if (t.data_type() != onnx::TensorProto::FLOAT)
    Refuse(what + " is of type " + TypeName(t.data_type()) + ", not FLOAT");
  if (t.has_segment()) Refuse(what + " is stored in segments");
  constexpr int kMostDims = 8;
  // Refused before the dimensions are copied, with only their number quoted, so that no later
  // message has to list a very long shape.
  if (t.dims_size() > kMostDims)
    Refuse(what + " has " + std::to_string(t.dims_size()) + " dimensions");

  Tensor out;
  out.dims.assign(t.dims().begin(), t.dims().end());
  const int64_t count = ValueCount(out.dims, what);
  const std::string& raw = t.raw_data();
  // Nonempty raw_data takes precedence and float_data is then not looked at. A tensor of zero
  // values passes through the other branch with both empty.
  if (!raw.empty()) {
    if (raw.size() != static_cast<std::size_t>(count) * 4)
      Refuse(what + " of shape " + ShapeText(out.dims) + " holds " + std::to_string(raw.size()) +
             " bytes of data, not " + std::to_string(count * 4));
    // raw_data is little-endian whatever the machine.
    out.values.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < out.values.size(); ++i) {
      uint32_t bits = 0;
      // Bytes are taken from the highest down: 00 00 80 3F becomes 0x3F800000, which is 1.0f.
      for (int b = 3; b >= 0; --b) bits = bits << 8 | static_cast<unsigned char>(raw[4 * i + b]);
      // The bit pattern is copied, since a cast would convert the integer's value instead.
      std::memcpy(&out.values[i], &bits, sizeof bits);
    }
  } else {
    if (t.float_data_size() != count)
      Refuse(what + " of shape " + ShapeText(out.dims) + " holds " +
             std::to_string(t.float_data_size()) + " values, not " + std::to_string(count));
    out.values.assign(t.float_data().begin(), t.float_data().end());
  }
  // Both storage forms meet here, so NaN and infinities are refused whichever one held them.
  for (float v : out.values)
    if (!std::isfinite(v)) Refuse(what + " holds a value that is not a finite number");
  return out;
}

}  // namespace vorlix::onnx_tool
