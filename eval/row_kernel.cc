// row_kernel.cc: the networks of table rows on the blocks of a pass.
// Several rows share one pass: what does not depend on the roles (the
// first hidden layer's net inputs and sigmoids, the input terms of the
// later layers) is evaluated once per block, then each row continues from
// it, two rows side by side where they can (their net inputs share the
// weights). Each row's pattern errors are added in store order; a row
// stopped by a fault stops every later row.
#include "eval/row_kernel.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "eval/first_fault.h"
#include "eval/lane_loop.h"
#include "eval/pattern_scan.h"
#include "parallel/pool.h"

namespace vorlix {
namespace {

// How many blocks ahead a row's sum over the blocks fetches them.
constexpr int kAhead = 8;

// The pattern errors of this many rows are summed side by side: each sum
// is a chain of roundings, and the rows' chains overlap.
constexpr int kRowBatch = 4;

// A set of layer-2 units: unit i is bit i % 64 of word i / 64. The walks
// over a set visit only the words a layer's units reach.
constexpr int kUnitWords = (kMaxUnits + 1 + 63) / 64;
struct UnitSet {
  uint64_t word[kUnitWords] = {};
  void Add(int i) { word[i / 64] |= Bit(i); }
  void Remove(int i) { word[i / 64] &= ~Bit(i); }
  bool Has(int i) const { return (word[i / 64] & Bit(i)) != 0; }
  static constexpr uint64_t Bit(int i) { return uint64_t{1} << (i % 64); }
};

// The words of a set that units 0..n reach.
constexpr int WordsFor(int n) { return n / 64 + 1; }

// The layer-2 units whose act[2] rows hold their shared sigmoid, and those
// whose rows hold their shared straight-line values.
struct HeldRows {
  UnitSet sigmoid;
  UnitSet linear;
};

// Layer 2 of the rows of one pass: its units, the ones each row keeps and,
// where every row that fits a unit fits it with the same coefficients (as
// the rows are built), those coefficients: a fitted unit's act of
// LinearLanes is then the same in every row that fits it.
struct Layer2Plan {
  int words = 1;  // of the sets, for units 0..Nu(2)
  UnitSet units;
  UnitSet kept[kMaxKernelRows];
  bool sameFits = false;
  float c1[kMaxUnits + 1] = {};
  float c2[kMaxUnits + 1] = {};
};

// The rows of SharedValues of net: the terms of layers 3..Nl, four rows
// of layer 2 (net2, z2 as two, sigmoid2, linear2; z2 first, so that its
// binary64 rows stay aligned) and kRowBatch rows' outputs.
std::size_t SharedRows(const Network& net) {
  std::size_t rows = 5 * static_cast<std::size_t>(net.Nu(2) + 1);
  for (int k = 3; k <= net.Nl; ++k) rows += static_cast<std::size_t>(net.Nu(k) + 1);
  return rows + kRowBatch * static_cast<std::size_t>(net.Nout() + 1);
}

// Per thread: the values of a block that every row shares, and the outputs
// of the rows whose pattern errors are still to be summed, in rows made for
// the network's layers.
struct SharedValues {
  explicit SharedValues(const Network& net) : second(net), rows_(SharedRows(net)) {
    std::size_t next = 0;
    const auto take = [&](int n) {
      const LaneRows taken = rows_.From(next);
      next += static_cast<std::size_t>(n + 1);
      return taken;
    };
    z2 = reinterpret_cast<double(*)[kBlock]>(take(2 * net.Nu(2) + 1));
    net2 = take(net.Nu(2));
    sigmoid2 = take(net.Nu(2));
    linear2 = take(net.Nu(2));
    for (int k = 3; k <= net.Nl; ++k) terms[k] = take(net.Nu(k));
    for (LaneRows& out : outputs) out = take(net.Nout());
  }

