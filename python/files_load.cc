// files_load.cc: the network of a structure file and its weights file, read
// by the program's own readers with the engine's limits (load). A pair the
// readers refuse, a file that does not open, or a weights file too short or
// damaged raises ValueError with the line vorlix-prune prints for it.
#include <string>

#include "python/bindings.h"
#include "python/network_value.h"
#include "tools/onnx/mlp.h"
#include "tools/onnx/net_files.h"

namespace vorlix::python {
namespace {

namespace py = pybind11;

// The readers go through the program's channels, which are shared by the
// process: the GIL is kept, so that one pair is read at a time.
NetworkValue ReadFiles(const std::string& structure, const std::string& weights) {
  NetworkValue net;
  std::string err;
  if (!onnx_tool::ReadNetworkFiles(structure, weights, onnx_tool::kEngineMaxUnits, &net.mlp,
                                   &err)) {
    PyErr_SetString(PyExc_ValueError, err.c_str());
    throw py::error_already_set();
  }
  return net;
}

}  // namespace

void BindFilesLoad(py::module_& module) {
  module.def("_read_files", &ReadFiles, py::arg("structure"), py::arg("weights"),
             "The network of a structure file and its weights file; a refusal raises\n"
             "ValueError with a one-line reason.");
}

}  // namespace vorlix::python
