// network_type.cc: vorlix.Network, a read-only view of a network: its
// layer sizes, parameter count, and each layer's weights and thresholds as
// NumPy arrays. Layers are counted from 0 (the inputs), as in `layers`.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstring>
#include <string>
#include <vector>

#include "python/bindings.h"
#include "python/network_methods.h"
#include "python/network_value.h"
#include "tools/onnx/mlp.h"

namespace vorlix::python {
namespace {

namespace py = pybind11;
using onnx_tool::Mlp;

// Slot 0 of nu is skipped because the Mlp counts layers from 1; the result is counted from 0, as
// Python sees it.
std::vector<int> Layers(const NetworkValue& value) {
  const Mlp& net = value.mlp;
  return std::vector<int>(net.nu.begin() + 1, net.nu.begin() + 1 + net.nl);
}

// The index in net of a layer that has weights (1 .. nl-1 from Python).
int WeightedLayer(const Mlp& net, int layer) {
  // With nl = 3, layers 1 and 2 pass and become 2 and 3 in the Mlp's counting. Layer 0 and
  // negative numbers are refused, so Python's indexing from the end does not work here.
  if (layer < 1 || layer >= net.nl)
    throw py::index_error("layer " + std::to_string(layer) + " has no weights; layers 1 to " +
                          std::to_string(net.nl - 1) + " have (layer 0 is the inputs)");
  return layer + 1;
}

// A layer's sources are the unbroken run from ls[k] to k-1, shifted back to Python's counting. For
// layer 2, k is 3: ls[3] = 1 gives [0, 1], a layer fed by the inputs as well as the hidden layer,
// and ls[3] = 2 gives [1].
std::vector<int> Sources(const NetworkValue& value, int layer) {
  const Mlp& net = value.mlp;
  const int k = WeightedLayer(net, layer);
  std::vector<int> sources;
  for (int j = net.ls[k]; j < k; ++j) sources.push_back(j - 1);
  return sources;
}

// The weights into the layer's units, a row per unit, the columns those of
// its source layers in order.
py::array_t<float> Weights(const NetworkValue& value, int layer) {
  const Mlp& net = value.mlp;
  const int k = WeightedLayer(net, layer);
  const auto units = static_cast<py::ssize_t>(net.nu[k]);
  py::ssize_t width = 0;
  // The total width of all source layers. For layers [2, 3, 1] with ls[3] = 1, layer 2 has 2 + 3 =
  // 5 columns: the first two for the inputs, the other three for the hidden units.
  for (int j = net.ls[k]; j < k; ++j) width += net.nu[j];
  py::array_t<float> weights({units, width});
  float* out = weights.mutable_data();
  for (py::ssize_t i = 0; i < units; ++i) {
    py::ssize_t column = 0;
    // Each source has its own block w[k][j], stored unit after unit, and a row of the result joins
    // one piece from each block. With a width of 5 and a first source of 2 units, row 1 takes
    // elements 2 and 3 of that block to out[5] and out[6].
    for (int j = net.ls[k]; j < k; ++j) {
      const auto count = static_cast<py::ssize_t>(net.nu[j]);
      // A source layer without units has no element whose address could be taken, and it adds no
      // columns.
      if (count > 0)
        std::memcpy(out + i * width + column, &net.w[k][j][static_cast<std::size_t>(i * count)],
                    static_cast<std::size_t>(count) * sizeof(float));
      column += count;
    }
  }
  return weights;
}

py::array_t<float> Thresholds(const NetworkValue& value, int layer) {
  const Mlp& net = value.mlp;
  const int k = WeightedLayer(net, layer);
  // Given no base object, the array copies the values, so writing to it from Python leaves the
  // network unchanged.
  return py::array_t<float>(static_cast<py::ssize_t>(net.th[k].size()), net.th[k].data());
}

int64_t Parameters(const NetworkValue& value) { return onnx_tool::ParameterCount(value.mlp); }

// Builds on Layers and Parameters, so the text agrees with the properties of the same names:
// layers [2, 3, 1] are shown as "layers [2, 3, 1]".
std::string Repr(const NetworkValue& value) {
  std::string layers;
  for (int units : Layers(value)) layers += (layers.empty() ? "" : ", ") + std::to_string(units);
  return "<vorlix.Network layers [" + layers + "], " + std::to_string(Parameters(value)) +
         " parameters>";
}

}  // namespace

// No constructor is bound, so Python code cannot create a Network directly; objects come from
// bound functions that return a NetworkValue. The methods take layer numbers in Python's counting
// and convert them through WeightedLayer. Setting __module__ at the end makes the class appear as
// vorlix.Network instead of under the extension module's name.
void BindNetwork(py::module_& module) {
  py::class_<NetworkValue>(
      module, "Network",
      "A network of one or two hidden layers of logistic sigmoid units and a linear\n"
      "output layer, as vorlix analyses it (a tanh layer is held as the sigmoid\n"
      "layer of the same function). Made by vorlix.load_onnx or vorlix.from_torch;\n"
      "read-only. Layers are counted from 0, the inputs.")
      .def_property_readonly("layers", &Layers,
                             "The units of each layer: [inputs, hidden..., outputs].")
      .def_property_readonly("parameters", &Parameters, "The number of weights and thresholds.")
      .def("sources", &Sources, py::arg("layer"),
           "The layers that feed layer `layer` (1 or more), in order.")
      .def("weights", &Weights, py::arg("layer"),
           "The weights into layer `layer` as a float32 array: a row per unit, the\n"
           "columns those of its source layers (sources(layer)) side by side.")
      .def("thresholds", &Thresholds, py::arg("layer"),
           "The thresholds (biases) of layer `layer`'s units as a float32 array.")
      .def("predict", &Predict, py::arg("X"),
           "The network's outputs for the inputs X, an array (N, inputs) of float32 or\n"
           "float64 (float64 rounded to float32), as a float32 array (N, outputs): the\n"
           "bits the engine computes, pattern by pattern. A floating-point fault\n"
           "raises FloatingPointError naming the pattern.")
      .def("to_onnx", &WriteOnnx, py::arg("path"),
           "Writes the network as an ONNX model (opset 13) at `path`, with the input\n"
           "and output names of the model it came from (\"input\" and \"output\" for\n"
           "one from PyTorch), leaving out every block of weights that are all zero.\n"
           "The file is complete or not written (OSError).")
      .def("save", &SaveFiles, py::arg("structure"), py::arg("weights"),
           "Writes the network's structure file and weights file, as the classic\n"
           "dialogue saves a network (layers of up to 40 units). Both complete or\n"
           "neither written (OSError).")
      .def("__repr__", &Repr)
      .attr("__module__") = "vorlix";
}

}  // namespace vorlix::python
