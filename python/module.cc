// module.cc: the extension module vorlix._vorlix.
#include "python/bindings.h"

// BindNetwork goes first so that Network is already registered when later functions that return it
// generate their signatures.
PYBIND11_MODULE(_vorlix, module) {
  module.doc() = "The C++ part of the vorlix package; use the names of vorlix itself.";
  vorlix::python::BindNetwork(module);
  vorlix::python::BindOnnxLoad(module);
  vorlix::python::BindFilesLoad(module);
  vorlix::python::BindTorchLayers(module);
  vorlix::python::BindAnalysis(module);
}
