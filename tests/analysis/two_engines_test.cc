// two_engines_test.cc: two analyses of different networks on rows in
// memory, run on two threads of one process at once, each with a thread
// cap of its own over the one pool, give the bits that each gives alone:
// their statistics, fits, table rows, chosen row and pruned network, and a
// fault that one of them meets, with its place; and a pass keeps its
// threads when the pool grows meanwhile.
#include <gtest/gtest.h>

#include <barrier>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "analysis/engine.h"
#include "analysis_bits.h"
#include "scoped_threads.h"

namespace vorlix {
namespace {

using testing::Analyse;
using testing::RandomNetwork;
using testing::Rows;

struct Case {
  std::unique_ptr<Network> net;
  std::unique_ptr<Rows> rows;
  int threads;  // the analysis's cap
};

// Two cases analysed at once, each on a thread of its own, both started
// together.
void AnalyseAtOnce(const Case& a, const Case& b, std::vector<uint32_t>& gotA,
                   std::vector<uint32_t>& gotB) {
  std::barrier start(2);
  std::thread first([&] {
    start.arrive_and_wait();
    gotA = Analyse(*a.net, *a.rows, a.threads);
  });
  std::thread second([&] {
    start.arrive_and_wait();
    gotB = Analyse(*b.net, *b.rows, b.threads);
  });
  first.join();
  second.join();
}

TEST(TwoEnginesTest, TwoAnalysesAtOnceGiveTheBitsOfEachAlone) {
  std::mt19937 rng(11);
  // A four-layer network over three chunks of patterns, a three-layer one
  // over two, and the three-layer one again with a pattern whose net
  // inputs overflow in its first pass.
  Case deep{RandomNetwork({5, 9, 6, 2}, rng, 1.5f), nullptr, 3};
  deep.rows = std::make_unique<Rows>(*deep.net, 9000, rng);
  Case wide{RandomNetwork({3, 14, 1}, rng, 1.0f), nullptr, 7};
  wide.rows = std::make_unique<Rows>(*wide.net, 5000, rng);
  Case faulting{std::make_unique<Network>(*wide.net), std::make_unique<Rows>(*wide.rows), 2};
  faulting.net->Wi(2, 1, 1) = 1e30f;
  faulting.rows->inputs[3 * 4321] = 1e30f;  // pattern 4322's first input

  const testing::ScopedThreads pool(7);
  const std::vector<uint32_t> deepAlone = Analyse(*deep.net, *deep.rows, 1);
  const std::vector<uint32_t> wideAlone = Analyse(*wide.net, *wide.rows, 1);
  const std::vector<uint32_t> faultAlone = Analyse(*faulting.net, *faulting.rows, 1);
  // The faulting case ends in its first pass, with an overflow in the
  // block of patterns 4321..4336.
  const std::vector<uint32_t> fault = {static_cast<uint32_t>(ArithmeticFault::kOverflow),
                                       static_cast<uint32_t>(AnalysisPass::kFirstPass), 0, 4321, 0};
  ASSERT_GE(faultAlone.size(), fault.size());
  EXPECT_EQ(std::vector<uint32_t>(faultAlone.end() - 5, faultAlone.end()), fault);
  EXPECT_GT(deepAlone.size(), 200u);
  EXPECT_GT(wideAlone.size(), 200u);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<uint32_t> gotDeep, gotWide, gotFault;
    AnalyseAtOnce(deep, wide, gotDeep, gotWide);
    EXPECT_EQ(gotDeep, deepAlone);
    EXPECT_EQ(gotWide, wideAlone);
    AnalyseAtOnce(deep, faulting, gotDeep, gotFault);
    EXPECT_EQ(gotDeep, deepAlone);
    EXPECT_EQ(gotFault, faultAlone);
  }
}

// The pool made larger by another caller between two tasks of a pass, and
// between two passes of the table's rows, which share one pattern
// pipeline: every pass goes on with the threads its step started with
// (the per-thread scratch is made for them), and gives the bits of a run
// alone. Rows are measured all in one pass, or one pass each when a dead
// hidden unit (no weights, no threshold) makes its straight-line fit
// singular.
TEST(TwoEnginesTest, APoolMadeLargerDuringAPassGivesItNoMoreThreads) {
  const struct {
    const char* name;
    bool deadUnit;
    int passes;  // the first pass, the fits, the table's
  } cases[] = {{"one pass for all rows", false, 3}, {"a pass for each row", true, 2 + 14 + 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(5);
    const std::unique_ptr<Network> net = RandomNetwork({4, 8, 5, 2}, rng, 1.5f);
    if (c.deadUnit) {
      for (int l = 1; l <= net->Nu(1); ++l) net->Wi(2, 1, l) = 0.0f;
      net->Th(2, 1) = 0.0f;
    }
    const Rows rows(*net, 9000, rng);
    std::vector<uint32_t> alone;
    {
      const testing::ScopedThreads pool(1);
      alone = Analyse(*net, rows, 1);
    }
    const testing::ScopedThreads pool(2);
    int polls = 0;
    const std::vector<uint32_t> got =
        Analyse(*net, rows, 7, [&polls] { SetThreadCount(++polls % 2 == 1 ? 7 : 2); });
    EXPECT_EQ(polls, 3 * c.passes);  // three chunks a pass
    EXPECT_EQ(got, alone);
  }
}

}  // namespace
}  // namespace vorlix
