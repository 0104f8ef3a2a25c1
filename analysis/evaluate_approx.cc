// evaluate_approx.cc: the pass over the pattern store with the networks of
// table rows: kept units through their sigmoid, linear units through their
// straight-line fit, linear outputs. Several rows share one pass: what does
// not depend on the roles (the first hidden layer's net inputs and sigmoids,
// the input terms of the later layers) is evaluated once per block, then
// each row continues from it. Each row's pattern errors are added in store
// order; a row stopped by a fault stops every later row.
#include <algorithm>
#include <atomic>
#include <memory>

#include "analysis/pruning_table.h"
#include "eval/block_eval.h"
#include "eval/original_performance.h"
#include "eval/pattern_scan.h"
#include "parallel/pool.h"

namespace vorlix {
namespace {

// Cut rows and layer-removal rows of the largest network.
constexpr int kMaxRows = kMaxHidden + 1 + 2;

// How many blocks ahead a row's sum over the blocks fetches them.
constexpr int kAhead = 8;

// Per thread: the values of a block that every row shares.
struct SharedValues {
  alignas(64) float terms[kMaxLayers + 1][kMaxUnits + 1][kBlock];
  alignas(64) float net2[kMaxUnits + 1][kBlock];
  alignas(64) float sigmoid2[kMaxUnits + 1][kBlock];
};

// Per chunk: each row's pattern errors of every block and the fault that
// stopped the row in a block. Each block's entries are its own cache lines,
// written by the one thread that evaluates the block.
struct alignas(64) BlockErrors {
  float e[kMaxRows][kBlock];
  ArithmeticFault fault[kMaxRows];
  int count;
};
struct RowErrors {
  BlockErrors block[kChunkBlocks];
};

// The lane loops below are plain IEEE operations in a fixed order, which
// the compiler vectorises without changing a bit; a clone for AVX-512 or AVX2 is
// chosen at run time where the processor has it. Sanitizer builds take the
// plain loop: their runtimes are not ready when clones are resolved.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define VORLIX_LANE_LOOP
#else
#define VORLIX_LANE_LOOP __attribute__((target_clones("avx512f", "avx2", "default")))
#endif

// act = c1 + c2 * z in binary64, z rounded to binary32 from the unlimited
// net input. Padding lanes are computed too: they repeat a real pattern, so
// the next layer sees no value that pattern would not give.
VORLIX_LANE_LOOP void LinearLanes(const float* net, float* act, int u, float c1, float c2) {
  const double mean = NetMean(u);
  const double scale = NetScale(u);
  for (int p = 0; p < kBlock; ++p) {
    const float z = static_cast<float>((static_cast<double>(net[p]) - mean) * scale);
    act[p] = static_cast<float>(static_cast<double>(c1) + static_cast<double>(c2) * z);
  }
}

// e[p] = the sum over the outputs m = 1..nout of (want[m][p] - out[m][p])^2,
// each term in binary64 and added to the binary32 sum with one rounding,
// for every lane (padding lanes repeat a real pattern and are not added
// up). The sums stay in registers from one output to the next.
VORLIX_LANE_LOOP void PatternErrors(ConstLaneRows out, ConstLaneRows want, int nout, float* e) {
  float sum[kBlock] = {};
  for (int m = 1; m <= nout; ++m) {
    for (int p = 0; p < kBlock; ++p) {
      const double d = static_cast<double>(want[m][p]) - static_cast<double>(out[m][p]);
      sum[p] = static_cast<float>(sum[p] + d * d);
    }
  }
  std::copy(sum, sum + kBlock, e);
}

// What every row shares, for the block.
void EvaluateShared(PatternBlock& block, SharedValues& shared) {
  BlockNetInputs(2, block);
  if (Nl == 2) return;
  for (int k = 3; k <= Nl; ++k) BlockInputTerms(k, block, shared.terms[k]);
  for (int i = 1; i <= Nu(2); ++i) {
    std::copy(block.net[2][i], block.net[2][i] + kBlock, shared.net2[i]);
    BlockSigmoid(block.net[2][i], shared.sigmoid2[i]);
  }
}

// The row's network on the block from the shared values; the pattern
// errors go to e.
void EvaluateRow(const RowNetwork& row, PatternBlock& block, const SharedValues& shared, float* e) {
  if (Nl > 2) {
    for (int i = 1; i <= Nu(2); ++i) {
      const int u = HiddenUnitNumber(2, i);
      if (row.deg[u] == kKeptUnit) {
        std::copy(shared.sigmoid2[i], shared.sigmoid2[i] + kBlock, block.act[2][i]);
      } else {
        LinearLanes(shared.net2[i], block.act[2][i], u, row.c1[u], row.c2[u]);
      }
    }
    for (int k = 3; k <= Nl; ++k) {
      BlockNetInputsFrom(k, shared.terms[k], block);
      if (k == Nl) break;
      for (int i = 1; i <= Nu(k); ++i) {
        const int u = HiddenUnitNumber(k, i);
        if (row.deg[u] == kKeptUnit) {
          BlockSigmoidUnit(k, i, block);
        } else {
          LinearLanes(block.net[k][i], block.act[k][i], u, row.c1[u], row.c2[u]);
        }
      }
    }
  }
  // An output unit's activation is its net input.
  PatternErrors(block.net[Nl], block.dout, Nout, e);
}

// Lowers limit to value if value is smaller.
void LowerTo(std::atomic<int>& limit, int value) {
  int now = limit.load(std::memory_order_relaxed);
  while (value < now && !limit.compare_exchange_weak(now, value, std::memory_order_relaxed)) {
  }
}

}  // namespace

RowNetwork CurrentRowNetwork() {
  RowNetwork row{};
  ForEachHiddenUnit([&row](int k, int i, int u) {
    row.deg[u] = Deg(u);
    row.c1[u] = Coef(k, i, 1);
    row.c2[u] = Coef(k, i, 2);
  });
  return row;
}

int EvaluateRows(const RowNetwork* rows, int count, RowOutcome* outcomes) {
  static RowErrors errors;
  static std::unique_ptr<SharedValues[]> shared;
  static int sharedThreads = 0;
  if (sharedThreads < ThreadCount()) {
    sharedThreads = ThreadCount();
    shared = std::make_unique<SharedValues[]>(static_cast<std::size_t>(sharedThreads));
  }
  count = std::min(count, kMaxRows);
  float totals[kMaxRows] = {};
  // Rows from `settled` on are not measured any more: a row before them
  // has met a fault in an earlier chunk. Within a chunk, `faulted` is the
  // first row a fault has stopped so far; the rows after it need no work.
  int settled = count;
  std::atomic<int> faulted{count};

  const auto evaluate = [&](PatternBlock& block, int b, int thread) {
    errors.block[b].count = block.count;
    SharedValues& mine = shared[thread];
    const int live = std::min(settled, faulted.load(std::memory_order_relaxed) + 1);
    for (int r = 0; r < live; ++r) errors.block[b].fault[r] = ArithmeticFault::kNone;
    // A fault in the shared values would have stopped every row here.
    const ArithmeticFault common = CatchArithmeticFaults([&] { EvaluateShared(block, mine); });
    if (common != ArithmeticFault::kNone) {
      for (int r = 0; r < live; ++r) errors.block[b].fault[r] = common;
      LowerTo(faulted, 0);
      return;
    }
    for (int r = 0; r < live && r <= faulted.load(std::memory_order_relaxed); ++r) {
      const ArithmeticFault fault =
          CatchArithmeticFaults([&] { EvaluateRow(rows[r], block, mine, errors.block[b].e[r]); });
      if (fault != ArithmeticFault::kNone) {
        errors.block[b].fault[r] = fault;
        LowerTo(faulted, r);
        return;
      }
    }
  };

  const auto take = [&](int blocks) {
    const int live = std::min(settled, faulted.load() + 1);
    // Each row's errors in store order, up to its first fault; the sums may
    // overflow too, so they are caught like the evaluation.
    ParallelFor(live, [&](int r, int) {
      const ArithmeticFault fault = CatchArithmeticFaults([&] {
        float t = totals[r];
        for (int b = 0; b < blocks; ++b) {
          // The blocks lie far apart: the ones ahead are fetched meanwhile.
          if (b + kAhead < blocks) __builtin_prefetch(errors.block[b + kAhead].e[r]);
          if (errors.block[b].fault[r] != ArithmeticFault::kNone) {
            outcomes[r].fault = errors.block[b].fault[r];
            return;
          }
          for (int p = 0; p < errors.block[b].count; ++p)
            t = static_cast<float>(static_cast<double>(t) + errors.block[b].e[r][p]);
        }
        totals[r] = t;
      });
      if (fault != ArithmeticFault::kNone) outcomes[r].fault = fault;
    });
    for (int r = 0; r < live; ++r) {
      if (outcomes[r].fault != ArithmeticFault::kNone) {
        settled = r;
        break;
      }
    }
    faulted.store(settled);
  };

  for (int r = 0; r < count; ++r) outcomes[r].fault = ArithmeticFault::kNone;
  ScanPatternStore(evaluate, take);
  for (int r = 0; r < settled; ++r)
    outcomes[r].mse = static_cast<float>(static_cast<double>(RecipNv) * totals[r]);
  return settled;
}

float EvaluateApprox() {
  const RowNetwork row = CurrentRowNetwork();
  RowOutcome outcome{};
  if (EvaluateRows(&row, 1, &outcome) == 0) EndRunWithFault(outcome.fault);
  return outcome.mse;
}

}  // namespace vorlix
