// hidden_scan.h: the pass over the patterns that the first pass and the
// fits share. Every block of a chunk is evaluated under a catch and keeps
// its hidden units' values in one of two slots; the chunk is then taken in
// store order up to its first fault, and the hidden units' sums are added
// a group of units a job while the next chunk is evaluated.
#pragma once

#include <cstdint>
#include <memory>

#include "core/network.h"
#include "eval/analysis_step.h"
#include "eval/first_fault.h"
#include "eval/hidden_sums.h"
#include "eval/pattern_scan.h"
#include "textio/arithmetic_faults.h"

namespace vorlix {

/// What every block of a chunk leaves for the sums: the hidden units'
/// values and the fault that stopped its evaluation. A pass that keeps
/// more of a block derives its results from this.
struct HiddenBlocks {
  explicit HiddenBlocks(int units) : hidden(units) {}
  HiddenValues hidden;
  ArithmeticFault fault[kChunkBlocks];
};

/// One scan of the pipeline (made for net), a chunk's Results (a
/// HiddenBlocks) in slot 0 and 1 by turns: evaluate(block, b, results)
/// computes block b under a catch, its hidden values then kept; each chunk
/// is taken in store order on the calling thread, add(b, results) for every
/// block up to the first a fault stopped (outcome then has the fault and
/// that block's first pattern); then sum(group, blocks, hidden) for every
/// group of the hidden units. hooks.StopRequested() is polled once a chunk.
/// False, with the outcome set, when a fault, a stop or a store read error
/// ended the pass.
template <class Results, class Evaluate, class Add, class Sum>
bool ScanHiddenValues(const Network& net, PatternPipeline& pipeline, Evaluate&& evaluate, Add&& add,
                      Sum&& sum, AnalysisHooks& hooks, StepOutcome& outcome) {
  const int hidden = net.NhTotal();
  const std::unique_ptr<Results> results[2] = {std::make_unique<Results>(hidden),
                                               std::make_unique<Results>(hidden)};
  const ChunkSums sums{UnitGroups(hidden), [&](int job, int blocks, int slot) {
                         sum(UnitGroup(job, hidden), blocks, results[slot]->hidden);
                       }};
  int32_t taken = 0;  // patterns before the chunk taken
  bool whole = true;
  outcome.readError = pipeline.Scan(
      [&](PatternBlock& block, int b, int slot, int) {
        Results& out = *results[slot];
        out.fault[b] = CatchArithmeticFaults([&] {
          evaluate(block, b, out);
          out.hidden.Keep(net, block, b);
        });
      },
      [&](int blocks, int slot) {
        if (hooks.StopRequested()) {
          outcome.stopped = true;
          return whole = false;
        }
        const Results& in = *results[slot];
        const ChunkFault stop = TakeInStoreOrder(
            blocks, [&in](int b) { return in.fault[b]; }, [&in, &add](int b) { add(b, in); });
        if (stop.Faulted()) {
          outcome.fault = stop.fault;
          outcome.pattern = taken + 1 + stop.block * kBlock;
          return whole = false;
        }
        for (int b = 0; b < blocks; ++b) taken += in.hidden.count[b];
        return true;
      },
      sums);
  return whole && !outcome.readError.Failed();
}

}  // namespace vorlix
