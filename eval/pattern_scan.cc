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

// Scratch of the passes, made once for the largest chunk and thread count:
// the records of two chunks, the one evaluated and the one read meanwhile.
struct Scratch {
  std::vector<float> records[2];
  std::unique_ptr<PatternBlock[]> blocks;
  int threads = 0;
};

Scratch& ScratchFor(int threads) {
  static Scratch scratch;
  for (std::vector<float>& records : scratch.records) {
    if (records.empty()) records.resize(static_cast<std::size_t>(kChunkPatterns) * 2 * kMaxUnits);
  }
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
  const auto chunkPatterns = [](int32_t done) {
    return static_cast<int>(std::min<int32_t>(Nv - done, kChunkPatterns));
  };
  if (Nv > 0) ReadRecords(kStoreChannel, scratch.records[0].data(), bytes, chunkPatterns(0));
  // While a chunk is evaluated, the calling thread reads the next one.
  for (int32_t done = 0, c = 0; done < Nv; ++c) {
    const int patterns = chunkPatterns(done);
    const float* records = scratch.records[c % 2].data();
    const int32_t next = done + patterns;
    const int blocks = (patterns + kBlock - 1) / kBlock;
    ParallelFor(
        blocks,
        [&](int b, int thread) {
          PatternBlock& block = scratch.blocks[thread];
          const int first = b * kBlock;
          FillPatternBlock(block, records + static_cast<std::size_t>(first) * reals,
                           std::min(kBlock, patterns - first));
          evaluate(block, b, thread);
        },
        [&] {
          if (next < Nv) {
            ReadRecords(kStoreChannel, scratch.records[(c + 1) % 2].data(), bytes,
                        chunkPatterns(next));
          }
        });
    take(blocks);
    done = next;
  }
}

}  // namespace vorlix