  LaneRows terms[kMaxLayers + 1] = {};
  LaneRows net2 = nullptr;
  // The standardized net inputs of layer 2 (see StandardLanes), as the
  // binary64 values of their binary32 roundings, when their rounding raised
  // no fault (zReady); else each row works them out itself.
  double (*z2)[kBlock] = nullptr;
  bool zReady = false;
  LaneRows sigmoid2 = nullptr;
  // Layer 2's straight-line activations where the rows share them (see
  // Layer2Plan), each made once a block, by the first row that fits its
  // unit; made has bit i once linear2[i] is.
  LaneRows linear2 = nullptr;
  UnitSet made;
  // What the block's act[2] rows hold, as the last row left them: rows
  // mostly give a unit the role the row before gave it, so a unit's values
  // are copied into place only where its role changed.
  HeldRows held;
  // The hidden values of the second of two rows evaluated side by side,
  // and what its act[2] rows hold.
  PatternBlock second;
  HeldRows secondHeld;
  LaneRows outputs[kRowBatch] = {};

 private:
  LaneBuffer rows_;
};

// The entries of one block in RowErrors: each row's pattern errors e[r]
// and the fault that stopped the row, and the block's patterns.
struct BlockErrors {
  float (*e)[kBlock];
  ArithmeticFault* fault;
  int* count;
};

// Per chunk, for the rows of one pass: each row's pattern errors of every
// block and the fault that stopped the row in a block, made for the pass's
// rows and not filled (every entry read is written in the chunk first).
// Each block's entries are whole cache lines, written by the one thread
// that evaluates the block.
class RowErrors {
 public:
  explicit RowErrors(int rows)
      : rows_(static_cast<std::size_t>(rows)),
        faultStride_((rows_ * sizeof(ArithmeticFault) + 63) / 64 * 64 / sizeof(ArithmeticFault)),
        e_(std::make_unique_for_overwrite<float[]>(kBlocks * rows_ * kBlock)),
        faults_(std::make_unique_for_overwrite<ArithmeticFault[]>(kBlocks * faultStride_)),
        counts_(std::make_unique_for_overwrite<int[]>(kBlocks * kCountStride)) {}

  BlockErrors Block(int b) const {
    const auto block = static_cast<std::size_t>(b);
    return {reinterpret_cast<float(*)[kBlock]>(e_.get() + block * rows_ * kBlock),
            faults_.get() + block * faultStride_, counts_.get() + block * kCountStride};
  }

