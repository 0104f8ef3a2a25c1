// analysis_step.h: what every analysis step of the engine gives back (its
// outcome: done, stopped, or the arithmetic fault or store read error that
// ended it, and where) and what its caller gives it (hooks called while it
// runs). Steps write nothing and end nothing: their caller tells and
// decides.
#pragma once

#include <cstdint>

#include "eval/pattern_source.h"
#include "textio/arithmetic_faults.h"

namespace vorlix {

/// The pieces of an analysis, in the order a whole analysis runs them.
enum class AnalysisPass : unsigned char {
  kFirstPass,      // the loaded network over the patterns and its MSE
  kUnitScales,     // the hidden units' scales from the first pass's sums
  kFits,           // the fits' pass over the patterns and their solutions
  kSensitivities,  // the output sensitivities and the weighted fit errors
  kCutList,        // the scores and the cuts of the table rows
  kTableRow,       // a table row's network built and measured
  kPrunedNetwork,  // the chosen row's network built, reordered and folded
};

/// How a step ended.
struct StepOutcome {
  /// The fault that ended it (kNone when none did), and where it arose.
  ArithmeticFault fault = ArithmeticFault::kNone;
  AnalysisPass pass = AnalysisPass::kFirstPass;
  /// The table row, 1..NhTotal+1 for the cuts and then one per removed
  /// hidden layer; 0 outside the table.
  int32_t row = 0;
  /// The first pattern (1-based, in store order) of the block of patterns
  /// whose evaluation met the fault; 0 when it arose outside a pass over
  /// the patterns.
  int32_t pattern = 0;
  /// The hidden unit (numbered over both hidden layers) whose fit or
  /// sensitivity met the fault; 0 when it was no one unit's.
  int32_t unit = 0;
  /// True when the caller's stop check ended the step.
  bool stopped = false;
  /// The read of the pattern store that ended the step (Failed() when one
  /// did), with the pass and row where it was read.
  StoreReadError readError;

  bool Completed() const {
    return fault == ArithmeticFault::kNone && !stopped && !readError.Failed();
  }
};

/// A measured row of the pruning table.
struct TableRow {
  int32_t row = 0;  // as in StepOutcome
  float mse = 0.0f;
  int32_t nh1 = 0;  // kept units of the first and second hidden layer
  int32_t nh2 = 0;
};

/// What a step tells its caller while it runs, always on the thread that
/// called the step, in the order of a run on one thread. The defaults do
/// nothing, and never stop.
class AnalysisHooks {
 public:
  virtual ~AnalysisHooks() = default;
  /// The fit of hidden unit `unit` (numbered over both hidden layers from
  /// 1) met a system with an all-zero row (once for each such row), at the
  /// point where it meets it; the step goes on when this returns.
  virtual void SingularFit(int32_t unit) { static_cast<void>(unit); }
  /// The table's cut list is made; its rows follow.
  virtual void TableBegins() {}
  /// The row of hidden layer k removed is next (before its network is
  /// built, and before its fault when it meets one).
  virtual void LayerRemovalBegins(int32_t k) { static_cast<void>(k); }
  /// A table row, as soon as it is measured, in row order.
  virtual void RowMeasured(const TableRow& row) { static_cast<void>(row); }
  /// Polled at least once a chunk of patterns of every pass: true ends the
  /// step (its outcome says stopped; its results are then incomplete).
  virtual bool StopRequested() { return false; }
};

}  // namespace vorlix
