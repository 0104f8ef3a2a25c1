// lane_loop.h: loops over lanes (patterns of a block, units of a group)
// that make plain IEEE operations in a fixed order, which the compiler
// vectorises without changing a bit. Each loop is built once for every
// block path, with that path's instruction set, and a call runs the build
// of the path in use (see block_paths.h): the tests that force a path
// cover these loops too, on any machine that has it.
//
// A loop is written as a function marked VORLIX_LANE_BODY, the body every
// build inlines, and called through LaneLoop<Body>:
//   VORLIX_LANE_BODY void ScaleLanes(float* x, float s) { ... }
//   ... LaneLoop<ScaleLanes>(x, 2.0f);
#pragma once

#include "eval/block_paths.h"

#define VORLIX_LANE_BODY [[gnu::always_inline]] inline

namespace vorlix {
namespace lane_loop_detail {

template <auto kBody>
struct Builds;

// The body built for each path. Its arguments are taken as the body
// takes them.
template <class R, class... A, R (*kBody)(A...)>
struct Builds<kBody> {
  [[gnu::target("avx512f,avx512dq,avx2,fma")]] static R Avx512(A... a) {
    return kBody(static_cast<A>(a)...);
  }
  [[gnu::target("avx2,fma")]] static R Avx2(A... a) { return kBody(static_cast<A>(a)...); }
  static R Scalar(A... a) { return kBody(static_cast<A>(a)...); }

  [[gnu::always_inline]] static R Call(A... a) {
    switch (ActiveBlockPath()) {
      case BlockPath::kAvx512:
        return Avx512(static_cast<A>(a)...);
      case BlockPath::kAvx2:
        return Avx2(static_cast<A>(a)...);
      case BlockPath::kScalar:
        break;
    }
    return Scalar(static_cast<A>(a)...);
  }
};

}  // namespace lane_loop_detail

/// Runs the lane loop kBody with the build of the block path in use.
template <auto kBody, class... Args>
[[gnu::always_inline]] inline auto LaneLoop(Args&&... args) {
  return lane_loop_detail::Builds<kBody>::Call(static_cast<Args&&>(args)...);
}

}  // namespace vorlix
