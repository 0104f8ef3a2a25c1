// lane_paths_test.cc: a whole analysis on every block path gives the bits
// of the scalar path. Forcing a path forces the lane loops of the passes
// (the first pass's and the fits' unit sums, the table rows' layers and
// pattern errors, the sensitivities) onto it too, so that each path's
// build of them is run on any machine that has the path.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "analysis_bits.h"
#include "eval/analysis_step.h"
#include "eval/block_paths.h"
#include "scoped_threads.h"

namespace vorlix {
namespace {

using testing::Analyse;
using testing::RandomNetwork;
using testing::Rows;

const char* PathName(BlockPath path) {
  switch (path) {
    case BlockPath::kAvx2:
      return "AVX2";
    case BlockPath::kAvx512:
      return "AVX-512";
    case BlockPath::kScalar:
      break;
  }
  return "scalar";
}

struct Analysis {
  std::unique_ptr<Network> net;
  std::unique_ptr<Rows> rows;
  bool faults = false;  // in its first pass, at the block of pattern 4001
};

// Networks whose groups of units leave spare lanes, whose outputs go side
// by side in the sensitivities, and one whose first pass faults.
std::vector<Analysis> Analyses() {
  std::mt19937 rng(23);
  std::vector<Analysis> all;
  for (const std::vector<int>& units :
       std::vector<std::vector<int>>{{5, 9, 6, 2}, {3, 14, 1}, {6, 21, 11, 3}}) {
    Analysis a{RandomNetwork(units, rng, 1.5f), nullptr};
    a.rows = std::make_unique<Rows>(*a.net, 5000, rng);
    all.push_back(std::move(a));
  }
  Analysis faulting{std::make_unique<Network>(*all[1].net), std::make_unique<Rows>(*all[1].rows),
                    true};
  faulting.rows->inputs[3 * 4000] = 1e30f;
  faulting.net->Wi(2, 1, 1) = 1e30f;
  all.push_back(std::move(faulting));
  return all;
}

class LanePathsTest : public ::testing::TestWithParam<BlockPath> {
 protected:
  void TearDown() override { SelectBlockPath(BestBlockPath()); }
};

TEST_P(LanePathsTest, AWholeAnalysisGivesTheBitsOfTheScalarPath) {
  if (!BlockPathAvailable(GetParam()))
    GTEST_SKIP() << "this processor has no " << PathName(GetParam()) << " path";
  const testing::ScopedThreads pool(3);
  for (const Analysis& a : Analyses()) {
    SelectBlockPath(BlockPath::kScalar);
    const std::vector<uint32_t> scalar = Analyse(*a.net, *a.rows, 3);
    SelectBlockPath(GetParam());
    EXPECT_EQ(ActiveBlockPath(), GetParam());
    EXPECT_EQ(Analyse(*a.net, *a.rows, 3), scalar) << "network of " << a.net->Nu(2) << " units";
    if (!a.faults) {
      EXPECT_GT(scalar.size(), 200u);
      continue;
    }
    const std::vector<uint32_t> fault = {static_cast<uint32_t>(ArithmeticFault::kOverflow),
                                         static_cast<uint32_t>(AnalysisPass::kFirstPass), 0, 4001,
                                         0};
    EXPECT_EQ(scalar, fault);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, LanePathsTest,
                         ::testing::Values(BlockPath::kScalar, BlockPath::kAvx2,
                                           BlockPath::kAvx512),
                         [](const ::testing::TestParamInfo<BlockPath>& info) {
                           return info.param == BlockPath::kAvx512 ? "Avx512"
                                  : info.param == BlockPath::kAvx2 ? "Avx2"
                                                                   : "Scalar";
                         });

}  // namespace
}  // namespace vorlix
