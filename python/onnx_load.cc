// onnx_load.cc: the network of an ONNX model's bytes, read by vorlix-onnx's
// reader with the engine's limits. The file is read by the package
// (load_onnx), so that a missing or unreadable file raises Python's own
// OSError; a model the reader refuses raises ValueError with the line
// vorlix-onnx prints after its name, "MODEL: reason". The network keeps
// the names of the model's input and output.
#include <google/protobuf/io/coded_stream.h>
#include <onnx/onnx_pb.h>

#include <string>
#include <string_view>
#include <utility>

#include "python/bindings.h"
#include "python/network_value.h"
#include "tools/onnx/mlp.h"
#include "tools/onnx/model_reader.h"

namespace vorlix::python {
namespace {

namespace py = pybind11;

// The reader's reason when an allocation failed in it.
constexpr std::string_view kOutOfMemory = "not enough memory to read the model";

// The names of the graph input that is not an initializer and of the graph
// output, of a model the reader has taken (so it parses and has one each).
void ReadNames(std::string_view bytes, NetworkValue* value) {
  google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()),
                                            static_cast<int>(bytes.size()));
  in.SetTotalBytesLimit(static_cast<int>(onnx_tool::kMaxModelBytes));
  onnx::ModelProto model;
  if (!model.ParseFromCodedStream(&in)) return;
  const onnx::GraphProto& graph = model.graph();
  for (const auto& input : graph.input()) {
    bool initializer = false;
    for (const auto& t : graph.initializer()) initializer = initializer || t.name() == input.name();
    if (!initializer) value->input = input.name();
  }
  if (graph.output_size() == 1) value->output = graph.output(0).name();
}

NetworkValue ReadOnnx(const py::bytes& data, const std::string& name) {
  char* bytes = nullptr;
  py::ssize_t size = 0;
  if (PyBytes_AsStringAndSize(data.ptr(), &bytes, &size) != 0) throw py::error_already_set();
  const std::string_view model(bytes, static_cast<std::size_t>(size));
  NetworkValue net;
  std::string err;
  bool read = false;
  {
    py::gil_scoped_release unlocked;
    read = onnx_tool::ReadModel(model, onnx_tool::kEngineMaxUnits, &net.mlp, &err);
    if (read) ReadNames(model, &net);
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
