// pattern_scan_test.cc: the passes over the pattern store shared among the
// threads: every block filled with its own patterns (padding repeating the
// last one), each evaluated once, the chunks taken in store order and their
// sums added after them, at every thread count, the read error that comes
// back where the store is damaged, and every scan of one pipeline reading
// as a fresh one does, after a scan ended early or by a read error.
#include "eval/pattern_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "net_fixture.h"
#include "parallel/pool.h"
#include "pattern_store.h"
#include "temp_dir.h"
#include "textio/runend.h"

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

// A store of that many patterns, pattern n as X1Of describes it; returns
// the same patterns as rows in memory.
testing::PatternRows WriteNumberedStore(int patterns) {
  Nl = 2;
  Nu(1) = 3;
  Nu(2) = 2;
  std::vector<testing::Pattern> store;
  for (int n = 0; n < patterns; ++n) {
    const float v = static_cast<float>(n);
    store.push_back({{v, v + 0.25f, v + 0.5f}, {-v, -v - 0.75f}});
  }
  testing::WriteStore("junk1", store);
  Nv = patterns;
  return testing::RowsOf(store);
}

// What a scan of the numbered patterns gave: the blocks of each chunk
// taken, what was wrong with the blocks, and the read error.
struct ScanSeen {
  std::vector<int> taken;
  std::vector<std::string> wrong;
  StoreReadError error;
};

// Scans the numbered patterns (patterns of them) on the pipeline, take
// ending the scan at the chunk `last` (0-based); every block must hold its
// own patterns and be evaluated once, before its chunk is taken.
ScanSeen ScanNumbered(PatternPipeline& pipeline, int patterns, int last = INT_MAX) {
  ScanSeen seen;
  std::vector<int> evaluated(kChunkBlocks, 0);
  std::mutex guard;
  int first = 0;  // the chunk's first pattern
  seen.error = pipeline.Scan(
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
        ++evaluated[b];
        if (!bad.empty()) seen.wrong.push_back("block " + std::to_string(start / kBlock) + bad);
      },
      [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
          if (evaluated[b] != 1)
            seen.wrong.push_back("block " + std::to_string(b) + " of the chunk at " +
                                 std::to_string(first) + " evaluated " +
                                 std::to_string(evaluated[b]) + " times");
          evaluated[b] = 0;
        }
        seen.taken.push_back(blocks);
        first += blocks * kBlock;
        return static_cast<int>(seen.taken.size()) <= last;
      });
  return seen;
}

// The store, or the same patterns in memory, as one pattern, one block and
// a part block, and two full chunks and a short one ending in a part block,
// scanned on one pipeline as the passes of a step scan it: a scan that its
// take ends at the first chunk, then two whole scans, each from the first
// pattern.
void ScanInStoreOrder(int patterns, const std::vector<int>& chunks, bool inMemory) {
  testing::WorkingDir dir;
  const testing::PatternRows rows = WriteNumberedStore(patterns);
  PatternPipeline pipeline(inMemory ? rows.Source() : TestPatterns(), testNet, ThreadCount());
  for (int scan = 0; scan < 3; ++scan) {
    SCOPED_TRACE(scan);
    const bool cut = scan == 0;
    const ScanSeen seen = ScanNumbered(pipeline, patterns, cut ? 0 : INT_MAX);
    EXPECT_EQ(seen.wrong, std::vector<std::string>{});
    EXPECT_FALSE(seen.error.Failed());
    EXPECT_EQ(seen.taken, cut ? std::vector<int>{chunks[0]} : chunks);
    // Nothing more was read: the store is at its end marker (and rows in
    // memory leave it where it was).
    if (!inMemory && !cut) {
      EXPECT_EQ(ReadRecord(kStoreChannel, {}, OnError::kReturnStatus), -1);
    }
  }
}

TEST_P(PatternScanTest, EveryBlockHoldsItsPatternsInStoreOrder) {
  const struct {
    int patterns;
    std::vector<int> chunks;  // the blocks of each chunk taken
  } cases[] = {
      {1, {1}},
      {kBlock + 5, {2}},
      {2 * kChunkBlocks * kBlock + 21, {kChunkBlocks, kChunkBlocks, 2}},
  };
  for (const auto& c : cases) {
    for (bool inMemory : {false, true}) {
      SCOPED_TRACE(std::to_string(c.patterns) + (inMemory ? " in memory" : " in the store"));
      ScanInStoreOrder(c.patterns, c.chunks, inMemory);
    }
  }
}

