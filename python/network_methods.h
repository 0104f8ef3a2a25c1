// network_methods.h: what a vorlix.Network does: its outputs for patterns,
// and the files it is written to.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "python/network_value.h"

namespace vorlix::python {

/// The outputs (N, Nout) float32 for the inputs X (N, Nin), each pattern
/// evaluated as the engine evaluates it (EvaluateUnit, whose bits the
/// engine's block evaluation has): the bits of the outputs the engine's
/// MSE is taken from. Without the GIL, the traps armed; a fault raises
/// FloatingPointError naming the pattern.
pybind11::array_t<float> Predict(const NetworkValue& net, const pybind11::handle& x);

/// The ONNX model of the network at path, with the source model's input
/// and output names, every block of all-zero weights left out: what
/// vorlix-prune -o writes. Complete or not written (OSError).
void WriteOnnx(const NetworkValue& net, const pybind11::handle& path);

/// The structure file and the weights file of the network, the bytes of
/// the dialogue's save; both complete or neither written (OSError).
void SaveFiles(const NetworkValue& net, const pybind11::handle& structure,
               const pybind11::handle& weights);

}  // namespace vorlix::python
