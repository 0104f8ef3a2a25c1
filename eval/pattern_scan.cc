// pattern_scan.cc: the pattern store read a chunk ahead, in parts side by
// side, each block's records unframed by the thread that evaluates it, the
// chunk's results taken in order and their sums added up while the next
// chunk is evaluated; rows in memory copied into each block by the thread
// that evaluates it. The pipeline's buffers are made once and serve every
// scan.
#include "eval/pattern_scan.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "parallel/pool.h"
#include "textio/channels.h"

namespace vorlix {
namespace {

constexpr int kChunkPatterns = kChunkBlocks * kBlock;

// A chunk's records are read from the file in this many parts side by side.
constexpr int kReadParts = 4;

}  // namespace

// What the scans read with, made for the source, net's pattern size and
// the thread count: each thread's block and, for the store, the framed
// records of two chunks (the one evaluated and the one read meanwhile), the
// first pattern, the records each thread unframes, a chunk's records for
// reading in turn, and which chunk slot's read-ahead came up short. The
// framed records and the records read in turn are not filled when made, so
// that their pages are first touched by the reads (side by side), the
// latter only by a scan that reads in turn.
struct PatternPipeline::Scratch {
  Scratch(const PatternSource& source, const Network& net, int threadCount)
      : source(source),
        threads(std::max(1, threadCount)),
        nin(net.Nin()),
        nout(net.Nout()),
        reals(nin + nout),
        bytes(sizeof(float) * static_cast<std::size_t>(reals)),
        framedBytes(FramedRecordBytes(bytes)) {
    threadBlocks.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) threadBlocks.emplace_back(net);
    if (source.InMemory()) return;
    for (std::unique_ptr<char[]>& chunk : framedChunks)
      chunk = std::make_unique_for_overwrite<char[]>(std::size_t{kChunkPatterns} * framedBytes);
    firstRecord.resize(static_cast<std::size_t>(reals));
    laneReals = std::size_t{kBlock} * static_cast<std::size_t>(reals);
    laneRecords.assign(static_cast<std::size_t>(threads) * laneReals, 0.0f);
    inTurnRecords = std::make_unique_for_overwrite<float[]>(std::size_t{kChunkPatterns} *
                                                            static_cast<std::size_t>(reals));
  }

  PatternSource source;
  int threads;
  int nin;
  int nout;
  int reals;                // a pattern's inputs and desired outputs
  std::size_t bytes;        // a pattern's record
  std::size_t framedBytes;  // and framed
  std::vector<PatternBlock> threadBlocks;
  std::unique_ptr<char[]> framedChunks[2];
  std::vector<float> firstRecord;
  std::size_t laneReals = 0;  // a block's records
  std::vector<float> laneRecords;
  std::unique_ptr<float[]> inTurnRecords;
  std::atomic<bool> cutShort[2] = {false, false};

  using Evaluate = std::function<void(PatternBlock& block, int b, int slot, int thread)>;
  using Take = std::function<bool(int blocks, int slot)>;
  StoreReadError ScanRows(const Evaluate& evaluate, const Take& take, const ChunkSums& sums);
  StoreReadError ScanStore(const Evaluate& evaluate, const Take& take, const ChunkSums& sums);
};

void FillPatternBlock(PatternBlock& block, int count, const float* x, int xStride, int nin,
                      const float* dout, int doutStride, int nout) {
  block.count = count;
  // Padding lanes repeat the last pattern: they compute nothing that it
  // does not, so they can raise no fault of their own.
  const float* lane[kBlock];
  for (int p = 0; p < kBlock; ++p) lane[p] = x + std::min(p, count - 1) * xStride;
  for (int l = 1; l <= nin; ++l)
    for (int p = 0; p < kBlock; ++p) block.x[l][p] = lane[p][l - 1];
  for (int p = 0; p < kBlock; ++p) lane[p] = dout + std::min(p, count - 1) * doutStride;
  for (int m = 1; m <= nout; ++m)
    for (int p = 0; p < kBlock; ++p) block.dout[m][p] = lane[p][m - 1];
}

namespace {

// The store's read error number at the record (1-based).
StoreReadError StoreError(int number, int32_t record) {
  return {number, ChannelName(kStoreChannel), record};
}

// Fills the block with count records of nin + nout reals each, the inputs first.
void FillFromRecords(PatternBlock& block, const float* records, int count, int nin, int nout) {
  FillPatternBlock(block, count, records, nin + nout, nin, records + nin, nin + nout, nout);
}

}  // namespace

