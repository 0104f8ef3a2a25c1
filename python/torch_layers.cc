// torch_layers.cc: the network of a chain of affine layers handed over by
// from_torch (vorlix/_from_torch.py), which checks the module's kinds and
// types; here the shapes, the limits and the values are checked, as the
// ONNX reader checks them, and the network is built as that reader builds
// a chain of Gemm and Sigmoid or Tanh nodes: each layer fed by the one
// below, a row of weights per unit, tanh layers made sigmoid layers by
// SigmoidFromTanh.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "python/bindings.h"
#include "python/network_value.h"
#include "tools/onnx/mlp.h"
#include "tools/onnx/tanh_layers.h"

namespace vorlix::python {
namespace {

namespace py = pybind11;
using onnx_tool::kEngineMaxUnits;
using onnx_tool::Mlp;

using Matrix = py::array_t<float, py::array::c_style>;

// One affine layer as from_torch gives it: the label of its Linear module,
// its weight [units, inputs] and bias [units] (None: zero thresholds), and
// the label of the Sigmoid or Tanh after it ("" for the output layer) and
// whether that is a Tanh.
using AffineLayer = std::tuple<std::string, Matrix, std::optional<Matrix>, std::string, bool>;

[[noreturn]] void Refuse(const std::string& line) { throw py::value_error(line); }

std::vector<float> FiniteValues(const Matrix& values, const std::string& what) {
  std::vector<float> copy(values.data(), values.data() + values.size());
  for (float v : copy)
    if (!std::isfinite(v)) Refuse(what + " holds a value that is not a finite number");
  return copy;
}

NetworkValue FromLayers(const std::vector<AffineLayer>& layers) {
  if (layers.empty()) Refuse("the module holds no Linear layer");
  NetworkValue value;
  Mlp& net = value.mlp;
  onnx_tool::TanhLayers tanh{};
  net.nl = 1;
  for (std::size_t n = 0; n < layers.size(); ++n) {
    const auto& [label, weight, bias, activation, isTanh] = layers[n];
    const bool output = n + 1 == layers.size();
    if (weight.ndim() != 2) Refuse(label + ": its weight is not a matrix");
    const py::ssize_t units = weight.shape(0);
    const py::ssize_t inputs = weight.shape(1);
    if (n == 0) {
      if (inputs < 1 || inputs > kEngineMaxUnits)
        Refuse(label + " has " + std::to_string(inputs) + " inputs; 1 to " +
               std::to_string(kEngineMaxUnits) + " are possible");
      net.nu[1] = static_cast<int32_t>(inputs);
    } else if (inputs != net.nu[net.nl]) {
      Refuse(label + " takes " + std::to_string(inputs) + " inputs; the layer before it has " +
             std::to_string(net.nu[net.nl]) + " units");
    }
    if (!output && net.nl - 1 == onnx_tool::kMaxHiddenLayers)
      Refuse(activation + ": a third hidden layer; at most two hidden layers are possible");
    if (units > kEngineMaxUnits)
      Refuse(label + ": a layer of " + std::to_string(units) + " units; at most " +
             std::to_string(kEngineMaxUnits) + " are possible");
    if (output && units < 1) Refuse(label + ": an output layer without units");
    const int k = net.nl + 1;
    net.w[k][k - 1] = FiniteValues(weight, label + ": its weight");
    if (bias) {
      if (bias->ndim() != 1 || bias->shape(0) != units)
        Refuse(label + ": its bias does not fit a layer of " + std::to_string(units) + " units");
      net.th[k] = FiniteValues(*bias, label + ": its bias");
    } else {
      net.th[k].assign(static_cast<std::size_t>(units), 0.0f);
    }
    net.nu[k] = static_cast<int32_t>(units);
    net.ls[k] = k - 1;
    net.nl = k;
    tanh[k] = !output && isTanh;
  }
  onnx_tool::TanhOverflow overflow;
  if (!onnx_tool::SigmoidFromTanh(tanh, &net, &overflow))
    Refuse(std::get<3>(layers[static_cast<std::size_t>(overflow.layer - 2)]) + ": " +
           overflow.reason);
  return value;
}

}  // namespace

void BindTorchLayers(py::module_& module) {
  module.def("_from_layers", &FromLayers, py::arg("layers"),
             "The network of a chain of (linear label, weight, bias or None, activation\n"
             "label, is tanh) layers; a refusal raises ValueError naming the module.");
}

}  // namespace vorlix::python
