// pattern_scan.cc: the pattern store read a chunk at a time, each block's
// records by the thread that evaluates it, the chunk's results taken in
// order.
#include "eval/pattern_scan.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "parallel/pool.h"
#include "textio/channels.h"

namespace vorlix {
namespace {

constexpr int kChunkPatterns = kChunkBlocks * kBlock;

// A block's records of the largest pattern, as read and as framed.
constexpr std::size_t kLaneReals = std::size_t{kBlock} * 2 * kMaxUnits;
const std::size_t kLaneFramed =
    std::size_t{kBlock} * FramedRecordBytes(sizeof(float) * 2 * kMaxUnits);

// Scratch of the passes, made once for the largest chunk and thread count:
// the records of two chunks read in turn (the one evaluated and the one
// read meanwhile), and each thread's block and the records it reads.
struct Scratch {
  std::vector<float> records[2];
  std::unique_ptr<PatternBlock[]> blocks;
  std::vector<float> lanes;
  std::vector<char> framed;
  int threads = 0;
};

Scratch& ScratchFor(int threads) {
  static Scratch scratch;
  for (std::vector<float>& records : scratch.records) {
    if (records.empty()) records.resize(static_cast<std::size_t>(kChunkPatterns) * 2 * kMaxUnits);
  }
  if (scratch.threads < threads) {
    const auto n = static_cast<std::size_t>(threads);
    scratch.blocks = std::make_unique<PatternBlock[]>(n);
    scratch.lanes.assign(n * kLaneReals, 0.0f);
    scratch.framed.assign(n * kLaneFramed, '\0');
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

HiddenValues& ChunkHiddenValues() {
  static HiddenValues values;
  return values;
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
  const std::size_t framedBytes = FramedRecordBytes(bytes);
  const auto chunkPatterns = [](int32_t done) {
    return static_cast<int>(std::min<int32_t>(Nv - done, kChunkPatterns));
  };
  if (Nv <= 0) return;
  // The first chunk is read in turn, which checks the file's header; after
  // it, each job reads its own block's records where they lie in the file,
  // as long as they are there as written.
  const int first = chunkPatterns(0);
  ReadRecords(kStoreChannel, scratch.records[0].data(), bytes, first);
  const int64_t rest = NextRecordOffset(kStoreChannel);
  bool inPlace = rest >= 0;
  for (int32_t done = 0, c = 0; done < Nv; ++c) {
    const int patterns = chunkPatterns(done);
    const int32_t next = done + patterns;
    const int blocks = (patterns + kBlock - 1) / kBlock;
    const float* records = scratch.records[c % 2].data();
    // The chunk's blocks from the records read in turn before; the calling
    // thread reads the next chunk meanwhile unless the jobs read it.
    const auto fromRecords = [&] {
      ParallelFor(
          blocks,
          [&](int b, int thread) {
            PatternBlock& block = scratch.blocks[thread];
            const int firstPattern = b * kBlock;
            FillPatternBlock(block, records + static_cast<std::size_t>(firstPattern) * reals,
                             std::min(kBlock, patterns - firstPattern));
            evaluate(block, b, thread);
          },
          [&] {
            if (!inPlace && next < Nv) {
              ReadRecords(kStoreChannel, scratch.records[(c + 1) % 2].data(), bytes,
                          chunkPatterns(next));
            }
          });
    };
    if (c == 0 || !inPlace) {
      fromRecords();
    } else {
      std::atomic<bool> misread{false};
      ParallelFor(blocks, [&](int b, int thread) {
        PatternBlock& block = scratch.blocks[thread];
        const int count = std::min(kBlock, patterns - b * kBlock);
        const int32_t pattern = done + b * kBlock;
        float* lanes = scratch.lanes.data() + static_cast<std::size_t>(thread) * kLaneReals;
        char* framed = scratch.framed.data() + static_cast<std::size_t>(thread) * kLaneFramed;
        const int64_t offset =
            rest + static_cast<int64_t>(pattern - first) * static_cast<int64_t>(framedBytes);
        if (!ReadFramedRecordsAt(kStoreChannel, offset, lanes, bytes, count, framed)) {
          misread.store(true, std::memory_order_relaxed);
          return;
        }
        FillPatternBlock(block, lanes, count);
        evaluate(block, b, thread);
      });
      if (misread.load(std::memory_order_relaxed)) {
        // From this chunk on the records are read in turn, which ends the
        // run where they are not as written.
        PassFramedRecords(kStoreChannel, done - first, bytes);
        inPlace = false;
        ReadRecords(kStoreChannel, scratch.records[c % 2].data(), bytes, patterns);
        fromRecords();
      }
    }
    take(blocks);
    done = next;
  }
  if (inPlace) PassFramedRecords(kStoreChannel, Nv - first, bytes);
}

}  // namespace vorlix
