// network_export.cc: Network.to_onnx and Network.save, the files of a
// network put in place complete or not at all (tools/output's OutputSet).
//
// OutputSet is made for a program's one main thread: it blocks the stop
// signals in the calling thread while it works, and for good once its
// files are in place. Here it runs with the GIL held (one at a time) and
// the thread's signal mask is given back afterwards, so that Ctrl-C
// reaches the interpreter as before; a SIGINT meanwhile is delivered then.
#include <signal.h>

#include <string>

#include "python/network_methods.h"
#include "tools/onnx/model_writer.h"
#include "tools/onnx/net_files.h"
#include "tools/output/output_set.h"

namespace vorlix::python {
namespace {

namespace py = pybind11;

std::string PathText(const py::handle& path) {
  return py::module_::import("os").attr("fsdecode")(path).cast<std::string>();
}

[[noreturn]] void RaiseOsError(const std::string& line) {
  PyErr_SetString(PyExc_OSError, line.c_str());
  throw py::error_already_set();
}

// The calling thread's signal mask, given back at the end of the scope.
class KeptSignalMask {
 public:
  KeptSignalMask() { pthread_sigmask(SIG_SETMASK, nullptr, &mask_); }
  ~KeptSignalMask() { pthread_sigmask(SIG_SETMASK, &mask_, nullptr); }
  KeptSignalMask(const KeptSignalMask&) = delete;
  KeptSignalMask& operator=(const KeptSignalMask&) = delete;

 private:
  sigset_t mask_;
};

}  // namespace

void WriteOnnx(const NetworkValue& net, const py::handle& path) {
  const std::string name = PathText(path);
  onnx_tool::ModelLayout layout;
  layout.input = net.input;
  layout.output = net.output;
  layout.omitZeroBlocks = true;
  std::string bytes;
  std::string err;
  if (!onnx_tool::WriteModel(net.mlp, layout, &bytes, &err))
    throw std::runtime_error("to_onnx: " + err);
  const KeptSignalMask kept;
  tool_output::OutputSet out;
  const int model = out.Add(name, &err);
  if (model < 0 || !out.Write(model, bytes, &err) || !out.Commit(&err)) RaiseOsError(err);
}

void SaveFiles(const NetworkValue& net, const py::handle& structure, const py::handle& weights) {
  for (int k = 1; k <= net.mlp.nl; ++k)
    if (net.mlp.nu[k] > onnx_tool::kMaxUnits)
      throw py::value_error("save: a layer of " + std::to_string(net.mlp.nu[k]) +
                            " units; the structure and weights files hold layers of up to " +
                            std::to_string(onnx_tool::kMaxUnits) + " (to_onnx writes any)");
  const std::string names[2] = {PathText(structure), PathText(weights)};
  const KeptSignalMask kept;
  tool_output::OutputSet out;
  std::string err;
  int files[2];
  for (int n = 0; n < 2; ++n) {
    files[n] = out.Add(names[n], &err);
    if (files[n] < 0) RaiseOsError(err);
  }
  if (!onnx_tool::WriteNetworkFiles(net.mlp, out.StagingPath(files[0]), out.StagingPath(files[1]),
                                    &err)) {
    // Named as the caller named them, not by their staging names.
    for (const int file : files) {
      const std::string& staging = out.StagingPath(file);
      if (err.rfind(staging, 0) == 0) err.replace(0, staging.size(), out.ShownName(file));
    }
    RaiseOsError(err);
  }
  if (!out.Commit(&err)) RaiseOsError(err);
}

}  // namespace vorlix::python
