// bindings.h: the parts of the extension module vorlix._vorlix, each adding
// its types and functions to the module. The package's __init__.py puts
// the public names together.
#pragma once

#include <pybind11/pybind11.h>

namespace vorlix::python {

/// vorlix.Network: a network of sigmoid hidden layers and a linear output
/// layer, read-only (layers, parameters, sources, weights, thresholds).
void BindNetwork(pybind11::module_& module);

/// _read_onnx(data, name): the network of an ONNX model's bytes, as
/// vorlix-onnx reads a model (tanh layers taken as sigmoid layers), up to
/// the engine's 256 units a layer; MAX_MODEL_BYTES, the largest model.
void BindOnnxLoad(pybind11::module_& module);

void BindFilesLoad(pybind11::module_& module);

/// _from_layers(layers): the network of a chain of affine layers given as
/// float32 arrays, each but the last followed by a sigmoid or tanh, built
/// as the ONNX reader builds it (from_torch's C++ half).
void BindTorchLayers(pybind11::module_& module);

/// _analyse(...) and _Analysis: the pruning analysis and its table
/// (analyse and Analysis of the package wrap them).
void BindAnalysis(pybind11::module_& module);

}  // namespace vorlix::python
