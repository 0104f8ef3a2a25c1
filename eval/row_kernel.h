// row_kernel.h: the networks of table rows measured side by side on the
// blocks of a pass: kept units through their sigmoid, linear units through
// their straight-line fit, linear outputs. The pass hands each block to
// Evaluate on the thread that read it, and each chunk, once its blocks are
// evaluated, to Take on the calling thread; the kernel keeps the rows'
// pattern errors, their sums in store order and the first fault of each,
// so that its caller builds the rows and reads the results alone.
#pragma once

#include <cstdint>
#include <memory>

#include "core/network.h"
#include "eval/block_eval.h"
#include "eval/original_performance.h"
#include "textio/arithmetic_faults.h"

namespace vorlix {

/// The role of a hidden unit in a table row's network.
inline constexpr int32_t kLinearUnit = 1;
inline constexpr int32_t kKeptUnit = 2;

/// The network of one table row: the role and straight-line fit of every
/// hidden unit u (index u), as BuildNetwork leaves Role and Coef.
struct RowNetwork {
  int32_t role[kMaxHidden + 1];
  float c1[kMaxHidden + 1];
  float c2[kMaxHidden + 1];
};

/// The most rows a kernel measures: the cut rows and the layer-removal
/// rows of the largest network.
inline constexpr int kMaxKernelRows = kMaxHidden + 1 + 2;

/// What a row's measure has come to: the sum of its pattern errors taken
/// so far, or the arithmetic fault that stopped it and the first pattern
/// (1-based) of the block where it arose.
struct RowMeasure {
  float total = 0.0f;
  ArithmeticFault fault = ArithmeticFault::kNone;
  int32_t pattern = 0;
};

class RowKernel {
 public:
  /// For rows[0..count-1] of net (count at most kMaxKernelRows; rows kept
  /// until the kernel goes), their linear units standardized by stats, on
  /// the pass's `threads` threads.
  RowKernel(const Network& net, const UnitStats& stats, const RowNetwork* rows, int count,
            int threads);
  ~RowKernel();
  RowKernel(const RowKernel&) = delete;
  RowKernel& operator=(const RowKernel&) = delete;

  /// On thread `thread` (as ParallelFor numbers them), with the traps
  /// armed: the pattern errors of the rows still measured on block b of
  /// the chunk, up to the first row a fault stops there.
  void Evaluate(PatternBlock& block, int b, int thread);

  /// On the calling thread once the chunk's blocks (blocks of them, the
  /// chunks in store order) are evaluated: each row still measured adds
  /// its errors to its total in store order, up to its first fault (the
  /// sums' own overflows included). Returns the rows still measured: those
  /// before the first row a fault has stopped.
  int Take(int blocks);

  /// Row r's measure.
  const RowMeasure& Measure(int r) const;

 private:
  class State;
  std::unique_ptr<State> state_;
};

}  // namespace vorlix
