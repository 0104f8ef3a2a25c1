// engine_calls.h: what a binding that runs the engine with the interpreter
// let go needs: Ctrl-C noticed while it runs, and its faults raised as
// Python's exceptions.
//
// Ctrl-C: Python's own SIGINT handler only records the signal; the
// interpreter acts on it in its main thread when it next runs. While the
// engine runs without the GIL, StopCheck::Interrupted is its stop check:
// on the main thread, at most every kInterval, it takes the GIL back for
// a moment and lets the interpreter act on recorded signals
// (PyErr_CheckSignals). It is called in the floating-point environment the
// caller had (the engine calls every hook so; a binding's own loop under
// ArmedTraps calls it in a CallerEnvironment), so that no signal handler
// of Python code runs under the engine's armed traps. A handler that raises
// (KeyboardInterrupt) stops the engine; the exception stays set for the
// caller to raise. Other threads are never interrupted (Python delivers
// signals to the main thread only) and never take the GIL while the
// engine runs.
#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <string>

#include "textio/arithmetic_faults.h"

namespace vorlix::python {

class StopCheck {
 public:
  /// Made with the GIL held, before the engine is called.
  StopCheck();

  /// True once a Python signal handler raised; called without the GIL.
  bool Interrupted();

  /// True when Interrupted stopped the engine: its exception is set.
  bool Raised() const { return raised_; }

 private:
  static constexpr std::chrono::milliseconds kInterval{50};
  bool mainThread_ = false;
  bool raised_ = false;
  std::chrono::steady_clock::time_point last_;
};

/// What a fault was, in words: "an invalid operation", "a division by
/// zero", "an overflow".
const char* FaultWords(ArithmeticFault fault);

/// Raises FloatingPointError "WHAT: WORDS WHERE", WHERE as the caller
/// says it (with the GIL held).
[[noreturn]] void RaiseFault(const std::string& what, ArithmeticFault fault,
                             const std::string& where);

}  // namespace vorlix::python
