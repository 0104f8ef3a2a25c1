// block_eval.cc: reading a block of patterns from the store, and the
// run-time choice of the instruction-set path behind the block kernels.
#include "eval/block_eval.h"

#include <algorithm>
#include <cstddef>

#include "eval/block_paths.h"
#include "textio/channels.h"

namespace vorlix {
namespace {

struct Kernels {
  void (*net_inputs)(int k, PatternBlock& block);
  void (*sigmoid_row)(float* net, float* act);
};

Kernels KernelsOf(BlockPath path) {
  switch (path) {
    case BlockPath::kAvx512:
      return {NetInputsAvx512, SigmoidRowAvx512};
    case BlockPath::kAvx2:
      return {NetInputsAvx2, SigmoidRowAvx2};
    case BlockPath::kScalar:
      break;
  }
  return {NetInputsScalar, SigmoidRowScalar};
}

Kernels active = KernelsOf(BestBlockPath());

}  // namespace

bool BlockPathAvailable(BlockPath path) {
  switch (path) {
    case BlockPath::kAvx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
             BlockPathAvailable(BlockPath::kAvx2);
    case BlockPath::kAvx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case BlockPath::kScalar:
      break;
  }
  return true;
}

BlockPath BestBlockPath() {
  __builtin_cpu_init();
  for (BlockPath path : {BlockPath::kAvx512, BlockPath::kAvx2})
    if (BlockPathAvailable(path)) return path;
  return BlockPath::kScalar;
}

void SelectBlockPath(BlockPath path) { active = KernelsOf(path); }

int ReadPatternBlock(PatternBlock& block, int32_t remaining) {
  const int count = remaining <= 0 ? 0 : remaining < kBlock ? static_cast<int>(remaining) : kBlock;
  block.count = count;
  if (count == 0) return 0;
  float records[kBlock * 2 * kMaxUnits];
  const int reals = Nin + Nout;
  ReadRecords(kStoreChannel, records, sizeof(float) * static_cast<std::size_t>(reals), count);
  // Padding lanes repeat the last pattern: they compute nothing that it
  // does not, so they can raise no fault of their own.
  const float* lane[kBlock];
  for (int p = 0; p < kBlock; ++p) lane[p] = records + std::min(p, count - 1) * reals;
  for (int l = 1; l <= Nin; ++l)
    for (int p = 0; p < kBlock; ++p) block.x[l][p] = lane[p][l - 1];
  for (int m = 1; m <= Nout; ++m)
    for (int p = 0; p < kBlock; ++p) block.dout[m][p] = lane[p][Nin + m - 1];
  return count;
}

void BlockNetInputs(int k, PatternBlock& block) { active.net_inputs(k, block); }

void BlockSigmoidUnit(int k, int i, PatternBlock& block) {
  active.sigmoid_row(block.net[k][i], block.act[k][i]);
}

}  // namespace vorlix