 private:
  static constexpr std::size_t kBlocks = kChunkBlocks;
  static constexpr std::size_t kCountStride = 64 / sizeof(int);  // a cache line a count
  std::size_t rows_;
  std::size_t faultStride_;  // the faults of a block, whole cache lines
  std::unique_ptr<float[]> e_;
  std::unique_ptr<ArithmeticFault[]> faults_;
  std::unique_ptr<int[]> counts_;
};

// act = c1 + c2 * z in binary64, z rounded to binary32 from the unlimited
// net input. Padding lanes are computed too: they repeat a real pattern, so
// the next layer sees no value that pattern would not give.
VORLIX_LANE_BODY void LinearLanes(const float* net, float* act, double mean, double scale, float c1,
                                  float c2) {
  for (int p = 0; p < kBlock; ++p) {
    const float z = static_cast<float>((static_cast<double>(net[p]) - mean) * scale);
    act[p] = static_cast<float>(static_cast<double>(c1) + static_cast<double>(c2) * z);
  }
}

// The z of LinearLanes alone, for every lane.
VORLIX_LANE_BODY void StandardLanes(const float* net, double* z, double mean, double scale) {
  for (int p = 0; p < kBlock; ++p)
    z[p] = static_cast<float>((static_cast<double>(net[p]) - mean) * scale);
}

// For each of kRowBatch rows' outputs out[i]: e[i][p] = the sum over the
// outputs m = 1..nout of (want[m][p] - out[i][m][p])^2, each term in
// binary64 and added to the binary32 sum with one rounding, for every lane
// (padding lanes repeat a real pattern and are not added up). The sums stay
// in registers from one output to the next (as the binary64 values of their
// binary32 roundings), the rows unrolled.
VORLIX_LANE_BODY void PatternErrors(const ConstLaneRows* out, ConstLaneRows want, int nout,
                                    float (*e)[kBlock]) {
  double sum[kRowBatch][kBlock] = {};
  for (int m = 1; m <= nout; ++m) {
    double wanted[kBlock];
    for (int p = 0; p < kBlock; ++p) wanted[p] = want[m][p];
#pragma GCC unroll 8
    for (int i = 0; i < kRowBatch; ++i) {
      for (int p = 0; p < kBlock; ++p) {
        const double d = wanted[p] - static_cast<double>(out[i][m][p]);
        sum[i][p] = static_cast<float>(sum[i][p] + d * d);
      }
    }
  }
  for (int i = 0; i < kRowBatch; ++i)
    for (int p = 0; p < kBlock; ++p) e[i][p] = static_cast<float>(sum[i][p]);
}

// What every row shares, for the block.
void EvaluateShared(const Network& net, PatternBlock& block, SharedValues& shared) {
  BlockNetInputs(net, 2, block);
  if (net.Nl == 2) return;
  for (int k = 3; k <= net.Nl; ++k) BlockInputTerms(net, k, block, shared.terms[k]);
  for (int i = 1; i <= net.Nu(2); ++i) {
    std::copy(block.net[2][i], block.net[2][i] + kBlock, shared.net2[i]);
    BlockSigmoid(block.net[2][i], shared.sigmoid2[i]);
  }
  shared.made = {};
  shared.held = {};
  shared.secondHeld = {};
}

// The standardized net inputs of layer 2, which every row that fits a unit
// of it shares. A fault here is no row's: rows then round their own.
void StandardizeLayer2(const Network& net, const UnitStats& stats, SharedValues& shared) {
  shared.zReady = net.Nl > 2 && CatchArithmeticFaults([&net, &stats, &shared] {
                                  for (int i = 1; i <= net.Nu(2); ++i) {
                                    const int u = HiddenUnitNumber(net, 2, i);
                                    LaneLoop<StandardLanes>(shared.net2[i], shared.z2[i],
                                                            stats.NetMean(u), stats.NetScale(u));
                                  }
                                }) == ArithmeticFault::kNone;
}

// act = c1 + c2 * z for every lane, z the shared standardized net input.
VORLIX_LANE_BODY void LinearFromZ(const double* z, float* act, double c1, double c2) {
  for (int p = 0; p < kBlock; ++p) act[p] = static_cast<float>(c1 + c2 * z[p]);
}

// The row's activations of layer 2 into act, held telling what act holds
// already: a kept unit's sigmoid, a fitted unit's act of LinearLanes (from
// its shared z where those are ready). Where the plan's fits are shared,
// only the units whose rows do not hold their values yet are visited.
VORLIX_LANE_BODY void RowLayer2(const Network& net, const UnitStats& stats, const RowNetwork& row,
                                const UnitSet& kept, const Layer2Plan& plan, SharedValues& shared,
                                float (*act)[kBlock], HeldRows& held) {
  if (shared.zReady && plan.sameFits) {
    // Each row's held bits change as its values are copied, so that a
    // fault in making a unit's values leaves them telling the truth.
    for (int w = 0; w < plan.words; ++w) {
      for (uint64_t need = kept.word[w] & ~held.sigmoid.word[w]; need != 0; need &= need - 1) {
        const int i = 64 * w + std::countr_zero(need);
        std::copy(shared.sigmoid2[i], shared.sigmoid2[i] + kBlock, act[i]);
        held.sigmoid.Add(i);
        held.linear.Remove(i);
      }
    }
    for (int w = 0; w < plan.words; ++w) {
      for (uint64_t need = plan.units.word[w] & ~kept.word[w] & ~held.linear.word[w]; need != 0;
           need &= need - 1) {
        const int i = 64 * w + std::countr_zero(need);
        if (!shared.made.Has(i)) {
          LinearFromZ(shared.z2[i], shared.linear2[i], plan.c1[i], plan.c2[i]);
          shared.made.Add(i);
        }
        std::copy(shared.linear2[i], shared.linear2[i] + kBlock, act[i]);
        held.linear.Add(i);
        held.sigmoid.Remove(i);
      }
    }
    return;
  }
  for (int i = 1; i <= net.Nu(2); ++i) {
    const int u = HiddenUnitNumber(net, 2, i);
    if (row.role[u] == kKeptUnit) {
      if (!held.sigmoid.Has(i)) {
        std::copy(shared.sigmoid2[i], shared.sigmoid2[i] + kBlock, act[i]);
        held.sigmoid.Add(i);
      }
      continue;
    }
    held.sigmoid.Remove(i);
    if (shared.zReady) {
      LinearFromZ(shared.z2[i], act[i], row.c1[u], row.c2[u]);
    } else {
      LinearLanes(shared.net2[i], act[i], stats.NetMean(u), stats.NetScale(u), row.c1[u],
                  row.c2[u]);
    }
  }
}

// The row's activations of hidden layer k > 2 from its net inputs.
void RowLayer(const Network& net, const UnitStats& stats, const RowNetwork& row, int k,
              PatternBlock& values) {
  for (int i = 1; i <= net.Nu(k); ++i) {
    const int u = HiddenUnitNumber(net, k, i);
    if (row.role[u] == kKeptUnit) {
      BlockSigmoidUnit(k, i, values);
    } else {
      LaneLoop<LinearLanes>(values.net[k][i], values.act[k][i], stats.NetMean(u), stats.NetScale(u),
                            row.c1[u], row.c2[u]);
    }
  }
}

// The row's network on the block from the shared values: its outputs, the
// net inputs of the output layer (an output unit's activation is its net
// input), go to out.
void EvaluateRow(const Network& net, const UnitStats& stats, const RowNetwork& row,
                 const UnitSet& kept, const Layer2Plan& plan, PatternBlock& block,
                 SharedValues& shared, LaneRows out) {
  if (net.Nl == 2) {
    std::memcpy(out[1], block.net[2][1], sizeof(float) * kBlock * net.Nout());
    return;
  }
  LaneLoop<RowLayer2>(net, stats, row, kept, plan, shared, block.act[2], shared.held);
  for (int k = 3; k < net.Nl; ++k) {
    BlockNetInputsFrom(net, k, shared.terms[k], block, block.net[k]);
    RowLayer(net, stats, row, k, block);
  }
  BlockNetInputsFrom(net, net.Nl, shared.terms[net.Nl], block, out);
}

// EvaluateRow for two rows side by side (Nl > 2), the second in
// shared.second: their net inputs share each weight's broadcast.
void EvaluatePair(const Network& net, const UnitStats& stats, const RowNetwork& a,
                  const UnitSet& keptA, const RowNetwork& b, const UnitSet& keptB,
                  const Layer2Plan& plan, PatternBlock& block, SharedValues& shared, LaneRows outA,
                  LaneRows outB) {
  PatternBlock& second = shared.second;
  LaneLoop<RowLayer2>(net, stats, a, keptA, plan, shared, block.act[2], shared.held);
  LaneLoop<RowLayer2>(net, stats, b, keptB, plan, shared, second.act[2], shared.secondHeld);
  for (int k = 3; k < net.Nl; ++k) {
    BlockNetInputsFromPair(net, k, shared.terms[k], block, block.net[k], second, second.net[k]);
    RowLayer(net, stats, a, k, block);
    RowLayer(net, stats, b, k, second);
  }
  BlockNetInputsFromPair(net, net.Nl, shared.terms[net.Nl], block, outA, second, outB);
}

// The rows whose outputs wait in a thread's SharedValues for their pattern
// errors, summed a batch at a time.
class PendingRows {
 public:
  PendingRows(int nout, SharedValues& shared, const PatternBlock& block, const BlockErrors& errors)
      : nout_(nout), shared_(shared), block_(block), errors_(errors) {}