// A scan of rows in memory: the chunks' blocks filled from the rows by the
// threads that evaluate them.
StoreReadError PatternPipeline::Scratch::ScanRows(const Evaluate& evaluate, const Take& take,
                                                  const ChunkSums& sums) {
  const PatternSource& rows = source;
  // The chunk taken last, whose sums are still to be added (adds jobs).
  int addBlocks = 0;
  int addSlot = 0;
  int adds = 0;
  const auto add = [&](int job) { sums.add(job, addBlocks, addSlot); };
  for (int32_t done = 0, c = 0; done < rows.Count(); ++c) {
    const int patterns = static_cast<int>(std::min<int32_t>(rows.Count() - done, kChunkPatterns));
    const int chunkBlocks = (patterns + kBlock - 1) / kBlock;
    const int slot = c % 2;
    const int sumJobs = adds;
    ParallelFor(sumJobs + chunkBlocks, [&](int job, int thread) {
      if (job < sumJobs) {
        add(job);
        return;
      }
      const int b = job - sumJobs;
      const int32_t first = done + b * kBlock;
      PatternBlock& block = threadBlocks[static_cast<std::size_t>(thread)];
      FillPatternBlock(block, std::min(kBlock, patterns - b * kBlock), rows.Inputs(first), nin, nin,
                       rows.Targets(first), nout, nout);
      evaluate(block, b, slot, thread);
    });
    if (!take(chunkBlocks, slot)) return {};
    addBlocks = chunkBlocks;
    addSlot = slot;
    adds = sums.jobs;
    done += patterns;
  }
  ParallelFor(adds, [&](int job, int) { add(job); });
  return {};
}

void HiddenValues::Keep(const Network& network, const PatternBlock& block, int b) {
  count[b] = block.count;
  ForEachHiddenUnit(network, [&](int k, int i, int u) {
    std::copy(block.net[k][i], block.net[k][i] + kBlock, net_.get() + Row(b, u - 1));
    std::copy(block.act[k][i], block.act[k][i] + kBlock, act_.get() + Row(b, u - 1));
  });
}

