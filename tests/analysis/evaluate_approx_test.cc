// evaluate_approx_test.cc: the blocked row evaluation against a hand-worked
// pattern and, bit for bit, against the plain one-pattern reference.
#include <fenv.h>
#include <gtest/gtest.h>

#include <bit>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/pruning_table.h"
#include "analysis_support.h"
#include "eval/original_performance.h"
#include "eval/pattern_scan.h"
#include "parallel/pool.h"
#include "scoped_threads.h"
#include "test_network.h"
#include "textio/channels.h"
#include "textio/runend.h"

namespace vorlix {
namespace {

using testing::AnalysisEnv;

// Input 100: the linear unit (mean 0, scale 0.5, fit 1 + 0.01 z) sees z = 50
// from the unlimited net input and gives 1.5; the kept unit is limited to 35
// and gives 1. Output 2 * 1.5 + 1 = 4 against 4.5: MSE 0.25.
TEST(EvaluateApproxTest, LinearUnitUsesUnlimitedNetKeptUnitIsLimited) {
  AnalysisEnv env;
  Nl = 3;
  Nu(1) = 1;
  Nu(2) = 2;
  Nu(3) = 1;
  Ls(2) = Ls(3) = 1;
  Wi(2, 1, 1) = 1.0f;
  Wi(2, 2, 1) = 1.0f;
  Wh(3, 2, 1, 1) = 2.0f;
  Wh(3, 2, 1, 2) = 1.0f;
  UnitStats stats;
  Pruning pruning;
  pruning.Role(1) = kLinearUnit;
  pruning.Role(2) = kKeptUnit;
  stats.NetScale(1) = 0.5f;
  pruning.Coef(2, 1, 1) = 1.0f;
  pruning.Coef(2, 1, 2) = 0.01f;
  env.WriteStore({{{100.0f}, {4.5f}}});
  stats.RecipNv = 1.0f;
  EXPECT_EQ(EvaluateApprox(testNet, TestPatterns(), stats, pruning).mse, 0.25f);
}

struct Shape {
  std::vector<int> units;
  float scale;  // weights of about this size; 30 drives nets past 35
  int patterns;
};

void PrintTo(const Shape& s, std::ostream* os) {
  for (std::size_t k = 0; k < s.units.size(); ++k) *os << (k ? "-" : "") << s.units[k];
  *os << ", weights " << s.scale << ", " << s.patterns << " patterns";
}

// Random statistics of every hidden unit's net input, and 1/Nv.
UnitStats RandomStatistics(std::mt19937& rng) {
  UnitStats stats;
  stats.RecipNv = static_cast<float>(1.0 / Nv);
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  ForEachHiddenUnit(testNet, [&](int, int, int u) {
    stats.NetMean(u) = value(rng);
    stats.NetScale(u) = 1.0f + value(rng) * 0.25f;
  });
  return stats;
}

// Random roles and fits for every hidden unit.
void RandomRoles(std::mt19937& rng, Pruning& pruning) {
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  std::bernoulli_distribution linear(0.5);
  ForEachHiddenUnit(testNet, [&](int k, int i, int u) {
    pruning.Role(u) = linear(rng) ? kLinearUnit : kKeptUnit;
    pruning.Coef(k, i, 1) = value(rng);
    pruning.Coef(k, i, 2) = value(rng);
  });
}

uint32_t Bits(float v) { return std::bit_cast<uint32_t>(v); }

// A shape at a thread count.
class FastVersusReferenceTest : public ::testing::TestWithParam<std::tuple<Shape, int>> {};

TEST_P(FastVersusReferenceTest, SameBitsForRandomRoles) {
  const Shape& shape = std::get<0>(GetParam());
  testing::ScopedThreads threads(std::get<1>(GetParam()));
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    AnalysisEnv env;
    std::mt19937 rng(seed);
    testing::MakeNetwork(shape.units, rng, shape.scale);
    env.WriteStore(testing::MakePatterns(shape.patterns, rng, 0.5f));
    const UnitStats stats = RandomStatistics(rng);
    Pruning pruning;
    RandomRoles(rng, pruning);
    const float reference = testing::ReferenceApproxMSE(stats, pruning);
    for (const bool inMemory : {false, true}) {
      const float fast = EvaluateApprox(testNet, env.Patterns(inMemory), stats, pruning).mse;
      EXPECT_EQ(Bits(fast), Bits(reference))
          << fast << " vs " << reference << (inMemory ? " in memory" : " from the store");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, FastVersusReferenceTest,
    ::testing::Combine(::testing::Values(Shape{{3, 5, 2}, 1.5f, 37}, Shape{{2, 4, 3, 2}, 1.5f, 53},
                                         Shape{{4, 6, 5, 3}, 30.0f, 40},
                                         Shape{{5, 40, 40, 4}, 1.0f, 33},
                                         Shape{{2, 0, 3, 1}, 1.0f, 17}, Shape{{3, 1}, 1.0f, 16},
                                         Shape{{3, 7, 4, 2}, 1.5f, 2 * kChunkBlocks* kBlock + 5}),
                       ::testing::ValuesIn(testing::kTestedThreadCounts)),
    [](const auto& info) {
      const Shape& shape = std::get<0>(info.param);
      std::string name = "net";
      for (int n : shape.units) name += "_" + std::to_string(n);
      return name + "_" + std::to_string(shape.patterns) + "_patterns_" +
             std::to_string(std::get<1>(info.param)) + "_threads";
    });

// Rows measured side by side in one pass give each row's own MSE, bit for
// bit, across chunks, at every thread count and from the store or from the
// same patterns in memory.
class RowsSideBySideTest : public ::testing::TestWithParam<std::tuple<int, bool>> {
 protected:
  int Threads() const { return std::get<0>(GetParam()); }
  PatternSource Source(const AnalysisEnv& env) const {
    return env.Patterns(std::get<1>(GetParam()));
  }
};

// Rows with fits of their own, and rows that fit each unit alike (as the
// table's rows do, whose straight-line values are then made once a block),
// their roles changing back and forth from row to row.
TEST_P(RowsSideBySideTest, EachRowAsMeasuredAlone) {
  testing::ScopedThreads threads(Threads());
  for (const bool ownFits : {true, false}) {
    SCOPED_TRACE(ownFits ? "fits of their own" : "fits alike");
    AnalysisEnv env;
    std::mt19937 rng(17);
    testing::MakeNetwork({4, 9, 6, 2}, rng, 1.5f);
    env.WriteStore(testing::MakePatterns(kChunkBlocks * kBlock + 77, rng, 0.5f));
    const UnitStats stats = RandomStatistics(rng);
    Pruning pruning;
    RandomRoles(rng, pruning);
    constexpr int kRows = 9;
    RowNetwork rows[kRows];
    float alone[kRows];
    for (int r = 0; r < kRows; ++r) {
      if (ownFits) {
        RandomRoles(rng, pruning);
      } else {
        std::bernoulli_distribution linear(0.5);
        ForEachHiddenUnit(testNet, [&](int, int, int u) {
          pruning.Role(u) = linear(rng) ? kLinearUnit : kKeptUnit;
        });
      }
      rows[r] = CurrentRowNetwork(testNet, pruning);
      alone[r] = EvaluateApprox(testNet, Source(env), stats, pruning).mse;
    }
    RowOutcome outcomes[kRows];
    PatternPipeline pipeline(Source(env), testNet, ThreadCount());
    ASSERT_EQ(EvaluateRows(testNet, pipeline, stats, rows, kRows, outcomes), kRows);
    for (int r = 0; r < kRows; ++r) {
      EXPECT_EQ(outcomes[r].fault, ArithmeticFault::kNone) << "row " << r;
      EXPECT_EQ(Bits(outcomes[r].mse), Bits(alone[r])) << "row " << r;
    }
  }
}

// 2 inputs, 5 hidden units and one output that no input reaches directly;
// a store of three chunks whose pattern 700 of the second chunk drives
// every hidden net input to about 1e30; rows that keep every unit. Returns
// the units' statistics.
UnitStats FarPatternNetwork(AnalysisEnv& env, RowNetwork* rows, int count) {
  std::mt19937 rng(23);
  testing::MakeNetwork({2, 5, 1}, rng, 1.0f);
  for (int l = 1; l <= testNet.Nin(); ++l) Wi(3, 1, l) = 0.0f;
  std::vector<testing::Pattern> patterns =
      testing::MakePatterns(3 * kChunkBlocks * kBlock, rng, 0.5f);
  patterns[kChunkBlocks * kBlock + 700].x = {1e30f, 1e30f};
  env.WriteStore(patterns);
  const UnitStats stats = RandomStatistics(rng);
  Pruning pruning;
  RandomRoles(rng, pruning);
  for (int r = 0; r < count; ++r) {
    rows[r] = CurrentRowNetwork(testNet, pruning);
    for (int u = 1; u <= 5; ++u) rows[r].role[u] = kKeptUnit;
  }
  return stats;
}

// The MSE of the row measured alone, as the one-row pass gives it.
float AloneMse(const PatternSource& patterns, const UnitStats& stats, const RowNetwork& row) {
  Pruning pruning;
  ForEachHiddenUnit(testNet, [&row, &pruning](int k, int i, int u) {
    pruning.Role(u) = row.role[u];
    pruning.Coef(k, i, 1) = row.c1[u];
    pruning.Coef(k, i, 2) = row.c2[u];
  });
  return EvaluateApprox(testNet, patterns, stats, pruning).mse;
}

// The rows measured side by side with the program's traps on; returns the
// number of rows measured.
int EvaluateRowsWithTraps(const PatternSource& patterns, const UnitStats& stats,
                          const RowNetwork* rows, int count, RowOutcome* outcomes) {
  EnableFaultTraps();
  PatternPipeline pipeline(patterns, testNet, ThreadCount());
  const int measured = EvaluateRows(testNet, pipeline, stats, rows, count, outcomes);
  fedisableexcept(FE_ALL_EXCEPT);
  return measured;
}

// One pattern far into the store drives every hidden net input to about
// 1e30. Kept units stay bounded, but a linear unit passes on its unlimited
// fit, and the squared output error overflows. Rows 3 and 4 have a linear
// unit; the pass reports row 3's overflow, after rows 0..2 measured as
// alone, whichever thread meets the pattern.
TEST_P(RowsSideBySideTest, AFaultStopsItsRowAndEveryLaterOne) {
  testing::ScopedThreads threads(Threads());
  AnalysisEnv env;
  RowNetwork rows[6];
  const UnitStats stats = FarPatternNetwork(env, rows, 6);
  rows[1].c1[2] = 0.5f;  // fits of kept units play no part
  rows[3].role[2] = kLinearUnit;
  rows[4].role[1] = rows[4].role[5] = kLinearUnit;
  float alone[3];
  for (int r = 0; r < 3; ++r) alone[r] = AloneMse(Source(env), stats, rows[r]);

  RowOutcome outcomes[6];
  ASSERT_EQ(EvaluateRowsWithTraps(Source(env), stats, rows, 6, outcomes), 3);
  EXPECT_EQ(outcomes[3].fault, ArithmeticFault::kOverflow);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(outcomes[r].fault, ArithmeticFault::kNone) << "row " << r;
    EXPECT_EQ(Bits(outcomes[r].mse), Bits(alone[r])) << "row " << r;
  }
}

// The same pattern, with the fault of row 1 in its squared output error
// and one of row 2 already in a linear unit's activation (its huge slope),
// which the pass meets first: row 1's fault is the one reported.
TEST_P(RowsSideBySideTest, AnEarlierRowsFaultWinsOverALaterRowsMetFirst) {
  testing::ScopedThreads threads(Threads());
  AnalysisEnv env;
  RowNetwork rows[4];
  const UnitStats stats = FarPatternNetwork(env, rows, 4);
  rows[1].role[2] = kLinearUnit;
  rows[2].role[3] = kLinearUnit;
  rows[2].c2[3] = 1e10f;
  const float alone = AloneMse(Source(env), stats, rows[0]);

  RowOutcome outcomes[4];
  ASSERT_EQ(EvaluateRowsWithTraps(Source(env), stats, rows, 4, outcomes), 1);
  EXPECT_EQ(outcomes[1].fault, ArithmeticFault::kOverflow);
  EXPECT_EQ(outcomes[0].fault, ArithmeticFault::kNone);
  EXPECT_EQ(Bits(outcomes[0].mse), Bits(alone));
}

// The far pattern's standardized net input of unit 2 overflows (its huge
// scale): only a row that fits unit 2 meets the fault, not one that keeps it.
TEST_P(RowsSideBySideTest, AFaultInAStandardizedNetInputIsOnlyThatOfRowsThatFitTheUnit) {
  testing::ScopedThreads threads(Threads());
  AnalysisEnv env;
  RowNetwork rows[3];
  UnitStats stats = FarPatternNetwork(env, rows, 3);
  stats.NetScale(2) = 1e10f;
  rows[1].role[2] = kLinearUnit;
  const float alone = AloneMse(Source(env), stats, rows[0]);

  RowOutcome outcomes[3];
  ASSERT_EQ(EvaluateRowsWithTraps(Source(env), stats, rows, 3, outcomes), 1);
  EXPECT_EQ(outcomes[1].fault, ArithmeticFault::kOverflow);
  EXPECT_EQ(outcomes[0].fault, ArithmeticFault::kNone);
  EXPECT_EQ(Bits(outcomes[0].mse), Bits(alone));
}

INSTANTIATE_TEST_SUITE_P(Threads, RowsSideBySideTest,
                         ::testing::Combine(::testing::ValuesIn(testing::kTestedThreadCounts),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return std::to_string(std::get<0>(info.param)) + "_threads_" +
                                  (std::get<1>(info.param) ? "in_memory" : "from_the_store");
                         });

}  // namespace
}  // namespace vorlix
