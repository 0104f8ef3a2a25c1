// pruning_table.cc: the scores and the cut list, the legend and heading, and
// one measured row per cut and per removed hidden layer.
#include "analysis/pruning_table.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "analysis/fit_hidden_units.h"
#include "eval/caller_hooks.h"
#include "eval/original_performance.h"
#include "eval/pattern_scan.h"
#include "parallel/pool.h"
#include "textio/arithmetic_faults.h"

namespace vorlix {
namespace {

// The scores, sorted in descending order, give the cut of every row.
void MakeCutList(const UnitFits& fits, int32_t nhTotal, Pruning& pruning) {
  float sorted[kMaxHidden];
  for (int u = 1; u <= nhTotal; ++u) {
    pruning.NonlinScore(u) = static_cast<float>(NonlinearityScore(fits, u));
    sorted[u - 1] = pruning.NonlinScore(u);
  }
  std::sort(sorted, sorted + nhTotal, std::greater<float>());
  pruning.Cut(1) =
      nhTotal > 0 ? static_cast<float>(static_cast<double>(sorted[0]) * 1.00001f) : 0.0f;
  for (int r = 2; r <= nhTotal; ++r) {
    pruning.Cut(r) =
        static_cast<float>((static_cast<double>(sorted[r - 2]) + sorted[r - 1]) * 0.5f);
  }
  pruning.Cut(nhTotal + 1) = 0.0f;
}

}  // namespace

double NonlinearityScore(const UnitFits& fits, int u) {
  return std::fabs(static_cast<double>(fits.FitErr(u, 1))) + static_cast<double>(1e-8f);
}

namespace {

// A measured row: Nreq set at the first that meets maxMse, then the row
// told.
void TellRow(int32_t r, float mse, float maxMse, int32_t nh1, int32_t nh2, bool& met,
             Pruning& pruning, AnalysisHooks& hooks) {
  const int32_t nh = nh1 + nh2;
  if (!met && mse <= maxMse) {
    pruning.Nreq = nh;
    met = true;
  }
  hooks.RowMeasured(TableRow{r, mse, nh1, nh2});
}

// The outcome of a fault in row r.
StepOutcome RowFault(int32_t r, ArithmeticFault fault, int32_t pattern) {
  StepOutcome outcome;
  outcome.fault = fault;
  outcome.pass = AnalysisPass::kTableRow;
  outcome.row = r;
  outcome.pattern = pattern;
  return outcome;
}

// The outcome of row r's pass ended by a read of the store that failed, or
// else by the stop check.
StepOutcome RowEnded(int32_t r, StoreReadError readError) {
  StepOutcome outcome = RowFault(r, ArithmeticFault::kNone, 0);
  outcome.stopped = !readError.Failed();
  outcome.readError = std::move(readError);
  return outcome;
}

// Builds the network of row r by build (which may call the zero-row hook);
// a fault comes back as the row's.
template <class Build>
StepOutcome BuildRow(int32_t r, Build&& build) {
  return RowFault(r, CatchArithmeticFaults(build), 0);
}

// The rows one pass each, every network built just before it is measured:
// a fit that meets a singular system calls its hook between the rows, as
// it comes.
StepOutcome RowByRow(const Network& net, PatternPipeline& pipeline, const UnitStats& stats,
                     const UnitFits& fits, float maxMse, bool& met, Pruning& pruning,
                     AnalysisHooks& hooks) {
  const SingularFitHook singularFit = [&hooks](int32_t unit) { hooks.SingularFit(unit); };
  const auto measure = [&](int32_t r) {
    const RowNetwork network = CurrentRowNetwork(net, pruning);
    RowOutcome row;
    StoreReadError readError;
    if (EvaluateRows(net, pipeline, stats, &network, 1, &row, hooks, readError) < 0)
      return RowEnded(r, std::move(readError));
    if (row.fault != ArithmeticFault::kNone) return RowFault(r, row.fault, row.pattern);
    TellRow(r, row.mse, maxMse, pruning.Nh1, pruning.Nh2, met, pruning, hooks);
    return StepOutcome{};
  };
  int32_t r = 1;
  for (; r <= stats.NhTotal + 1; ++r) {
    StepOutcome outcome = BuildRow(r, [&net, &fits, &pruning, &singularFit, cut = pruning.Cut(r)] {
      BuildNetwork(net, fits, cut, pruning, singularFit);
    });
    if (outcome.fault == ArithmeticFault::kNone) outcome = measure(r);
    if (!outcome.Completed()) return outcome;
  }
  for (int k = 2; k <= net.Nl - 1; ++k, ++r) {
    hooks.LayerRemovalBegins(k);
    StepOutcome outcome = BuildRow(r, [&net, &fits, &pruning, &singularFit, k] {
      BuildNetwork(net, fits, RemovedLayer{k}, pruning, singularFit);
    });
    if (outcome.fault == ArithmeticFault::kNone) outcome = measure(r);
    if (!outcome.Completed()) return outcome;
  }
  return StepOutcome{};
}

// Every row's network built first, then all rows measured in one pass; the
// rows are told in order up to the first one a fault stopped, whose fault
// comes back.
StepOutcome AllRowsAtOnce(const Network& net, PatternPipeline& pipeline, const UnitStats& stats,
                          const UnitFits& fits, float maxMse, bool& met, Pruning& pruning,
                          AnalysisHooks& hooks) {
  const auto rowCount = static_cast<std::size_t>(stats.NhTotal + 3);
  std::vector<RowNetwork> rows(rowCount);
  std::vector<RowOutcome> outcomes(rowCount);
  int32_t nh1[kMaxHidden + 3], nh2[kMaxHidden + 3];
  int count = 0;
  for (int r = 1; r <= stats.NhTotal + 1; ++r, ++count) {
    BuildNetwork(net, fits, pruning.Cut(r), pruning);
    rows[count] = CurrentRowNetwork(net, pruning);
    nh1[count] = pruning.Nh1, nh2[count] = pruning.Nh2;
  }
  for (int k = 2; k <= net.Nl - 1; ++k, ++count) {
    BuildNetwork(net, fits, RemovedLayer{k}, pruning);
    rows[count] = CurrentRowNetwork(net, pruning);
    nh1[count] = pruning.Nh1, nh2[count] = pruning.Nh2;
  }
  StoreReadError readError;
  const int measured =
      EvaluateRows(net, pipeline, stats, rows.data(), count, outcomes.data(), hooks, readError);
  if (measured < 0) return RowEnded(1, std::move(readError));
  for (int r = 0; r < count; ++r) {
    if (r > stats.NhTotal) hooks.LayerRemovalBegins(r - stats.NhTotal + 1);
    if (r == measured) return RowFault(r + 1, outcomes[r].fault, outcomes[r].pattern);
    TellRow(r + 1, outcomes[r].mse, maxMse, nh1[r], nh2[r], met, pruning, hooks);
  }
  return StepOutcome{};
}

}  // namespace

StepOutcome MeasureTable(const Network& net, const PatternSource& patterns, const UnitStats& stats,
                         const UnitFits& fits, float maxMse, Pruning& pruning,
                         AnalysisHooks& callerHooks) {
  ArmedTraps armed;
  CallerHooks hooks(callerHooks, armed);
  pruning = Pruning{};
  StepOutcome outcome;
  outcome.pass = AnalysisPass::kCutList;
  outcome.fault = CatchArithmeticFaults(
      [&fits, &stats, &pruning] { MakeCutList(fits, stats.NhTotal, pruning); });
  if (outcome.fault != ArithmeticFault::kNone) return outcome;
  pruning.Nreq = stats.NhTotal;
  bool met = false;

  hooks.TableBegins();
  // Every row's pass reads the patterns through this one pipeline.
  PatternPipeline pipeline(patterns, net, ThreadCount());
  if (LinearFitsAreQuiet(stats, fits))
    return AllRowsAtOnce(net, pipeline, stats, fits, maxMse, met, pruning, hooks);
  return RowByRow(net, pipeline, stats, fits, maxMse, met, pruning, hooks);
}

}  // namespace vorlix
