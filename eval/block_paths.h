// block_paths.h: the instruction-set paths behind the block evaluation and
// the choice between them. Every path gives the same bits; the best one the
// processor supports is chosen at start, and tests and benchmarks may
// force another between analyses.
#pragma once

#include <atomic>

#include "eval/block_eval.h"

namespace vorlix {

enum class BlockPath { kScalar, kAvx2, kAvx512 };

/// True when the processor can run the path.
bool BlockPathAvailable(BlockPath path);

/// The fastest available path, the one in use unless a test selects another.
BlockPath BestBlockPath();

/// For tests and benchmarks that compare the paths: makes the block
/// functions and the lane loops (lane_loop.h) of the whole process use the
/// path (which must be available). Only while no analysis runs on any
/// thread: the choice is the process's, made once at start for every
/// other caller, and a pass under way would go on with a mix of paths.
void SelectBlockPath(BlockPath path);

namespace block_path_detail {
// The path in use: the best one at start, another only where a test or
// benchmark selects it. Read with a relaxed load (a plain load), so that
// a selection is no data race, only a change between passes.
extern std::atomic<BlockPath> active;
}  // namespace block_path_detail

/// The path in use.
inline BlockPath ActiveBlockPath() {
  return block_path_detail::active.load(std::memory_order_relaxed);
}

/// Net-input chains of units 1..Nu(k) of layer k over the source layers
/// from..to (layer 1 is block.x, the others block.act), one fused
/// multiply-add a term, each unit's chain starting from start[i] (from zero
/// when start is null); out[i] receives the chain, with the threshold added
/// last when threshold is set. Chains of adjacent source ranges joined this
/// way give the bits of one chain over both.
struct NetChain {
  const Network& net;
  int k;
  int from;
  int to;
  const float (*start)[kBlock];
  float (*out)[kBlock];
  bool threshold;
};

/// The kernels of each path. A sigmoid row limits net[0..kBlock-1] to
/// [-35, 35] in place and sets act to the sigmoids.
void NetChainScalar(const NetChain& chain, const PatternBlock& block);
void SigmoidRowScalar(float* net, float* act);
void NetChainAvx2(const NetChain& chain, const PatternBlock& block);
void SigmoidRowAvx2(float* net, float* act);
void NetChainAvx512(const NetChain& chain, const PatternBlock& block);
/// Two rows side by side: the chain over the hidden layers (from >= 2) of
/// block a into chain.out, and over those of block b into outB, each with
/// the bits of its chain alone.
void NetChainPairAvx512(const NetChain& chain, const PatternBlock& a, const PatternBlock& b,
                        LaneRows outB);
void SigmoidRowAvx512(float* net, float* act);

}  // namespace vorlix
