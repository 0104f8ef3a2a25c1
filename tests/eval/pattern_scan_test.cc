// pattern_scan_test.cc: the pass over the pattern store shared among the
// threads: every block filled with its own patterns (padding repeating the
// last one), each evaluated once, the chunks taken in store order, at every
// thread count.
#include "eval/pattern_scan.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "net_fixture.h"
#include "parallel/pool.h"
#include "pattern_store.h"
#include "temp_dir.h"

namespace vorlix {
namespace {

class PatternScanTest : public testing::NetFixture, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    SetThreadCount(GetParam());
  }
  void TearDown() override {
    SetThreadCount(1);
    NetFixture::TearDown();
  }
};

// Pattern n holds X = (n, n + 0.25, n + 0.5) and Dout = (-n, -n - 0.75).
float X1Of(int n) { return static_cast<float>(n); }

TEST_P(PatternScanTest, EveryBlockHoldsItsPatternsInStoreOrder) {
  testing::WorkingDir dir;
  Nin = 3;
  Nout = 2;
  // Two full chunks and a short one ending in a part block.
  const int patterns = 2 * kChunkBlocks * kBlock + 21;
  std::vector<testing::Pattern> store;
  for (int n = 0; n < patterns; ++n) {
    const float v = static_cast<float>(n);
    store.push_back({{v, v + 0.25f, v + 0.5f}, {-v, -v - 0.75f}});
  }
  testing::WriteStore("junk1", store);
  Nv = patterns;

  std::vector<int> seen(kChunkBlocks, 0);
  std::vector<std::string> wrong;
  std::mutex guard;
  int first = 0;  // the chunk's first pattern
  std::vector<int> taken;
  ScanPatternStore(
      [&](PatternBlock& block, int b, int thread) {
        std::string bad;
        const int start = first + b * kBlock;
        const int count = std::min(kBlock, patterns - start);
        if (block.count != count) bad += " count";
        if (thread < 0 || thread >= ThreadCount()) bad += " thread";
        for (int p = 0; p < kBlock; ++p) {
          const int n = start + std::min(p, count - 1);
          const float v = X1Of(n);
          if (block.x[1][p] != v || block.x[2][p] != v + 0.25f || block.x[3][p] != v + 0.5f ||
              block.dout[1][p] != -v || block.dout[2][p] != -v - 0.75f)
            bad += " lane " + std::to_string(p);
        }
        std::lock_guard lock(guard);
        ++seen[b];
        if (!bad.empty()) wrong.push_back("block " + std::to_string(start / kBlock) + bad);
      },
      [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
          EXPECT_EQ(seen[b], 1) << "block " << b << " of the chunk at " << first;
          seen[b] = 0;
        }
        taken.push_back(blocks);
        first += blocks * kBlock;
      });
  EXPECT_EQ(wrong, std::vector<std::string>{});
  EXPECT_EQ(taken, (std::vector<int>{kChunkBlocks, kChunkBlocks, 2}));
  // Nothing more was read: the store is at its end marker.
  EXPECT_EQ(ReadRecord(kStoreChannel, {}, OnError::kReturnStatus), -1);
}

INSTANTIATE_TEST_SUITE_P(Threads, PatternScanTest, ::testing::Values(1, 2, 7),
                         [](const auto& info) { return std::to_string(info.param) + "_threads"; });

}  // namespace
}  // namespace vorlix
