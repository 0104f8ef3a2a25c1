// pattern_scan.h: the passes over a pattern source, shared among the
// threads, through one PatternPipeline that an analysis step makes once and
// scans as often as it needs (the table's row passes all scan one).
// The patterns are taken a chunk at a time (from the store, the next
// chunk's read while the blocks of a chunk are evaluated) and the blocks of
// a chunk evaluated side by side, each on one thread in that thread's own
// PatternBlock; then the calling thread takes the chunk's results in
// pattern order. Blocks always start at patterns 1, 1 + kBlock,
// 1 + 2 kBlock, ..., whatever the thread count, so every block computes the
// same bits.
//
// Who owns what: the pipeline owns the reading (each thread's PatternBlock
// and, for the store, the framed records of two chunks, the first record,
// the records each thread unframes, a chunk of records for reading in turn,
// and the read-ahead's state), all made with the pipeline and reused by
// every scan; the pass that calls Scan owns its chunk results, indexed by
// block b and chunk slot, and its own per-thread scratch, indexed by thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "eval/block_eval.h"
#include "eval/pattern_source.h"

namespace vorlix {

/// Blocks in a chunk: the bound of every per-block buffer of a pass.
inline constexpr int kChunkBlocks = 256;

/// Sums over a chunk's results that are added up while the next chunk is
/// evaluated: once a chunk is taken, add(job, blocks, slot) runs for every
/// job = 0..jobs-1, as jobs of the next chunk's task (the last chunk's in a
/// task of their own, before the scan returns). The jobs must not end the
/// run.
struct ChunkSums {
  int jobs = 0;
  std::function<void(int job, int blocks, int slot)> add;
};

/// The passes of net over a pattern source (its inputs and desired
/// outputs). Everything a scan reads with is made once, here, for at most
/// `threads` threads (pass ThreadCount()), and reused by every scan (the
/// scans make no buffers of their own); every scan runs its tasks on at
/// most those threads (and at most the calling thread's ThreadCount()
/// then), so a pool made larger meanwhile by another caller gives it no
/// more. The rows of a source in memory must outlive
/// the pipeline. One scan at a time.
class PatternPipeline {
 public:
  PatternPipeline(const PatternSource& patterns, const Network& net, int threads);
  ~PatternPipeline();
  PatternPipeline(const PatternPipeline&) = delete;
  PatternPipeline& operator=(const PatternPipeline&) = delete;

  /// One pass over the patterns from the first (a store is rewound first),
  /// a chunk at a time. For each chunk: evaluate(block, b, thread) for
  /// b = 0..blocks-1 on the threads (thread as ParallelFor numbers them),
  /// with the block holding the chunk's patterns of block b (padding lanes
  /// repeat its last pattern); then take(blocks) on the calling thread,
  /// which may itself share work out with ParallelFor, and returns false to
  /// end the scan there (a fault, a stop: the store is then left where it
  /// is, and the next scan starts from the first pattern all the same). A
  /// store that cannot be read comes back as the error that reading it in
  /// turn with ReadRecords would end the run with, and the record it met,
  /// before the chunk holding that record is taken (and maybe before the
  /// chunk before it is); no read acts on a stop signal (take checks for
  /// one). Returns no error otherwise.
  StoreReadError Scan(const std::function<void(PatternBlock& block, int b, int thread)>& evaluate,
                      const std::function<bool(int blocks)>& take);

  /// Scan, with the chunks in slots 0 and 1 by turns (the first chunk of
  /// every scan in slot 0), so that a chunk's results, kept in its slot,
  /// stay until its sums are added: evaluate(block, b, slot, thread),
  /// take(blocks, slot), then the sums (none for a chunk whose take ended
  /// the scan, or after which a read failed).
  StoreReadError Scan(
      const std::function<void(PatternBlock& block, int b, int slot, int thread)>& evaluate,
      const std::function<bool(int blocks, int slot)>& take, const ChunkSums& sums);

 private:
  struct Scratch;
  std::unique_ptr<Scratch> scratch_;
};

/// The hidden units' (limited) net inputs and activations of every block
/// of a chunk, by hidden-unit number u at index u - 1, for the passes that
/// sum them unit by unit: a block's units one after the other. A pass owns
/// one for each chunk slot, made for its network's hidden units and not
/// filled, so that its pages are first touched by the threads that keep
/// the blocks' values.
class HiddenValues {
 public:
  explicit HiddenValues(int units)
      : units_(units),
        net_(std::make_unique_for_overwrite<float[]>(Rows(units))),
        act_(std::make_unique_for_overwrite<float[]>(Rows(units))) {}

  int count[kChunkBlocks];
  /// The lanes of the unit at index in block b.
  const float* Net(int b, int index) const { return net_.get() + Row(b, index); }
  const float* Act(int b, int index) const { return act_.get() + Row(b, index); }
  /// Copies the hidden layers of net of the evaluated block b.
  void Keep(const Network& net, const PatternBlock& block, int b);
  /// Fetches the values of the units at index[0..n-1] in a block a few
  /// ahead of b (of the chunk's blocks), for sums over a unit's blocks,
  /// which lie far apart.
  void FetchAhead(int b, int blocks, const int* index, int n) const {
    constexpr int kAhead = 8;
    if (b + kAhead >= blocks) return;
    for (int i = 0; i < n; ++i) {
      __builtin_prefetch(Net(b + kAhead, index[i]));
      __builtin_prefetch(Act(b + kAhead, index[i]));
    }
  }

 private:
  // The reals of a chunk's rows of units hidden units.
  static std::size_t Rows(int units) {
    return std::size_t{kChunkBlocks} * static_cast<std::size_t>(units) * kBlock;
  }
  // Where the lanes of the unit at index in block b start.
  std::size_t Row(int b, int index) const {
    return (static_cast<std::size_t>(b) * static_cast<std::size_t>(units_) +
            static_cast<std::size_t>(index)) *
           kBlock;
  }

  int units_;
  std::unique_ptr<float[]> net_;
  std::unique_ptr<float[]> act_;
};

/// Fills the block with count (1..kBlock) patterns: the nin inputs of
/// pattern p at x + p * xStride, its nout desired outputs at dout + p *
/// doutStride; the lanes from count on repeat the last pattern.
void FillPatternBlock(PatternBlock& block, int count, const float* x, int xStride, int nin,
                      const float* dout, int doutStride, int nout);

}  // namespace vorlix
