// engine_calls.cc: the stop check of an engine call made without the GIL,
// and its faults as FloatingPointError.
#include "python/engine_calls.h"

#include <Python.h>

namespace vorlix::python {
namespace {

namespace py = pybind11;

}  // namespace

// Needs the GIL, since it asks Python's threading module for the main thread's ident. Starting
// last_ at the present means the first signal check comes no sooner than kInterval later.
StopCheck::StopCheck() : last_(std::chrono::steady_clock::now()) {
  const py::object main = py::module_::import("threading").attr("main_thread")();
  mainThread_ = main.attr("ident").cast<unsigned long>() == PyThread_get_thread_ident();
}

// The cheap tests come first, so the GIL is taken only on the main thread and once the interval is
// over. A raise is remembered: later calls return true without running handlers again while the
// exception is pending.
bool StopCheck::Interrupted() {
  if (raised_) return true;
  if (!mainThread_) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_ < kInterval) return false;
  last_ = now;
  const py::gil_scoped_acquire held;
  raised_ = PyErr_CheckSignals() != 0;
  return raised_;
}

const char* FaultWords(ArithmeticFault fault) {
  switch (fault) {
    case ArithmeticFault::kInvalid:
      return "an invalid operation";
    case ArithmeticFault::kDivideByZero:
      return "a division by zero";
    case ArithmeticFault::kOverflow:
      return "an overflow";
    case ArithmeticFault::kNone:
      break;
  }
  return "no fault";
}

// error_already_set takes over the Python error that is current, so it must be set first.
void RaiseFault(const std::string& what, ArithmeticFault fault, const std::string& where) {
  const std::string line = what + ": " + FaultWords(fault) + " " + where;
  PyErr_SetString(PyExc_FloatingPointError, line.c_str());
  throw py::error_already_set();
}

}  // namespace vorlix::python