// The sums of a chunk are added once it is taken, every job once, before
// the next chunk is taken, and meanwhile the next chunk's blocks, in the
// other slot, leave the chunk's results in its slot as they were (from the
// store or from rows in memory). Two scans on one pipeline, the first ended
// by its take at the second chunk (whose sums are then never added): the
// second starts in slot 0 with no sums left over.
void SumsFollowTheirChunk(bool inMemory) {
  testing::WorkingDir dir;
  const int patterns = 3 * kChunkBlocks * kBlock + 21;
  const testing::PatternRows rows = WriteNumberedStore(patterns);
  PatternPipeline pipeline(inMemory ? rows.Source() : TestPatterns(), testNet, ThreadCount());
  constexpr int kJobs = 3;
  for (const int last : {1, INT_MAX}) {
    SCOPED_TRACE(last);
    std::vector<int> held[2] = {std::vector<int>(kChunkBlocks, -1),
                                std::vector<int>(kChunkBlocks, -1)};
    std::vector<int> added;  // the jobs added, by chunk
    std::vector<std::string> wrong;
    std::mutex guard;
    const auto chunkBlock = [](int chunk, int b) { return chunk * kChunkBlocks + b; };
    pipeline.Scan(
        [&](PatternBlock& block, int b, int slot, int) {
          held[slot][b] = static_cast<int>(block.x[1][0]) / kBlock;
        },
        [&](int blocks, int slot) {
          const int chunk = static_cast<int>(added.size());
          if (slot != chunk % 2) wrong.push_back("slot of chunk " + std::to_string(chunk));
          if (chunk > 0 && added.back() != kJobs)
            wrong.push_back("sums of chunk " + std::to_string(chunk - 1) + " not all added");
          for (int b = 0; b < blocks; ++b)
            if (held[slot][b] != chunkBlock(chunk, b)) wrong.push_back("taken block");
          added.push_back(0);
          return chunk < last;
        },
        ChunkSums{kJobs, [&](int, int blocks, int slot) {
                    std::lock_guard lock(guard);
                    const int chunk = static_cast<int>(added.size()) - 1;
                    for (int b = 0; b < blocks; ++b)
                      if (held[slot][b] != chunkBlock(chunk, b))
                        wrong.push_back("block " + std::to_string(b) + " of chunk " +
                                        std::to_string(chunk) + " changed before its sums");
                    ++added[static_cast<std::size_t>(chunk)];
                  }});
    EXPECT_EQ(wrong, std::vector<std::string>{});
    const std::vector<int> cut = {kJobs, 0};
    EXPECT_EQ(added, last == 1 ? cut : std::vector<int>(4, kJobs));
  }
}

TEST_P(PatternScanTest, SumsFollowTheirChunkAndSeeItsSlot) {
  for (bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "in the store");
    SumsFollowTheirChunk(inMemory);
  }
}

