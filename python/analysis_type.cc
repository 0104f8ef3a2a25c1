// analysis_type.cc: vorlix.analyse and vorlix.Analysis, the pruning
// analysis of tools/prune/analyse.h run on NumPy arrays without the GIL,
// its table as Python objects and as vorlix-prune's JSON, and a row chosen
// by vorlix-prune's rules, folded into a network.
#include <pybind11/stl.h>

#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "parallel/pool.h"
#include "python/bindings.h"
#include "python/engine_calls.h"
#include "python/network_value.h"
#include "python/pattern_arrays.h"
#include "tools/prune/analyse.h"
#include "tools/prune/row_choice.h"
#include "tools/prune/table_json.h"

namespace vorlix::python {
namespace {

namespace py = pybind11;

/// An analysis and the network it analysed (for the names a pruned
/// network's model keeps).
struct AnalysisValue {
  prune::Analysis analysis;
  // A copy of the analysed network, so an analysis keeps what it needs when the caller's object
  // goes away. Prune takes the input and output settings of the folded network from it.
  NetworkValue source;
};

// The pool as strong as the machine, once, before the first analysis (with
// the GIL held, so that no analysis runs meanwhile).
void StartPool() {
  // The pool is sized by the first analysis of the process and later calls do nothing. The lambda
  // must not give up the GIL: a second Python thread could then wait in call_once while holding
  // it, and neither would go on. No shortfall callback is passed, so workers that cannot be made
  // are done without silently.
  static std::once_flag once;
  std::call_once(once, [] {
    // hardware_concurrency() may return 0 when the count is unknown; the pool then has the calling
    // thread alone.
    const unsigned cpus = std::thread::hardware_concurrency();
    SetThreadCount(cpus > 0 ? static_cast<int>(cpus) : 1);
  });
}

// Borrows the values of both arrays, which must outlive the result. The row count comes from x
// alone, so CheckSameCount has to have passed for the pair before.
prune::PatternRows RowsOf(const PatternRows& x, const PatternRows& y) {
  return prune::PatternRows{x.values.data(), y.values.data(), x.rows};
}

void CheckSameCount(const PatternRows& x, const PatternRows& y, const std::string& xName,
                    const std::string& yName) {
  if (x.rows != y.rows)
    throw py::value_error(xName + " has " + std::to_string(x.rows) + " rows and " + yName + " " +
                          std::to_string(y.rows) + "; a pattern is a row of each");
}

// Checks every argument and reads the arrays while the GIL is held, runs the analysis without it,
// then turns the status into a result or a Python exception. ValueError stands for bad arguments
// and refused input, FloatingPointError for a fault in the calculation.
AnalysisValue Analyse(const NetworkValue& net, const py::handle& x, const py::handle& y,
                      const py::object& validation, bool accuracy,
                      const std::optional<int>& threads) {
  // Layers are counted from 1 in nu: for a network of 4 inputs, 3 hidden units and 2 outputs, nl
  // is 3, nu[1] is 4 and nu[3] is 2.
  const int32_t nin = net.mlp.nu[1];
  const int32_t nout = net.mlp.nu[net.mlp.nl];
  const PatternRows trainX = ReadPatternArray(x, "X", nin, false);
  const PatternRows trainY = ReadPatternArray(y, "y", nout, true);
  CheckSameCount(trainX, trainY, "X", "y");
  // Declared out here, not in the block that fills them, because held points into their values
  // until the analysis has returned.
  std::optional<PatternRows> heldX;
  std::optional<PatternRows> heldY;
  if (!validation.is_none()) {
    // A NumPy array is a sequence too, so without this test an array of two rows would be taken
    // apart as if it were the pair.
    if (!py::isinstance<py::tuple>(validation) && !py::isinstance<py::list>(validation))
      throw py::value_error("validation is a pair (X, y) of arrays");
    const py::sequence pair = validation;
    if (pair.size() != 2) throw py::value_error("validation is a pair (X, y) of arrays");
    heldX = ReadPatternArray(pair[0], "validation X", nin, false);
    heldY = ReadPatternArray(pair[1], "validation y", nout, true);
    CheckSameCount(*heldX, *heldY, "validation X", "validation y");
  }
  // None goes on as 0 in options.threads. An explicit 0 is refused here, since it would otherwise
  // pass for None and mean all threads.
  if (threads && *threads < 1)
    throw py::value_error("threads=" + std::to_string(*threads) + ": at least 1, or None for all");

  prune::AnalysisOptions options;
  options.threads = threads.value_or(0);
  options.accuracy = accuracy;
  options.layout.input = net.input;
  options.layout.output = net.output;
  StopCheck stop;
  // The callback holds stop by reference, so stop has to live until prune::Analyse returns; the
  // kStopped case below also asks it whether an exception is already set.
  options.stopRequested = [&stop] { return stop.Interrupted(); };
  // Has to come before the GIL is released: SetThreadCount may run only while no other thread uses
  // the pool.
  StartPool();
  const prune::PatternRows training = RowsOf(trainX, trainY);
  std::optional<prune::PatternRows> held;
  if (heldX) held = RowsOf(*heldX, *heldY);
  AnalysisValue result;
  result.source = net;
  {
    // No Python object may be touched in this block. The analysis gets only C++ values and
    // pointers into the arrays read above, and the block ends before the switch because raising
    // Python exceptions needs the GIL again.
    py::gil_scoped_release unlocked;
    result.analysis = prune::Analyse(net.mlp, training, held ? &*held : nullptr, options);
  }
  switch (result.analysis.Status()) {
    case prune::AnalysisStatus::kDone:
      return result;
    case prune::AnalysisStatus::kRefused:
      throw py::value_error(result.analysis.Reason());
    case prune::AnalysisStatus::kFault: {
      const std::string line = "analyse: " + result.analysis.Reason();
      // error_already_set takes over the pending Python error, so the error has to be set before
      // the throw.
      PyErr_SetString(PyExc_FloatingPointError, line.c_str());
      throw py::error_already_set();
    }
    case prune::AnalysisStatus::kStopped:
      // An exception that stop raised is passed on as it is. Otherwise none is pending, and
      // KeyboardInterrupt is set so that the throw has one to carry.
      if (!stop.Raised()) PyErr_SetNone(PyExc_KeyboardInterrupt);
      throw py::error_already_set();
  }
  return result;
}

// The folded network of the row chosen by exactly one of the three rules,
// and the choice; Python's pruned network is made of them (__init__.py).
py::tuple Prune(const AnalysisValue& value, const std::optional<double>& maxMse,
                const std::optional<double>& maxIncrease, const std::optional<int64_t>& keep,
                const std::string& by) {
  const prune::PruneTable& table = value.analysis.Table();
  // Each has_value() adds 0 or 1, so giving none (0) is refused just like giving max_mse and keep
  // together (2).
  if (maxMse.has_value() + maxIncrease.has_value() + keep.has_value() != 1)
    throw py::value_error("prune takes exactly one of max_mse, max_increase and keep");
  prune::ChoiceRequest request;
  if (by == "training") {
    request.by = prune::JudgedOn::kTraining;
  } else if (by == "validation") {
    request.by = prune::JudgedOn::kValidation;
    if (!table.validationPatterns)
      throw py::value_error("by=\"validation\" needs an analysis with validation patterns");
  } else {
    throw py::value_error("by=" + py::repr(py::str(by)).cast<std::string>() +
                          ": \"training\" or \"validation\"");
  }
  // The MSE of the unpruned network on the patterns the row is judged on; max_increase is measured
  // from it, the other two rules do not use it.
  const float judged = request.by == prune::JudgedOn::kValidation
                           ? table.original.validationMse.value_or(0.0f)
                           : table.original.mse;
  if (maxMse) {
    // A NaN limit compares false with every MSE, so it is refused before it can reach the choice.
    if (std::isnan(*maxMse)) throw py::value_error("max_mse is not a number");
    request.rule = prune::Rule::kMaxMse;
    // Rounded to float32, like the original's MSE: that figure, read in Python as a double and
    // given back as max_mse, becomes exactly the same float again.
    request.maxMse = static_cast<float>(*maxMse);
  } else if (maxIncrease) {
    if (!std::isfinite(*maxIncrease) || *maxIncrease < 0)
      throw py::value_error("max_increase=" + std::to_string(*maxIncrease) +
                            ": a share of at least 0 (0.10 is 10 %)");
    // The limit of --max-increase P with P / 100 given as the share itself:
    // (float)((double)M * (1.0 + share)).
    request.rule = prune::Rule::kMaxMse;
    // Worked out in double and rounded once: an MSE of 0.5 with a share of 0.10 gives a limit of
    // about 0.55, and a share of 0 gives the MSE itself.
    request.maxMse = static_cast<float>(static_cast<double>(judged) * (1.0 + *maxIncrease));
  } else {
    // Takes nh of the last row as the hidden units of the whole network, which relies on the table
    // ending with its largest row. With an empty table only keep=0 passes the check.
    const int32_t hidden = table.rows.empty() ? 0 : table.rows.back().nh;
    if (*keep < 0 || *keep > hidden)
      throw py::value_error("keep=" + std::to_string(*keep) + ": the network has " +
                            std::to_string(hidden) + " hidden units");
    request.rule = prune::Rule::kKeep;
    // Narrowed only after the range check in 64 bits; unchecked, 4294967297 would turn into 1.
    request.keep = static_cast<int32_t>(*keep);
  }
  prune::Choice choice;
  std::string err;
  if (!prune::ChooseRow(table, request, &choice, &err)) throw py::value_error(err);
  // The search ran as kMaxMse with the limit worked out above. The rule is renamed only now, so
  // that the choice names the one the caller gave.
  if (maxIncrease) choice.chosen.rule = prune::Rule::kMaxIncrease;
  NetworkValue folded;
  folded.input = value.source.input;
  folded.output = value.source.output;
  if (!value.analysis.FoldedRow(choice.chosen.row, &folded.mlp, &err)) {
    const std::string line = "prune: " + err;
    PyErr_SetString(PyExc_FloatingPointError, line.c_str());
    throw py::error_already_set();
  }
  // choice.met is handed on untested: a false value raises nothing here and is left to the Python
  // side.
  return py::make_tuple(folded, choice.chosen.row, choice.chosen.limit, choice.met);
}

}  // namespace

void BindAnalysis(py::module_& module) {
  py::class_<prune::OriginalNetwork>(module, "Original",
                                     "The analysed network's figures on the patterns.")
      .def_readonly("layers", &prune::OriginalNetwork::layers, "[inputs, hidden..., outputs]")
      .def_readonly("mse", &prune::OriginalNetwork::mse, "The training MSE (a float32 value).")
      .def_readonly("validation_mse", &prune::OriginalNetwork::validationMse,
                    "The validation MSE, or None without validation patterns.")
      .def_readonly("parameters", &prune::OriginalNetwork::parameters,
                    "The values of its ONNX model (to_onnx), zero blocks left out.")
      .def_readonly("accuracy", &prune::OriginalNetwork::accuracy,
                    "The share of right training patterns, or None without accuracy=True.")
      .def_readonly("validation_accuracy", &prune::OriginalNetwork::validationAccuracy,
                    "The share of right validation patterns, or None.")
      .attr("__module__") = "vorlix";
  py::class_<prune::TableRow>(module, "Row",
                              "A row of the pruning table: the units kept in each hidden layer\n"
                              "(nh2 0 for one hidden layer), their sum nh, and the figures of\n"
                              "the network pruned to them.")
      .def_readonly("nh1", &prune::TableRow::nh1)
      .def_readonly("nh2", &prune::TableRow::nh2)
      .def_readonly("nh", &prune::TableRow::nh)
      .def_readonly("mse", &prune::TableRow::mse)
      .def_readonly("validation_mse", &prune::TableRow::validationMse)
      .def_readonly("parameters", &prune::TableRow::parameters)
      .def_readonly("accuracy", &prune::TableRow::accuracy)
      .def_readonly("validation_accuracy", &prune::TableRow::validationAccuracy)
      .def("__repr__",
           [](const prune::TableRow& r) {
             // repr of a Python float keeps the digits of a small MSE; std::to_string has six
             // decimals and would show 0.0000004 as 0.000000.
             return "<vorlix.Row nh1 " + std::to_string(r.nh1) + ", nh2 " + std::to_string(r.nh2) +
                    ", mse " + py::repr(py::float_(r.mse)).cast<std::string>() + ", " +
                    std::to_string(r.parameters) + " parameters>";
           })
      .attr("__module__") = "vorlix";
  py::class_<prune::LayerRemoval>(module, "LayerRemoval",
                                  "The MSE of the network with hidden layer `layer` taken out.")
      .def_readonly("layer", &prune::LayerRemoval::layer)
      .def_readonly("mse", &prune::LayerRemoval::mse)
      .def_readonly("validation_mse", &prune::LayerRemoval::validationMse)
      .attr("__module__") = "vorlix";
  // The property lambdas return by value, so each read converts a fresh copy and changing it in
  // Python leaves the analysis as it was.
  py::class_<AnalysisValue>(module, "_Analysis")
      .def_property_readonly("inputs",
                             [](const AnalysisValue& a) { return a.analysis.Table().inputs; })
      .def_property_readonly("outputs",
                             [](const AnalysisValue& a) { return a.analysis.Table().outputs; })
      .def_property_readonly("patterns",
                             [](const AnalysisValue& a) { return a.analysis.Table().patterns; })
      .def_property_readonly(
          "validation_patterns",
          [](const AnalysisValue& a) { return a.analysis.Table().validationPatterns; })
      .def_property_readonly("original",
                             [](const AnalysisValue& a) { return a.analysis.Table().original; })
      .def_property_readonly("rows", [](const AnalysisValue& a) { return a.analysis.Table().rows; })
      .def_property_readonly("layer_removal",
                             [](const AnalysisValue& a) { return a.analysis.Table().layerRemoval; })
      .def_property_readonly("notices",
                             [](const AnalysisValue& a) {
                               std::vector<std::string> lines;
                               for (const prune::Notice& n : a.analysis.Notices())
                                 lines.push_back(prune::NoticeText(n));
                               return lines;
                             })
      .def("to_json", [](const AnalysisValue& a) { return prune::TableJson(a.analysis.Table()); })
      .def("prune", &Prune, py::arg("max_mse"), py::arg("max_increase"), py::arg("keep"),
           py::arg("by"));
  // No argument has a default, so the Python caller passes all six, with None for validation or
  // threads when they are not wanted.
  module.def("_analyse", &Analyse, py::arg("network"), py::arg("X"), py::arg("y"),
             py::arg("validation"), py::arg("accuracy"), py::arg("threads"));
}

}  // namespace vorlix::python