  // Where the next row's outputs go, and the one's after it.
  LaneRows Next(int after = 0) { return shared_.outputs[count_ + after]; }

  // Makes room for two rows' outputs, summing the pending rows when there
  // is none; false when a pending row met a fault (see Sum).
  bool RoomForTwo() { return count_ + 2 <= kRowBatch || Sum(); }

  // Takes row r's outputs (written to Next()) and sums the batch once it is
  // full; false when a pending row met a fault (see Sum).
  bool Add(int r) {
    rows_[count_++] = r;
    return count_ < kRowBatch || Sum();
  }

  // Sums the pending rows; false when one met a fault: the first such
  // row's fault is recorded, and faultedRow set to it.
  bool Sum() {
    if (count_ == 0) return true;
    const int n = count_;
    count_ = 0;
    ConstLaneRows out[kRowBatch];
    for (int i = 0; i < kRowBatch; ++i) out[i] = shared_.outputs[std::min(i, n - 1)];
    float e[kRowBatch][kBlock];
    if (CatchArithmeticFaults([&] { LaneLoop<PatternErrors>(out, block_.dout, nout_, e); }) ==
        ArithmeticFault::kNone) {
      for (int i = 0; i < n; ++i) std::copy(e[i], e[i] + kBlock, errors_.e[rows_[i]]);
      return true;
    }
    // Row by row, in order, for the first row that faults and its fault.
    for (int i = 0; i < n; ++i) {
      const ConstLaneRows alone[kRowBatch] = {out[i], out[i], out[i], out[i]};
      const ArithmeticFault fault =
          CatchArithmeticFaults([&] { LaneLoop<PatternErrors>(alone, block_.dout, nout_, e); });
      if (fault != ArithmeticFault::kNone) {
        errors_.fault[rows_[i]] = fault;
        faultedRow = rows_[i];
        return false;
      }
      std::copy(e[0], e[0] + kBlock, errors_.e[rows_[i]]);
    }
    return true;
  }

