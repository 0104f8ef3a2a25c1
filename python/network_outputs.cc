// network_outputs.cc: Network.predict, the engine's outputs of a network
// for rows of inputs.
#include <memory>
#include <string>

#include "core/network.h"
#include "eval/evaluate_unit.h"
#include "python/engine_calls.h"
#include "python/network_methods.h"
#include "python/pattern_arrays.h"
#include "textio/arithmetic_faults.h"
#include "tools/onnx/net_files.h"

namespace vorlix::python {
namespace {

namespace py = pybind11;

// Patterns between two stop checks.
constexpr int64_t kPatternsPerCheck = 4096;

// The largest layer of the network, when it is too large for the engine's
// value of a network.
void CheckEngineSize(const onnx_tool::Mlp& mlp, const std::string& what) {
  // Layers are numbered from 1, so the input layer is held to the limit too. Predict calls this
  // before FillTables, which fills the engine's own Network.
  for (int k = 1; k <= mlp.nl; ++k)
    if (mlp.nu[k] > kMaxUnits)
      throw py::value_error(what + ": a layer of " + std::to_string(mlp.nu[k]) +
                            " units; the engine evaluates layers of up to " +
                            std::to_string(kMaxUnits));
}

// The context handed through CatchArithmeticFaults as a void pointer. It owns nothing: Predict
// keeps the network, rows, outputs and unit values alive for the whole loop.
struct Evaluation {
  const Network* net;
  const float* inputs;
  float* outputs;
  int64_t pattern;  // the one being evaluated
  UnitValues* values;
};

// Evaluates one pattern, layer by layer upwards, so that a unit's sources are ready before it.
// Units count from 1 but the arrays from 0: with 3 inputs, pattern 2 fills X(1) to X(3) from
// inputs[6] to inputs[8].
void EvaluatePattern(void* context) {
  auto& e = *static_cast<Evaluation*>(context);
  const Network& net = *e.net;
  UnitValues& values = *e.values;
  const int32_t nin = net.Nin();
  const int32_t nout = net.Nout();
  for (int32_t l = 1; l <= nin; ++l) values.X(l) = e.inputs[e.pattern * nin + l - 1];
  for (int32_t k = 2; k <= net.Nl; ++k)
    for (int32_t i = 1; i <= net.Nu(k); ++i)
      EvaluateUnit(net, k, i, net.Nl, kWithActivation, values);
  for (int32_t i = 1; i <= nout; ++i) e.outputs[e.pattern * nout + i - 1] = values.Act(net.Nl, i);
}

}  // namespace

py::array_t<float> Predict(const NetworkValue& value, const py::handle& x) {
  CheckEngineSize(value.mlp, "predict");
  // The false refuses a one-dimensional X even for a network with a single input.
  const PatternRows rows = ReadPatternArray(x, "X", value.mlp.nu[1], false);
  const auto net = std::make_unique<Network>();
  onnx_tool::FillTables(value.mlp, *net);
  const auto values = std::make_unique<UnitValues>();
  py::array_t<float> outputs(
      {static_cast<py::ssize_t>(rows.rows), static_cast<py::ssize_t>(net->Nout())});
  // The output pointer is fetched here, while the GIL is still held; the loop then touches only
  // plain memory.
  Evaluation e{net.get(), rows.values.data(), outputs.mutable_data(), 0, values.get()};
  StopCheck stop;
  ArithmeticFault fault = ArithmeticFault::kNone;
  {
    py::gil_scoped_release unlocked;
    ArmedTraps armed;
    for (; e.pattern < rows.rows; ++e.pattern) {
      if (e.pattern % kPatternsPerCheck == 0) {
        // Lives only for this check, so a Python signal handler runs in the caller's
        // floating-point environment and the traps apply again before the next pattern.
        const CallerEnvironment caller(armed);
        if (stop.Interrupted()) break;
      }
      fault = CatchArithmeticFaults(&EvaluatePattern, &e);
      if (fault != ArithmeticFault::kNone) break;
    }
  }
  // Both raises wait until the block above has ended, because setting or throwing a Python error
  // needs the GIL back. After a fault, e.pattern still holds the index of the pattern that failed,
  // as the loop breaks before its increment.
  if (stop.Raised()) throw py::error_already_set();
  if (fault != ArithmeticFault::kNone)
    RaiseFault("predict", fault, "in the outputs of X[" + std::to_string(e.pattern) + "]");
  return outputs;
}

}  // namespace vorlix::python
