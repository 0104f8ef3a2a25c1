// block_paths.h: the instruction-set paths behind the block evaluation and
// the choice between them. Every path gives the same bits; the best one the
// processor supports is chosen at start, and tests may force another.
#pragma once

#include "eval/block_eval.h"

namespace vorlix {

enum class BlockPath { kScalar, kAvx2, kAvx512 };

/// True when the processor can run the path.
bool BlockPathAvailable(BlockPath path);

/// The fastest available path, the one in use unless a test selects another.
BlockPath BestBlockPath();

/// Makes the block functions use the path (which must be available).
void SelectBlockPath(BlockPath path);

/// The kernels of each path. A sigmoid row limits net[0..kBlock-1] to
/// [-35, 35] in place and sets act to the sigmoids.
void NetInputsScalar(int k, PatternBlock& block);
void SigmoidRowScalar(float* net, float* act);
void NetInputsAvx2(int k, PatternBlock& block);
void SigmoidRowAvx2(float* net, float* act);
void NetInputsAvx512(int k, PatternBlock& block);
void SigmoidRowAvx512(float* net, float* act);

}  // namespace vorlix
