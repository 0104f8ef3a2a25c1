// lane_loop.h: the mark of a loop over lanes (patterns of a block, units of
// a group) that makes plain IEEE operations in a fixed order, which the
// compiler vectorises without changing a bit; a clone for AVX-512 or AVX2 is
// chosen at run time where the processor has it. Sanitizer builds take the
// plain loop: their runtimes are not ready when clones are resolved.
#pragma once

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define VORLIX_LANE_LOOP
#else
#define VORLIX_LANE_LOOP __attribute__((target_clones("avx512f", "avx2", "default")))
#endif
