// scoped_threads.h: a test's thread count for the passes over the patterns,
// back to one thread when the test ends.
#pragma once

#include "parallel/pool.h"

namespace vorlix::testing {

class ScopedThreads {
 public:
  explicit ScopedThreads(int n) { SetThreadCount(n); }
  ~ScopedThreads() { SetThreadCount(1); }
  ScopedThreads(const ScopedThreads&) = delete;
  ScopedThreads& operator=(const ScopedThreads&) = delete;
};

/// The thread counts every pass is tested with: none, one worker, and a
/// count that divides no block count evenly.
inline constexpr int kTestedThreadCounts[] = {1, 2, 7};

}  // namespace vorlix::testing
