// caller_hooks.h: the caller's hooks as a step calls them, each call in the
// caller's floating-point environment. A step computes with the traps armed
// (ArmedTraps); its caller's code, called back from it, computes as the
// caller does: a host that makes a NaN or an infinity freely (an
// interpreter, an array library) meets no trap of the engine's in a hook.
#pragma once

#include <cstdint>

#include "eval/analysis_step.h"
#include "textio/arithmetic_faults.h"

namespace vorlix {

/// Forwards every call to hooks, made in the environment of armed's caller
/// (CallerEnvironment); the step's armed environment comes back when the
/// hook returns. Every step that arms the traps calls its caller's hooks
/// through one of these, made just after its ArmedTraps.
///
/// SingularFit is called inside the step's catch of faults (in the midst of
/// a solve): with the traps off there, a floating-point operation of the
/// hook raises no SIGFPE, so it can neither end the process nor be taken
/// for the step's own fault.
class CallerHooks final : public AnalysisHooks {
 public:
  CallerHooks(AnalysisHooks& hooks, ArmedTraps& armed) : hooks_(hooks), armed_(armed) {}

  void SingularFit(int32_t unit) override {
    const CallerEnvironment caller(armed_);
    hooks_.SingularFit(unit);
  }
  void TableBegins() override {
    const CallerEnvironment caller(armed_);
    hooks_.TableBegins();
  }
  void LayerRemovalBegins(int32_t k) override {
    const CallerEnvironment caller(armed_);
    hooks_.LayerRemovalBegins(k);
  }
  void RowMeasured(const TableRow& row) override {
    const CallerEnvironment caller(armed_);
    hooks_.RowMeasured(row);
  }
  bool StopRequested() override {
    const CallerEnvironment caller(armed_);
    return hooks_.StopRequested();
  }

 private:
  AnalysisHooks& hooks_;
  ArmedTraps& armed_;
};

}  // namespace vorlix
