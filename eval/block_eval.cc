// block_eval.cc: the block evaluation through the instruction-set path
// chosen at run time.
#include "eval/block_eval.h"

#include <algorithm>
#include <atomic>

#include "eval/block_paths.h"

namespace vorlix {

// Turns requests for a layer's net inputs and sigmoids into calls through function pointers that
// follow the chosen instruction-set path. That path is picked at start-up from what the processor
// reports, and SelectBlockPath can replace it later. A layer's net inputs come either in one go
// from BlockNetInputs, or in two steps: BlockInputTerms leaves the part due to the inputs, and
// BlockNetInputsFrom adds the hidden layers' terms and the threshold. Layers go in ascending
// order, since each chain reads the activations of those below.
std::atomic<BlockPath> block_path_detail::active{BestBlockPath()};

namespace {

using NetChainKernel = void (*)(const NetChain& chain, const PatternBlock& block);
using NetChainPairKernel = void (*)(const NetChain& chain, const PatternBlock& a,
                                    const PatternBlock& b, LaneRows outB);
using SigmoidRowKernel = void (*)(float* net, float* act);

struct Kernels {
  NetChainKernel net_chain;
  NetChainPairKernel net_chain_pair;
  SigmoidRowKernel sigmoid_row;
};

// Two rows' chains one after the other, for the paths without a fused pair.
template <void (*chain)(const NetChain&, const PatternBlock&)>
void ChainTwice(const NetChain& c, const PatternBlock& a, const PatternBlock& b, LaneRows outB) {
  chain(c, a);
  // The copy keeps the same start rows, so both chains begin from the same terms and differ only
  // in source block and output.
  NetChain second = c;
  second.out = outB;
  chain(second, b);
}

Kernels KernelsOf(BlockPath path) {
  switch (path) {
    case BlockPath::kAvx512:
      return {NetChainAvx512, NetChainPairAvx512, SigmoidRowAvx512};
    case BlockPath::kAvx2:
      return {NetChainAvx2, ChainTwice<NetChainAvx2>, SigmoidRowAvx2};
    case BlockPath::kScalar:
      break;
  }
  return {NetChainScalar, ChainTwice<NetChainScalar>, SigmoidRowScalar};
}

// The kernels of the path in use, each read at a call with one relaxed
// load (a plain load), as block_path_detail::active is.
struct ActiveKernels {
  explicit ActiveKernels(const Kernels& kernels) { Set(kernels); }
  void Set(const Kernels& kernels) {
    net_chain.store(kernels.net_chain, std::memory_order_relaxed);
    net_chain_pair.store(kernels.net_chain_pair, std::memory_order_relaxed);
    sigmoid_row.store(kernels.sigmoid_row, std::memory_order_relaxed);
  }
  std::atomic<NetChainKernel> net_chain;
  std::atomic<NetChainPairKernel> net_chain_pair;
  std::atomic<SigmoidRowKernel> sigmoid_row;
};

// Must stay below block_path_detail::active: globals of one file are initialised in order of
// definition, and this one depends on the path.
ActiveKernels active{KernelsOf(ActiveBlockPath())};

template <class Kernel>
Kernel Now(const std::atomic<Kernel>& kernel) {
  return kernel.load(std::memory_order_relaxed);
}

// The rows of a block of a network of nl layers of units[1..nl] units.
std::size_t BlockRows(int nl, const int* units) {
  // Units count from 1, so each group takes one extra row for index 0. Layers of 4, 3 and 2 units
  // need 5 + 3 rows here, then 8 and 6 below: 22.
  std::size_t rows = static_cast<std::size_t>(units[1] + 1 + units[nl] + 1);
  for (int k = 2; k <= nl; ++k) rows += 2 * static_cast<std::size_t>(units[k] + 1);
  return rows;
}

// Every layer of the largest network the tables hold.
constexpr int kBoundUnits[kMaxLayers + 1] = {0, kMaxUnits, kMaxUnits, kMaxUnits, kMaxUnits};

// The units of net's layers, at [1..Nl].
struct LayerUnits {
  explicit LayerUnits(const Network& net) {
    for (int k = 1; k <= net.Nl; ++k) units[k] = net.Nu(k);
  }
  int units[kMaxLayers + 1] = {};
};

}  // namespace

PatternBlock::PatternBlock(int nl, const int* units) : rows_(BlockRows(nl, units)) {
  std::size_t next = 0;
  // Hands out consecutive runs of n + 1 rows; the total taken must match BlockRows.
  const auto take = [&](int n) {
    const LaneRows rows = rows_.From(next);
    next += static_cast<std::size_t>(n + 1);
    return rows;
  };
  x = take(units[1]);
  dout = take(units[nl]);
  for (int k = 2; k <= nl; ++k) {
    net[k] = take(units[k]);
    act[k] = take(units[k]);
  }
}

// The temporary LayerUnits lives until the delegated constructor returns, so its array stays valid
// throughout.
PatternBlock::PatternBlock(const Network& net) : PatternBlock(net.Nl, LayerUnits(net).units) {}

PatternBlock::PatternBlock() : PatternBlock(kMaxLayers, kBoundUnits) {}

bool BlockPathAvailable(BlockPath path) {
  switch (path) {
    case BlockPath::kAvx512:
      // AVX2 and FMA are required too, because the AVX-512 kernels are compiled for them as well.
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

void SelectBlockPath(BlockPath path) {
  // The path is not checked here: selecting one for which BlockPathAvailable is false leads to
  // illegal instructions at the next kernel call.
  block_path_detail::active.store(path, std::memory_order_relaxed);
  active.Set(KernelsOf(path));
}

void BlockNetInputs(const Network& net, int k, PatternBlock& block) {
  Now(active.net_chain)({net, k, net.Ls(k), k - 1, nullptr, block.net[k], true}, block);
}

void BlockInputTerms(const Network& net, int k, const PatternBlock& block, LaneRows terms) {
  if (net.Ls(k) == 1) {
    Now(active.net_chain)({net, k, 1, 1, nullptr, terms, false}, block);
  } else {
    // Zero rows are still a valid start for BlockNetInputsFrom, which adds to them without testing
    // Ls(k).
    for (int i = 1; i <= net.Nu(k); ++i) std::fill(terms[i], terms[i] + kBlock, 0.0f);
  }
}

void BlockNetInputsFrom(const Network& net, int k, ConstLaneRows terms, const PatternBlock& block,
                        LaneRows out) {
  // Starting at layer 2 or above keeps the inputs from being added twice. For k = 2 the range 2..1
  // is empty, leaving terms plus threshold.
  Now(active.net_chain)({net, k, std::max(net.Ls(k), 2), k - 1, terms, out, true}, block);
}

void BlockNetInputsFromPair(const Network& net, int k, ConstLaneRows terms, const PatternBlock& a,
                            LaneRows outA, const PatternBlock& b, LaneRows outB) {
  // Both blocks share terms, so they must have the same inputs and may differ only in hidden
  // activations.
  Now(active.net_chain_pair)({net, k, std::max(net.Ls(k), 2), k - 1, terms, outA, true}, a, b,
                             outB);
}

void BlockSigmoid(float* net, float* act) { Now(active.sigmoid_row)(net, act); }

void BlockSigmoidUnit(int k, int i, PatternBlock& block) {
  // The kernel also limits the net row in place, so block.net changes along with block.act.
  Now(active.sigmoid_row)(block.net[k][i], block.act[k][i]);
}

}  // namespace vorlix
