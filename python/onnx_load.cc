// onnx_load.cc: the network of an ONNX model's bytes, read by vorlix-onnx's
// reader with the engine's limits. The file is read by the package
// (load_onnx), so that a missing or unreadable file raises Python's own
// OSError; a model the reader refuses raises ValueError with the line
// vorlix-onnx prints after its name, "MODEL: reason".
#include <string>
#include <string_view>
#include <utility>

#include "python/bindings.h"
#include "tools/onnx/mlp.h"
#include "tools/onnx/model_reader.h"

namespace vorlix::python {
namespace {

namespace py = pybind11;

// The reader's reason when an allocation failed in it.
constexpr std::string_view kOutOfMemory = "not enough memory to read the model";

onnx_tool::Mlp ReadOnnx(const py::bytes& data, const std::string& name) {
  char* bytes = nullptr;
  py::ssize_t size = 0;
  if (PyBytes_AsStringAndSize(data.ptr(), &bytes, &size) != 0) throw py::error_already_set();
  onnx_tool::Mlp net;
  std::string err;
  bool read = false;
  {
    py::gil_scoped_release unlocked;
    read = onnx_tool::ReadModel(std::string_view(bytes, static_cast<std::size_t>(size)),
                                onnx_tool::kEngineMaxUnits, &net, &err);
  }
  if (!read) {
    const std::string line = name + ": " + err;
    PyErr_SetString(err == kOutOfMemory ? PyExc_MemoryError : PyExc_ValueError, line.c_str());
    throw py::error_already_set();
  }
  return net;
}

}  // namespace

void BindOnnxLoad(py::module_& module) {
  module.attr("MAX_MODEL_BYTES") = onnx_tool::kMaxModelBytes;
  module.def("_read_onnx", &ReadOnnx, py::arg("data"), py::arg("name"),
             "The network of the ONNX model `data` (bytes); a refusal raises ValueError\n"
             "\"NAME: reason\".");
}

}  // namespace vorlix::python
