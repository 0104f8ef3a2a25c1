// pruning_table.h: the hidden units ranked by how far they are from linear,
// the cut list, and the table of training MSE against the number of kept
// hidden units (the others replaced by their straight-line fits).
#pragma once

#include <cstdint>
#include <functional>

#include "analysis/fit_hidden_units.h"
#include "core/network.h"
#include "core/table.h"
#include "eval/analysis_step.h"
#include "eval/original_performance.h"
#include "eval/pattern_scan.h"
#include "eval/pattern_source.h"
#include "eval/row_kernel.h"
#include "linalg/solver.h"

namespace vorlix {

/// How far hidden unit u is from linear: |FitErr(u,1)| + 1e-8 in binary64.
double NonlinearityScore(const UnitFits& fits, int u);

/// The pruning of the hidden units: their scores, the cut of each table
/// row, the network last built for a row, and the row the user's MaxMSE
/// chose.
struct Pruning {
  /// NonlinScore(u): NonlinearityScore rounded to binary32.
  Table<float, Dim<1, kMaxHidden>> NonlinScore;
  /// Cut(r), r = 1..NhTotal+1: the cut of each table row, decreasing.
  Table<float, Dim<1, kMaxHidden + 1>> Cut;
  /// Role(u): kLinearUnit or kKeptUnit, hidden unit u's role.
  Table<int32_t, Dim<1, kMaxHidden>> Role;
  /// Coef(k,i,1..2): constant and slope of the straight-line fit (in z) of
  /// linear unit i of layer k; slots up to 9 move with their unit.
  Table<float, Dim<2, 3>, Dim<1, kMaxUnits>, Dim<1, 9>> Coef;
  /// Kept units of layers 2 and 3 in the network last built.
  int32_t Nh1 = 0;
  int32_t Nh2 = 0;
  /// The required number of hidden units: the first row meeting MaxMSE.
  int32_t Nreq = 0;
};

/// A hidden layer whose units all become linear.
struct RemovedLayer {
  int32_t k;
};

/// Told of the hidden unit (its number u) whose straight-line fit met a
/// system with an all-zero row, as the fit meets it.
using SingularFitHook = std::function<void(int32_t unit)>;

/// The network of a row of net into pruning's Role, Coef, Nh1 and Nh2:
/// units whose NonlinearityScore (binary64) is at most the cut become
/// linear with their straight-line fits; the others are kept and counted
/// in Nh1, Nh2. A fit whose system has an all-zero row calls
/// singularFit(u) (when given) there, u the unit's hidden-unit number.
void BuildNetwork(const Network& net, const UnitFits& fits, float cut, Pruning& pruning,
                  const SingularFitHook& singularFit = {});
/// Every unit of the removed layer linear, the other hidden layer kept;
/// Nh1 and Nh2 keep their values.
void BuildNetwork(const Network& net, const UnitFits& fits, RemovedLayer removed, Pruning& pruning,
                  const SingularFitHook& singularFit = {});

/// True when no hidden unit's straight-line fit pauses for a singular
/// system. Those fits are the degree-1 fits that FitUnits has already
/// solved without a fault, so building the networks of all rows at once is
/// then silent and cannot fault.
bool LinearFitsAreQuiet(const UnitStats& stats, const UnitFits& fits);

/// The row network of net that pruning's Role and Coef describe.
RowNetwork CurrentRowNetwork(const Network& net, const Pruning& pruning);

/// What measuring a row gave: its MSE, or the arithmetic fault that the
/// row's own pass would have ended with and the first pattern (1-based) of
/// the block where it arose.
struct RowOutcome {
  float mse = 0.0f;
  ArithmeticFault fault = ArithmeticFault::kNone;
  int32_t pattern = 0;
};

/// The training MSE of net with the roles that pruning's Role and Coef
/// give, its linear units standardized by stats, or the fault that stops
/// it: one pass over the patterns, through a pipeline of its own.
RowOutcome EvaluateApprox(const Network& net, const PatternSource& patterns, const UnitStats& stats,
                          const Pruning& pruning);

/// Measures rows[0..count-1] of net side by side in one scan of the
/// pipeline (made for net; the row passes of a step share one); each
/// outcome is bit for bit what EvaluateApprox gives for that row alone.
/// Only the first row with a fault and the rows before it are measured:
/// the later outcomes are left as they were.
/// Returns the index of the first row with a fault, or count; or -1 when
/// hooks.StopRequested() ends the pass (polled once a chunk) or a read of
/// the store fails (readError then says which; it comes before any row's
/// fault).
int EvaluateRows(const Network& net, PatternPipeline& pipeline, const UnitStats& stats,
                 const RowNetwork* rows, int count, RowOutcome* outcomes, AnalysisHooks& hooks,
                 StoreReadError& readError);
int EvaluateRows(const Network& net, PatternPipeline& pipeline, const UnitStats& stats,
                 const RowNetwork* rows, int count, RowOutcome* outcomes);

/// The table of net over the patterns into pruning: the scores and cut
/// list (then hooks.TableBegins()), and every row measured
/// (hooks.RowMeasured, the layer-removal rows after
/// hooks.LayerRemovalBegins). Nreq is the first row whose MSE is at most
/// maxMse, Role, Coef, Nh1 and Nh2 those of the last row built. A fault
/// comes back with pass kCutList or kTableRow and its row, after the rows
/// before it; so does a read of the store that fails (the first row of a
/// pass that measures them all at once).
StepOutcome MeasureTable(const Network& net, const PatternSource& patterns, const UnitStats& stats,
                         const UnitFits& fits, float maxMse, Pruning& pruning,
                         AnalysisHooks& hooks);

}  // namespace vorlix