  int faultedRow = -1;

 private:
  int nout_;
  SharedValues& shared_;
  const PatternBlock& block_;
  BlockErrors errors_;
  int rows_[kRowBatch] = {};
  int count_ = 0;
};

// Lowers limit to value if value is smaller.
void LowerTo(std::atomic<int>& limit, int value) {
  int now = limit.load(std::memory_order_relaxed);
  while (value < now && !limit.compare_exchange_weak(now, value, std::memory_order_relaxed)) {
  }
}

// The rows' plan of layer 2 (none where there is no hidden layer).
Layer2Plan MakeLayer2Plan(const Network& net, const RowNetwork* rows, int count) {
  Layer2Plan plan;
  if (net.Nl < 3) return plan;
  plan.sameFits = true;
  bool fitted[kMaxUnits + 1] = {};
  plan.words = WordsFor(net.Nu(2));
  for (int i = 1; i <= net.Nu(2); ++i) plan.units.Add(i);
  for (int r = 0; r < count; ++r) {
    for (int i = 1; i <= net.Nu(2); ++i) {
      const int u = HiddenUnitNumber(net, 2, i);
      if (rows[r].role[u] == kKeptUnit) {
        plan.kept[r].Add(i);
      } else if (!fitted[i]) {
        fitted[i] = true;
        plan.c1[i] = rows[r].c1[u];
        plan.c2[i] = rows[r].c2[u];
      } else if (std::bit_cast<uint32_t>(rows[r].c1[u]) != std::bit_cast<uint32_t>(plan.c1[i]) ||
                 std::bit_cast<uint32_t>(rows[r].c2[u]) != std::bit_cast<uint32_t>(plan.c2[i])) {
        plan.sameFits = false;
      }
    }
  }
  return plan;
}

}  // namespace

// The pass's scratch: the rows' errors of a chunk, each thread's shared
// values. Rows from `settled_` on are not measured any more: a row before
// them has met a fault in an earlier chunk. Within a chunk, `faulted_` is
// the first row a fault has stopped so far; the rows after it need no work.
class RowKernel::State {
 public:
  State(const Network& net, const UnitStats& stats, const RowNetwork* rows, int count, int threads)
      : net_(net),
        stats_(stats),
        rows_(rows),
        errors_(count),
        plan_(MakeLayer2Plan(net, rows, count)),
        settled_(count),
        faulted_(count) {
    shared_.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) shared_.emplace_back(net);
  }

