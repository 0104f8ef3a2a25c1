// pattern_scan.cc: the pattern store read a chunk at a time by the calling
// thread, its blocks evaluated on every thread, its results taken in order.
#include "eval/pattern_scan.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "parallel/pool.h"
#include "textio/channels.h"

namespace vorlix {
namespace {

constexpr int kChunkPatterns = kChunkBlocks * kBlock;

// Scratch of the passes, made once for the largest chunk and thread count.
struct Scratch {
  std::vector<float> records;
  std::unique_ptr<PatternBlock[]> blocks;
  int threads = 0;
};

Scratch& ScratchFor(int threads) {
  static Scratch scratch;
  if (scratch.records.empty())
    scratch.records.resize(static_cast<std::size_t>(kChunkPatterns) * 2 * kMaxUnits);
  if (scratch.threads < threads) {
    scratch.blocks = std::make_unique<PatternBlock[]>(static_cast<std::size_t>(threads));
    scratch.threads = threads;
  }
  return scratch;
}

}  // namespace

void FillPatternBlock(PatternBlock& block, const float* records, int count) {
  block.count = count;
  const int reals = Nin + Nout;
  // Padding lanes repeat the last pattern: they compute nothing that it
  // does not, so they can raise no fault of their own.
  const float* lane[kBlock];
  for (int p = 0; p < kBlock; ++p) lane[p] = records + std::min(p, count - 1) * reals;
  for (int l = 1; l <= Nin; ++l)
    for (int p = 0; p < kBlock; ++p) block.x[l][p] = lane[p][l - 1];
  for (int m = 1; m <= Nout; ++m)
    for (int p = 0; p < kBlock; ++p) block.dout[m][p] = lane[p][Nin + m - 1];
}

void HiddenValues::Keep(const PatternBlock& block, int b) {
  count[b] = block.count;
  ForEachHiddenUnit([&](int k, int i, int u) {
    std::copy(block.net[k][i], block.net[k][i] + kBlock, net[b][u - 1]);
    std::copy(block.act[k][i], block.act[k][i] + kBlock, act[b][u - 1]);
  });
}

void ScanPatternStore(const std::function<void(PatternBlock& block, int b, int thread)>& evaluate,
                      const std::function<void(int blocks)>& take) {
  Scratch& scratch = ScratchFor(ThreadCount());
  const int reals = Nin + Nout;
  const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(reals);
  for (int32_t done = 0; done < Nv;) {
    const int patterns = static_cast<int>(std::min<int32_t>(Nv - done, kChunkPatterns));
    ReadRecords(kStoreChannel, scratch.records.data(), bytes, patterns);
    const int blocks = (patterns + kBlock - 1) / kBlock;
    ParallelFor(blocks, [&](int b, int thread) {
      PatternBlock& block = scratch.blocks[thread];
      const int first = b * kBlock;
      FillPatternBlock(block, scratch.records.data() + static_cast<std::size_t>(first) * reals,
                       std::min(kBlock, patterns - first));
      evaluate(block, b, thread);
    });
    take(blocks);
    done += patterns;
  }
}

}  // namespace vorlix