// A store damaged by another program, say: in its first record (read in
// turn), in the first chunk or in a later one (read where they lie). The
// scan gives back the error that reading it in turn ends the run with, at
// the damaged record, and the chunk holding the damage is never taken: the
// diagnostic of that error is the one of reading the store in turn.
TEST_P(PatternScanTest, DamageComesBackAsReadingInTurnEndsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int patterns = 3 * kChunkBlocks * kBlock;
  const std::size_t framed = 2 + 5 * sizeof(float);  // a record of 5 reals
  const std::string changed =
      "\r\nrun-time error F6419: READ\\(junk1\\)\r\n- invalid unformatted file\r\n";
  const std::string cut =
      "\r\nrun-time error F6501: READ\\(junk1\\)\r\n- end of file encountered\r\n";
  const struct {
    const char* name;
    int damaged;    // the pattern damaged
    bool truncate;  // else the record's closing length byte is changed
    const std::string& diagnostic;
  } cases[] = {
      {"first record, closing byte changed", 0, false, changed},
      {"first record, file cut short", 0, true, cut},
      {"first chunk, closing byte changed", 5 * kBlock + 3, false, changed},
      {"first chunk, file cut short", 5 * kBlock + 3, true, cut},
      {"third chunk, closing byte changed", 2 * kChunkBlocks * kBlock + 5 * kBlock + 3, false,
       changed},
      {"third chunk, file cut short", 2 * kChunkBlocks * kBlock + 5 * kBlock + 3, true, cut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          testing::WorkingDir dir;
          Nl = 2;
          Nu(1) = 3;
          Nu(2) = 2;
          std::vector<testing::Pattern> store(patterns, {{1, 2, 3}, {4, 5}});
          testing::WriteStore("junk1", store);
          const auto at = static_cast<off_t>(1 + framed * c.damaged);
          const int fd = open("junk1", O_RDWR);
          if (c.truncate) {
            if (ftruncate(fd, at) != 0) std::abort();
          } else if (pwrite(fd, "x", 1, at + static_cast<off_t>(framed) - 1) != 1) {
            std::abort();
          }
          close(fd);
          int first = 0;
          PatternPipeline pipeline(TestPatterns(), testNet, ThreadCount());
          const StoreReadError error = pipeline.Scan([](PatternBlock&, int, int) {},
                                                     [&](int blocks) {
                                                       if (first + blocks * kBlock > c.damaged)
                                                         std::fputs("taken\n", stderr);
                                                       first += blocks * kBlock;
                                                       return true;
                                                     });
          if (!error.Failed()) std::exit(0);
          if (error.record != c.damaged + 1) std::fputs("another record\n", stderr);
          RuntimeError(error.number, IoOp::kRead, error.file);
        },
        ::testing::ExitedWithCode(1), "^" + c.diagnostic + "$");
  }
}

// A scan that met damage leaves nothing behind in its pipeline: once the
// store is mended, the next scan on the same pipeline reads every record
// as a fresh pipeline does. The damage: a record of the first chunk not as
// written (read where it lies, then in turn) and the store cut short in
// its third chunk (a read-ahead that comes up short).
TEST_P(PatternScanTest, AScanAfterAReadErrorReadsTheMendedStore) {
  const int patterns = 3 * kChunkBlocks * kBlock;
  const std::size_t framed = 2 + 5 * sizeof(float);  // a record of 5 reals
  const struct {
    const char* name;
    int damaged;    // the pattern damaged
    bool truncate;  // else the record's closing length byte is changed
  } cases[] = {
      {"first chunk, closing byte changed", 5 * kBlock + 3, false},
      {"third chunk, file cut short", 2 * kChunkBlocks * kBlock + 5 * kBlock + 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WorkingDir dir;
    WriteNumberedStore(patterns);
    const std::string written = testing::ReadFileBytes("junk1");
    const auto at = static_cast<off_t>(1 + framed * c.damaged);
    const int fd = open("junk1", O_RDWR);
    ASSERT_GE(fd, 0);
    if (c.truncate) {
      ASSERT_EQ(ftruncate(fd, at), 0);
    } else {
      ASSERT_EQ(pwrite(fd, "x", 1, at + static_cast<off_t>(framed) - 1), 1);
    }
    PatternPipeline pipeline(TestPatterns(), testNet, ThreadCount());
    const ScanSeen damaged = ScanNumbered(pipeline, patterns);
    EXPECT_EQ(damaged.error.record, c.damaged + 1);
    EXPECT_EQ(damaged.wrong, std::vector<std::string>{});
    ASSERT_EQ(pwrite(fd, written.data(), written.size(), 0), static_cast<ssize_t>(written.size()));
    close(fd);
    const ScanSeen mended = ScanNumbered(pipeline, patterns);
    EXPECT_FALSE(mended.error.Failed()) << mended.error.record;
    EXPECT_EQ(mended.wrong, std::vector<std::string>{});
    EXPECT_EQ(mended.taken, std::vector<int>(3, kChunkBlocks));
    EXPECT_EQ(ReadRecord(kStoreChannel, {}, OnError::kReturnStatus), -1);
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, PatternScanTest, ::testing::Values(1, 2, 7),
                         [](const auto& info) { return std::to_string(info.param) + "_threads"; });

}  // namespace
}  // namespace vorlix