  void Evaluate(PatternBlock& block, int b, int thread) {
    const BlockErrors mineErrors = errors_.Block(b);
    *mineErrors.count = block.count;
    SharedValues& mine = shared_[static_cast<std::size_t>(thread)];
    const int live = std::min(settled_, faulted_.load(std::memory_order_relaxed) + 1);
    for (int r = 0; r < live; ++r) mineErrors.fault[r] = ArithmeticFault::kNone;
    // A fault in the shared values would have stopped every row here.
    const ArithmeticFault common =
        CatchArithmeticFaults([&] { EvaluateShared(net_, block, mine); });
    if (common != ArithmeticFault::kNone) {
      for (int r = 0; r < live; ++r) mineErrors.fault[r] = common;
      LowerTo(faulted_, 0);
      return;
    }
    StandardizeLayer2(net_, stats_, mine);
    // A row's pattern errors are summed once the rows after it in its
    // batch are evaluated, so a fault of those counts only when no row
    // before them has one of its own.
    PendingRows pending(net_.Nout(), mine, block, mineErrors);
    // Row r alone; false when the block's rows end here.
    const auto alone = [&](int r) {
      const ArithmeticFault fault = CatchArithmeticFaults([&] {
        EvaluateRow(net_, stats_, rows_[r], plan_.kept[r], plan_, block, mine, pending.Next());
      });
      if (fault != ArithmeticFault::kNone) {
        if (pending.Sum()) {
          mineErrors.fault[r] = fault;
          LowerTo(faulted_, r);
        } else {
          LowerTo(faulted_, pending.faultedRow);
        }
        return false;
      }
      if (!pending.Add(r)) {
        LowerTo(faulted_, pending.faultedRow);
        return false;
      }
      return true;
    };
    // Rows two at a time where they can be; a fault in a pair is found
    // again by the two rows alone, in order.
    int r = 0;
    while (r < live && r <= faulted_.load(std::memory_order_relaxed)) {
      if (net_.Nl > 2 && r + 1 < live && r + 1 <= faulted_.load(std::memory_order_relaxed)) {
        if (!pending.RoomForTwo()) {
          LowerTo(faulted_, pending.faultedRow);
          return;
        }
        if (CatchArithmeticFaults([&] {
              EvaluatePair(net_, stats_, rows_[r], plan_.kept[r], rows_[r + 1], plan_.kept[r + 1],
                           plan_, block, mine, pending.Next(), pending.Next(1));
            }) == ArithmeticFault::kNone) {
          if (!pending.Add(r) || !pending.Add(r + 1)) {
            LowerTo(faulted_, pending.faultedRow);
            return;
          }
        } else if (!alone(r) || !alone(r + 1)) {
          return;
        }
        r += 2;
      } else {
        if (!alone(r)) return;
        ++r;
      }
    }
    if (!pending.Sum()) LowerTo(faulted_, pending.faultedRow);
  }

  int Take(int blocks) {
    const int live = std::min(settled_, faulted_.load() + 1);
    // Each row's errors in store order, up to its first fault; the sums may
    // overflow too, so they are caught like the evaluation.
    ParallelFor(live, [&](int r, int) {
      float t = measures_[r].total;
      const ChunkFault stop = TakeInStoreOrder(
          blocks, [this, r](int b) { return errors_.Block(b).fault[r]; },
          [this, r, blocks, &t](int b) {
            // The blocks lie far apart: the ones ahead are fetched meanwhile.
            if (b + kAhead < blocks) __builtin_prefetch(errors_.Block(b + kAhead).e[r]);
            const BlockErrors block = errors_.Block(b);
            float sum = t;  // in a register: the errors might alias t
            for (int p = 0; p < *block.count; ++p)
              sum = static_cast<float>(static_cast<double>(sum) + block.e[r][p]);
            t = sum;
          });
      if (stop.Faulted()) {
        measures_[r].fault = stop.fault;
        measures_[r].pattern = taken_ + 1 + stop.block * kBlock;
      } else {
        measures_[r].total = t;
      }
    });
    for (int r = 0; r < live; ++r) {
      if (measures_[r].fault != ArithmeticFault::kNone) {
        settled_ = r;
        break;
      }
    }
    faulted_.store(settled_);
    for (int b = 0; b < blocks; ++b) taken_ += *errors_.Block(b).count;
    return settled_;
  }

  RowMeasure measures_[kMaxKernelRows];

 private:
  const Network& net_;
  const UnitStats& stats_;
  const RowNetwork* rows_;
  const RowErrors errors_;
  std::vector<SharedValues> shared_;
  const Layer2Plan plan_;
  int settled_;
  std::atomic<int> faulted_;
  int32_t taken_ = 0;  // patterns before the chunk taken
};

RowKernel::RowKernel(const Network& net, const UnitStats& stats, const RowNetwork* rows, int count,
                     int threads)
    : state_(std::make_unique<State>(net, stats, rows, count, threads)) {}

RowKernel::~RowKernel() = default;

void RowKernel::Evaluate(PatternBlock& block, int b, int thread) {
  state_->Evaluate(block, b, thread);
}

int RowKernel::Take(int blocks) { return state_->Take(blocks); }

const RowMeasure& RowKernel::Measure(int r) const { return state_->measures_[r]; }

}  // namespace vorlix
