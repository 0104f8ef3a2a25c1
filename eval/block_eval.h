// block_eval.h: evaluation of a block of patterns at once. Every pattern
// runs exactly the sequence of fused multiply-adds of EvaluateUnit; the
// block only batches independent sequences so the innermost loop runs
// across patterns. Vector code is chosen at run time; all paths give the
// same bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/network.h"

namespace vorlix {

/// Patterns per block.
inline constexpr int kBlock = 16;

/// One row of kBlock lanes for each unit of a layer, 64-byte aligned.
using LaneRows = float (*)[kBlock];
using ConstLaneRows = const float (*)[kBlock];

/// Rows of kBlock lanes, 64-byte aligned and zero when made.
class LaneBuffer {
 public:
  explicit LaneBuffer(std::size_t rows)
      : rows_(new (std::align_val_t{64}) float[rows * kBlock]()) {}
  /// The rows from row `first` on.
  LaneRows From(std::size_t first) const {
    return reinterpret_cast<LaneRows>(rows_.get() + first * kBlock);
  }

 private:
  struct Free {
    void operator()(float* rows) const { ::operator delete[](rows, std::align_val_t{64}); }
  };
  std::unique_ptr<float[], Free> rows_;
};

/// One block of patterns and their unit values, pattern index last:
/// x[l][p] is X(l) of pattern p of the block; net[k][i][p], act[k][i][p].
/// Lanes p >= count repeat the last pattern of the block, so they raise no
/// fault that it does not; they are never reported. A caller's own
/// activation rules keep that so by running over all kBlock lanes. The rows
/// are made for one network's layers (row 0 of each unused).
class PatternBlock {
 public:
  /// A block for net's layers.
  explicit PatternBlock(const Network& net);
  /// A block for any network the tables hold (kMaxUnits units a layer).
  PatternBlock();

  int count = 0;
  LaneRows x = nullptr;
  LaneRows dout = nullptr;
  /// net[k] and act[k] for k = 2..Nl.
  LaneRows net[kMaxLayers + 1] = {};
  LaneRows act[kMaxLayers + 1] = {};

 private:
  PatternBlock(int nl, const int* units);
  LaneBuffer rows_;
};

/// Net inputs of units 1..Nu(k) of layer k of net for every lane of the block,
/// from the layers below (x for layer 1, act for the hidden layers), as
/// EvaluateUnit computes Net before any limit.
void BlockNetInputs(const Network& net, int k, PatternBlock& block);

/// The same in two steps, for evaluations that share the first: the terms
/// of the inputs alone (zeros when Ls(k) > 1), no threshold, into
/// terms[1..Nu(k)]; then the net inputs continued from them over the hidden
/// layers below k, with the threshold, into out[1..Nu(k)]. The bits are
/// those of BlockNetInputs.
void BlockInputTerms(const Network& net, int k, const PatternBlock& block, LaneRows terms);
void BlockNetInputsFrom(const Network& net, int k, ConstLaneRows terms, const PatternBlock& block,
                        LaneRows out);

/// BlockNetInputsFrom for two evaluations side by side from the same terms:
/// over the hidden layers of a into outA and of b into outB, each with the
/// bits it has alone (on the AVX-512 path faster than the two in turn).
void BlockNetInputsFromPair(const Network& net, int k, ConstLaneRows terms, const PatternBlock& a,
                            LaneRows outA, const PatternBlock& b, LaneRows outB);

/// act = Sigmoid(limited net) in every lane, the limit to [-35, 35] stored
/// back into net; rows of kBlock lanes.
void BlockSigmoid(float* net, float* act);

/// act = Sigmoid(limited net) for unit i of layer k in every lane, with the
/// limit to [-35, 35] stored back into net, as EvaluateUnit with flag 1.
void BlockSigmoidUnit(int k, int i, PatternBlock& block);

}  // namespace vorlix
