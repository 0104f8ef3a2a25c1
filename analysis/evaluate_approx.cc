// evaluate_approx.cc: the pass over the patterns with the networks of
// table rows, measured side by side by the row kernel (eval/row_kernel.h):
// each row's MSE, or the first fault that stops it.
#include <algorithm>

#include "analysis/pruning_table.h"
#include "eval/caller_hooks.h"
#include "eval/pattern_scan.h"
#include "eval/row_kernel.h"
#include "parallel/pool.h"
#include "textio/arithmetic_faults.h"

namespace vorlix {

RowNetwork CurrentRowNetwork(const Network& net, const Pruning& pruning) {
  RowNetwork row{};
  ForEachHiddenUnit(net, [&row, &pruning](int k, int i, int u) {
    row.role[u] = pruning.Role(u);
    row.c1[u] = pruning.Coef(k, i, 1);
    row.c2[u] = pruning.Coef(k, i, 2);
  });
  return row;
}

int EvaluateRows(const Network& net, PatternPipeline& pipeline, const UnitStats& stats,
                 const RowNetwork* rows, int count, RowOutcome* outcomes,
                 AnalysisHooks& callerHooks, StoreReadError& readError) {
  ArmedTraps armed;
  CallerHooks hooks(callerHooks, armed);
  // The kernel's scratch is made for the threads the pass has now: a pool
  // made larger meanwhile gives the pass no more (the pipeline's scans run
  // on at most as many).
  const ThreadCap threads(ThreadCount());
  count = std::min(count, kMaxKernelRows);
  RowKernel kernel(net, stats, rows, count, ThreadCount());
  int settled = count;
  bool stopped = false;
  const auto evaluate = [&kernel](PatternBlock& block, int b, int thread) {
    kernel.Evaluate(block, b, thread);
  };
  const auto take = [&](int blocks) {
    if (hooks.StopRequested()) {
      stopped = true;
      return false;
    }
    settled = kernel.Take(blocks);
    // The scan reads on to the end even once every row is settled: a read
    // error later in the store comes back in place of the fault, as it
    // ended a dialogue run before the fault did.
    return true;
  };

  readError = pipeline.Scan(evaluate, take);
  for (int r = 0; r < count; ++r) {
    const RowMeasure& measure = kernel.Measure(r);
    outcomes[r].fault = measure.fault;
    if (measure.fault != ArithmeticFault::kNone) outcomes[r].pattern = measure.pattern;
  }
  if (stopped || readError.Failed()) return -1;
  for (int r = 0; r < settled; ++r) {
    outcomes[r].mse =
        static_cast<float>(static_cast<double>(stats.RecipNv) * kernel.Measure(r).total);
  }
  return settled;
}

int EvaluateRows(const Network& net, PatternPipeline& pipeline, const UnitStats& stats,
                 const RowNetwork* rows, int count, RowOutcome* outcomes) {
  AnalysisHooks none;
  StoreReadError readError;
  return EvaluateRows(net, pipeline, stats, rows, count, outcomes, none, readError);
}

RowOutcome EvaluateApprox(const Network& net, const PatternSource& patterns, const UnitStats& stats,
                          const Pruning& pruning) {
  const RowNetwork row = CurrentRowNetwork(net, pruning);
  RowOutcome outcome;
  PatternPipeline pipeline(patterns, net, ThreadCount());
  EvaluateRows(net, pipeline, stats, &row, 1, &outcome);
  return outcome;
}

}  // namespace vorlix
