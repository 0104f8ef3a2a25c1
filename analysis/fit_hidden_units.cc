// fit_hidden_units.cc: the second pass over the patterns (binary64 power and
// cross sums of every hidden unit, in store order) and the least-squares fits
// of degree 0..Pmax solved from them, with their errors by expansion.
#include "analysis/fit_hidden_units.h"

#include <algorithm>

#include "eval/block_eval.h"
#include "eval/original_performance.h"
#include "eval/pattern_scan.h"
#include "linalg/solver.h"
#include "parallel/pool.h"
#include "textio/channels.h"
#include "textio/runend.h"
#include "textio/text_write.h"

namespace vorlix {
namespace {

// What each block of a chunk leaves for the sums, and the fault that
// stopped its evaluation.
struct BlockResults {
  HiddenValues hidden;
  ArithmeticFault fault[kChunkBlocks];
};

void EvaluateBlock(PatternBlock& block, int b, BlockResults& out) {
  out.fault[b] = CatchArithmeticFaults([&] {
    for (int k = 2; k <= Nl - 1; ++k) {
      BlockNetInputs(k, block);
      for (int i = 1; i <= Nu(k); ++i) BlockSigmoidUnit(k, i, block);
    }
    out.hidden.Keep(block, b);
  });
}

// Adds the chunk's patterns of hidden unit u to its sums, one pattern after
// the other in store order. The sums are added up in the thread's own
// copies: the units of other threads have theirs on the same cache lines.
void AddChunkSums(int u, int blocks, const HiddenValues& in) {
  // The blocks lie far apart: the ones ahead are fetched meanwhile.
  constexpr int kAhead = 8;
  const double mean = NetMean(u);
  const double scale = NetScale(u);
  const int top = 2 * Pmax;
  double pow[25];    // the columns of PowSum
  double cross[12];  // the columns of CrossSum
  std::copy(PowSum.At(u, 0), PowSum.At(u, 0) + top + 1, pow);
  std::copy(CrossSum.At(u, 0), CrossSum.At(u, 0) + Pmax + 1, cross);
  for (int b = 0; b < blocks; ++b) {
    const float* net = in.net[b][u - 1];
    const float* act = in.act[b][u - 1];
    if (b + kAhead < blocks) {
      __builtin_prefetch(in.net[b + kAhead][u - 1]);
      __builtin_prefetch(in.act[b + kAhead][u - 1]);
    }
    for (int p = 0; p < in.count[b]; ++p) {
      const double z = (static_cast<double>(net[p]) - mean) * scale;
      const double a = act[p];
      pow[0] += 1.0;
      cross[0] += a;
      double q = 1.0;
      for (int j = 1; j <= top; ++j) {
        q = q * z;
        pow[j] += q;
        if (j <= Pmax) cross[j] += q * a;
      }
    }
  }
  std::copy(pow, pow + top + 1, PowSum.At(u, 0));
  std::copy(cross, cross + Pmax + 1, CrossSum.At(u, 0));
}

// The chunk's sums, each unit on its own thread, once no block of it has
// been stopped by a fault (the first such block ends the run).
void TakeChunk(int blocks, const BlockResults& in) {
  for (int b = 0; b < blocks; ++b)
    if (in.fault[b] != ArithmeticFault::kNone) EndRunWithFault(in.fault[b]);
  int hidden = 0;
  for (int k = 2; k <= Nl - 1; ++k) hidden += Nu(k);
  ParallelFor(hidden, [&](int index, int) { AddChunkSums(index + 1, blocks, in.hidden); });
}

// The degree-2 model of unit i of layer 3 in its raw net input, from the
// coefficients c of its fit in the standardized net input.
void RecordQuadModel(int i, int u, const float* c) {
  const double mu = NetMean(u);
  const double s = NetScale(u);
  const double n = Nv;
  QuadLin(i) = static_cast<float>((c[1] - ((2.0 * c[2]) * mu) * s) * s);
  QuadSq(i) = static_cast<float>(c[2] * (s * s));
  NetSum(i) = static_cast<float>(PowSum(u, 1) / s + mu * n);
  NetSqSum(i) = static_cast<float>(PowSum(u, 2) / (s * s) + (2.0 * mu) * NetSum(i) - (mu * mu) * n);
  SlopeMean(i) = static_cast<float>(2.0 * (QuadLin(i) + ((2.0 * QuadSq(i)) * NetSum(i)) / n));
}

// Mean squared residual of the degree-d fit c of unit u, expanded in the
// sums: E1 in binary64 rounded once, E2 rounded after every term.
float FitError(int u, int d, const float* c) {
  const double w = RecipNv;
  double e1 = 0.0;
  for (int r = 0; r <= d; ++r) e1 = e1 + ((-2.0 * c[r]) * CrossSum(u, r)) * w;
  float e2 = 0.0f;
  for (int r = 0; r <= d; ++r) {
    for (int s = 0; s <= d; ++s) {
      e2 = static_cast<float>(e2 + ((static_cast<double>(c[s]) * c[r]) * PowSum(u, r + s)) * w);
    }
  }
  return static_cast<float>((static_cast<double>(ActSq(u)) + e2) + static_cast<float>(e1));
}

// Fits of degree 0..Pmax of unit i of layer k (hidden-unit number u).
void FitUnit(int k, int i, int u) {
  for (int d = 0; d <= Pmax; ++d) {
    const int n = d + 1;
    for (int r = 1; r <= n; ++r) {
      for (int s = 1; s <= n; ++s) SysMatrix(r, s) = static_cast<float>(PowSum(u, r + s - 2));
      SysRhs(r) = static_cast<float>(CrossSum(u, r - 1));
    }
    SolveSystem(n);
    float c[10];
    for (int r = 1; r <= n; ++r) c[r - 1] = SysRhs(r);
    if (d == 2 && k == 3) RecordQuadModel(i, u, c);
    FitErr(u, d) = FitError(u, d, c);
  }
}

}  // namespace

void FitHiddenUnits() {
  for (int u = 1; u <= kMaxHidden; ++u) {
    for (int j = 0; j <= 2 * Pmax + 1; ++j) PowSum(u, j) = 0.0;
    for (int j = 0; j <= Pmax; ++j) CrossSum(u, j) = 0.0;
  }

  RewindFile(kStoreChannel);
  static BlockResults results;
  ScanPatternStore([](PatternBlock& block, int b, int) { EvaluateBlock(block, b, results); },
                   [](int blocks) { TakeChunk(blocks, results); });
  RewindFile(kStoreChannel);

  ForEachHiddenUnit(FitUnit);
  WriteFreeForm(kConsole, {" "});
}

}  // namespace vorlix