// A scan of the store from its first record.
StoreReadError PatternPipeline::Scratch::ScanStore(const Evaluate& evaluate, const Take& take,
                                                   const ChunkSums& sums) {
  const int32_t nv = source.Count();
  if (nv <= 0) return {};
  const auto chunkPatterns = [nv](int32_t done) {
    return static_cast<int>(std::min<int32_t>(nv - done, kChunkPatterns));
  };
  // The first pattern is read in turn, which checks the file's header; the
  // others are read where they lie in the file, a chunk ahead of the one
  // evaluated, as long as they are there as written. A chunk's framed
  // records start at its first pattern after the first one.
  int read = 0;  // the records that a read in turn read before its error
  if (const int error = TryReadRecords(kStoreChannel, firstRecord.data(), bytes, 1, read);
      error != 0)
    return StoreError(error, 1);
  const int64_t second = NextRecordOffset(kStoreChannel);
  bool inPlace = second >= 0;
  const auto framedFrom = [](int32_t done) { return std::max<int32_t>(done, 1); };
  for (std::atomic<bool>& shortRead : cutShort) shortRead.store(false, std::memory_order_relaxed);
  // Reads part `part` of the framed records of the chunk at `done`.
  const auto readPart = [&](int32_t done, int part, int parts) {
    const int32_t from = framedFrom(done);
    const std::size_t total =
        framedBytes * static_cast<std::size_t>(done + chunkPatterns(done) - from);
    const std::size_t begin = total * static_cast<std::size_t>(part) / parts;
    const std::size_t end = total * static_cast<std::size_t>(part + 1) / parts;
    const int64_t offset = second +
                           static_cast<int64_t>(from - 1) * static_cast<int64_t>(framedBytes) +
                           static_cast<int64_t>(begin);
    const int c = done / kChunkPatterns;
    if (!ReadBytesAt(kStoreChannel, offset, framedChunks[c % 2].get() + begin, end - begin))
      cutShort[c % 2].store(true, std::memory_order_relaxed);
  };
  if (inPlace && nv > 1) {
    ParallelFor(kReadParts, [&](int part, int) { readPart(0, part, kReadParts); });
  }
  // The chunk taken last, whose sums are still to be added (adds jobs).
  int addBlocks = 0;
  int addSlot = 0;
  int adds = 0;
  const auto add = [&](int job) { sums.add(job, addBlocks, addSlot); };
  for (int32_t done = 0, c = 0; done < nv; ++c) {
    const int patterns = chunkPatterns(done);
    const int32_t next = done + patterns;
    const int blocks = (patterns + kBlock - 1) / kBlock;
    const int slot = c % 2;
    if (inPlace) {
      const int parts = next < nv ? kReadParts : 0;
      if (parts > 0) cutShort[(c + 1) % 2].store(false, std::memory_order_relaxed);
      std::atomic<bool> misread{cutShort[c % 2].load(std::memory_order_relaxed)};
      const char* framed = framedChunks[c % 2].get();
      const int32_t from = framedFrom(done);
      if (!misread.load(std::memory_order_relaxed)) {
        // The jobs add up the sums of the chunk before first (long chains
        // of additions, over values still in the cache), then read the next
        // chunk's parts, then evaluate this chunk's blocks, each unframing
        // its own records.
        const int sumJobs = adds;
        adds = 0;
        ParallelFor(sumJobs + parts + blocks, [&](int job, int thread) {
          if (job < sumJobs) {
            add(job);
            return;
          }
          if (job < sumJobs + parts) {
            readPart(next, job - sumJobs, parts);
            return;
          }
          const int b = job - sumJobs - parts;
          const int count = std::min(kBlock, patterns - b * kBlock);
          float* lanes = laneRecords.data() + static_cast<std::size_t>(thread) * laneReals;
          for (int i = 0; i < count; ++i) {
            const int32_t pattern = done + b * kBlock + i;
            float* out = lanes + static_cast<std::size_t>(i) * reals;
            if (pattern == 0) {
              std::copy(firstRecord.begin(), firstRecord.end(), out);
            } else if (!UnframeRecord(
                           framed + static_cast<std::size_t>(pattern - from) * framedBytes, out,
                           bytes)) {
              misread.store(true, std::memory_order_relaxed);
              return;
            }
          }
          PatternBlock& block = threadBlocks[static_cast<std::size_t>(thread)];
          FillFromRecords(block, lanes, count, nin, nout);
          evaluate(block, b, slot, thread);
        });
      }
      if (misread.load(std::memory_order_relaxed)) {
        // From this chunk on the records are read in turn, which gives the
        // error where they are not as written.
        PassFramedRecords(kStoreChannel, from - 1, bytes);
        inPlace = false;
      }
    }
    if (!inPlace) {
      const int32_t from = framedFrom(done);
      float* records = inTurnRecords.get();
      if (done == 0) std::copy(firstRecord.begin(), firstRecord.end(), records);
      if (const int error =
              TryReadRecords(kStoreChannel, records + static_cast<std::size_t>(from - done) * reals,
                             bytes, next - from, read);
          error != 0)
        return StoreError(error, from + read + 1);
      const int sumJobs = adds;
      adds = 0;
      ParallelFor(sumJobs + blocks, [&](int job, int thread) {
        if (job < sumJobs) {
          add(job);
          return;
        }
        const int b = job - sumJobs;
        PatternBlock& block = threadBlocks[static_cast<std::size_t>(thread)];
        const int firstPattern = b * kBlock;
        FillFromRecords(block, records + static_cast<std::size_t>(firstPattern) * reals,
                        std::min(kBlock, patterns - firstPattern), nin, nout);
        evaluate(block, b, slot, thread);
      });
    }
    if (!take(blocks, slot)) return {};
    addBlocks = blocks;
    addSlot = slot;
    adds = sums.jobs;
    done = next;
  }
  ParallelFor(adds, [&](int job, int) { add(job); });
  if (inPlace) PassFramedRecords(kStoreChannel, nv - 1, bytes);
  return {};
}

PatternPipeline::PatternPipeline(const PatternSource& patterns, const Network& net, int threads)
    : scratch_(std::make_unique<Scratch>(patterns, net, threads)) {
  assert(!patterns.InMemory() ||
         (patterns.InputCount() == net.Nin() && patterns.TargetCount() == net.Nout()));
}

PatternPipeline::~PatternPipeline() = default;

StoreReadError PatternPipeline::Scan(
    const std::function<void(PatternBlock& block, int b, int thread)>& evaluate,
    const std::function<bool(int blocks)>& take) {
  return Scan([&](PatternBlock& block, int b, int, int thread) { evaluate(block, b, thread); },
              [&](int blocks, int) { return take(blocks); }, ChunkSums{});
}

StoreReadError PatternPipeline::Scan(
    const std::function<void(PatternBlock& block, int b, int slot, int thread)>& evaluate,
    const std::function<bool(int blocks, int slot)>& take, const ChunkSums& sums) {
  // The scan's tasks use no more threads than the scratch was made for.
  const ThreadCap threads(std::min(scratch_->threads, ThreadCount()));
  if (scratch_->source.InMemory()) return scratch_->ScanRows(evaluate, take, sums);
  RewindFile(kStoreChannel);
  return scratch_->ScanStore(evaluate, take, sums);
}

}  // namespace vorlix
