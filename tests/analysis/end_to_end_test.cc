// end_to_end_test.cc: the whole analysis on generated networks: the
// pruned network reproduces the MSE of the table row it was built from, and
// a dead hidden unit pauses, is modelled by its mean and folds as a constant,
// and patterns held in memory give every value the store gives, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/fit_hidden_units.h"
#include "analysis/output_sensitivity.h"
#include "analysis/pruned_network.h"
#include "analysis/pruning_table.h"
#include "analysis_support.h"
#include "app/dialogue_steps.h"
#include "eval/original_performance.h"
#include "eval/pattern_source.h"
#include "pattern_store.h"
#include "scoped_threads.h"
#include "test_network.h"

namespace vorlix {
namespace {

using testing::AnalysisEnv;

std::string Reply(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g\n", value);
  return text;
}

struct Case {
  std::vector<int> units;
  unsigned seed;
  float limitFactor;  // MaxMSE as a multiple of the original MSE
};

std::string Units(const std::vector<int>& units) {
  std::string text;
  for (int n : units) text += (text.empty() ? "" : "-") + std::to_string(n);
  return text;
}

void PrintTo(const Case& c, std::ostream* os) {
  *os << Units(c.units) << ", seed " << c.seed << ", MaxMSE " << c.limitFactor << " x original";
}

// Each case at every tested thread count.
class EndToEndTest : public ::testing::TestWithParam<std::tuple<Case, int>> {};

TEST_P(EndToEndTest, PrunedNetworkHasTheMSEOfItsRow) {
  const Case& c = std::get<0>(GetParam());
  testing::ScopedThreads threads(std::get<1>(GetParam()));
  AnalysisEnv env;
  std::mt19937 rng(c.seed);
  testing::MakeNetwork(c.units, rng, 2.0f);
  env.WriteStore(testing::MakePatterns(80, rng, 0.05f));
  const float original = testing::ReferenceMSE();
  env.replies.Reset(Reply(original * c.limitFactor));

  float maxMse = 0.0f;
  UnitStats stats = OriginalPerformance(testNet, TestPatterns(), maxMse);
  UnitFits fits = FitHiddenUnits(testNet, TestPatterns(), stats);
  OutputSensitivity(testNet, fits);
  Pruning pruning = PruningTable(testNet, TestPatterns(), stats, fits, maxMse);

  EXPECT_EQ(stats.OriginalMSE, original);
  Pruning row;
  BuildNetwork(testNet, fits, 0.0f, row);
  EXPECT_EQ(testing::ReferenceApproxMSE(stats, row), stats.OriginalMSE);  // the last cut row
  BuildNetwork(testNet, fits, pruning.Cut(pruning.Nreq + 1), row);
  const float rowMse = testing::ReferenceApproxMSE(stats, row);
  const int kept = row.Nh1 + row.Nh2;

  PrunedNetwork(testNet, stats, fits, pruning);

  EXPECT_EQ(pruning.Nh1 + pruning.Nh2, kept);
  EXPECT_EQ(pruning.Nh1, Nu(2));
  EXPECT_EQ(pruning.Nh2, Nl == 4 ? Nu(3) : 0);
  const float pruned = testing::ReferenceMSE();
  EXPECT_NEAR(pruned, rowMse, 1e-4 * rowMse + 1e-6) << "Nreq " << pruning.Nreq;
}

INSTANTIATE_TEST_SUITE_P(
    Networks, EndToEndTest,
    ::testing::Combine(::testing::Values(Case{{3, 6, 2}, 1, 3.0f}, Case{{3, 6, 2}, 2, 1.5f},
                                         Case{{2, 8, 1}, 3, 1e6f}, Case{{2, 5, 4, 2}, 4, 3.0f},
                                         Case{{4, 6, 5, 3}, 5, 1.5f}, Case{{3, 3, 3, 1}, 6, 20.0f},
                                         Case{{2, 4, 4, 2}, 7, 0.5f}),
                       ::testing::ValuesIn(testing::kTestedThreadCounts)),
    [](const auto& info) {
      const Case& c = std::get<0>(info.param);
      std::string name = "net";
      for (int n : c.units) name += "_" + std::to_string(n);
      return name + "_seed" + std::to_string(c.seed) + "_" +
             std::to_string(std::get<1>(info.param)) + "_threads";
    });

// What a whole analysis leaves: its values, the pruned network and the
// console lines.
struct Analysis {
  UnitStats stats;
  UnitFits fits;
  OutputSensitivities sens;
  Pruning pruning;
  std::unique_ptr<Network> pruned;  // large at the tables' bounds
  std::string console;
};

Analysis Analyse(const PatternSource& patterns, AnalysisEnv& env, const std::string& reply) {
  Analysis a;
  env.console.out.clear();
  env.replies.Reset(reply);
  float maxMse = 0.0f;
  a.stats = OriginalPerformance(testNet, patterns, maxMse);
  a.fits = FitHiddenUnits(testNet, patterns, a.stats);
  a.sens = OutputSensitivity(testNet, a.fits);
  a.pruning = PruningTable(testNet, patterns, a.stats, a.fits, maxMse);
  PrunedNetwork(testNet, a.stats, a.fits, a.pruning);
  a.pruned = std::make_unique<Network>(testNet);
  a.console = env.console.out;
  return a;
}

template <typename T>
bool SameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The same network on the same patterns, once from the store and once from
// rows in memory (the store closed before, so that no pass can read it),
// at each thread count: every table of every value has the same bits, and
// the console the same lines. The dead-unit network takes the row-by-row
// table (its fits pause); the others measure all rows in one pass, the
// last two with layers wider than the dialogue allows (more units than one
// word of a unit set, 256 inputs and outputs).
class SourcesTest : public ::testing::TestWithParam<std::tuple<Case, int>> {};

TEST_P(SourcesTest, RowsInMemoryGiveTheBitsOfTheStore) {
  const Case& c = std::get<0>(GetParam());
  testing::ScopedThreads threads(std::get<1>(GetParam()));
  AnalysisEnv env;
  std::mt19937 rng(c.seed);
  testing::MakeNetwork(c.units, rng, 2.0f);
  if (c.seed == 9) Th(2, 1) = Wi(2, 1, 1) = Wi(2, 1, 2) = 0.0f;  // a dead unit
  // 5000 patterns make two chunks and a part of a block (the wide
  // networks take fewer).
  const int count = c.units[1] > 40 ? 300 : 5000;
  const std::vector<testing::Pattern> patterns = testing::MakePatterns(count, rng, 0.05f);
  const auto loaded = std::make_unique<Network>(testNet);
  env.WriteStore(patterns);
  const std::string reply = Reply(testing::ReferenceMSE() * c.limitFactor);

  const Analysis fromStore = Analyse(TestPatterns(), env, reply);
  CloseFile(kStoreChannel, Disposition::kDelete);
  testNet = *loaded;
  const testing::PatternRows rows = testing::RowsOf(patterns);
  const Analysis fromRows = Analyse(rows.Source(), env, reply);

  EXPECT_EQ(fromRows.stats.NhTotal, fromStore.stats.NhTotal);
  EXPECT_TRUE(SameBits(fromRows.stats.NetMean, fromStore.stats.NetMean));
  EXPECT_TRUE(SameBits(fromRows.stats.NetScale, fromStore.stats.NetScale));
  EXPECT_TRUE(SameBits(fromRows.stats.ActSq, fromStore.stats.ActSq));
  EXPECT_TRUE(SameBits(fromRows.stats.OriginalMSE, fromStore.stats.OriginalMSE));
  EXPECT_TRUE(SameBits(fromRows.fits.PowSum, fromStore.fits.PowSum));
  EXPECT_TRUE(SameBits(fromRows.fits.CrossSum, fromStore.fits.CrossSum));
  EXPECT_TRUE(SameBits(fromRows.fits.FitErr, fromStore.fits.FitErr));
  EXPECT_TRUE(SameBits(fromRows.fits.QuadLin, fromStore.fits.QuadLin));
  EXPECT_TRUE(SameBits(fromRows.fits.SlopeMean, fromStore.fits.SlopeMean));
  EXPECT_TRUE(SameBits(fromRows.sens.OutSens, fromStore.sens.OutSens));
  EXPECT_TRUE(SameBits(fromRows.sens.SlopeProd, fromStore.sens.SlopeProd));
  EXPECT_TRUE(SameBits(fromRows.pruning.NonlinScore, fromStore.pruning.NonlinScore));
  EXPECT_TRUE(SameBits(fromRows.pruning.Cut, fromStore.pruning.Cut));
  EXPECT_TRUE(SameBits(fromRows.pruning.Role, fromStore.pruning.Role));
  EXPECT_TRUE(SameBits(fromRows.pruning.Coef, fromStore.pruning.Coef));
  EXPECT_EQ(fromRows.pruning.Nreq, fromStore.pruning.Nreq);
  EXPECT_EQ(fromRows.pruned->Nl, fromStore.pruned->Nl);
  EXPECT_TRUE(SameBits(fromRows.pruned->Nu, fromStore.pruned->Nu));
  EXPECT_TRUE(SameBits(fromRows.pruned->Wi, fromStore.pruned->Wi));
  EXPECT_TRUE(SameBits(fromRows.pruned->Wh, fromStore.pruned->Wh));
  EXPECT_TRUE(SameBits(fromRows.pruned->Th, fromStore.pruned->Th));
  // The second run's first line break ends the first run's last line.
  EXPECT_EQ(fromRows.console, "\r\n" + fromStore.console);
}

INSTANTIATE_TEST_SUITE_P(
    Networks, SourcesTest,
    ::testing::Combine(::testing::Values(Case{{3, 6, 2}, 1, 3.0f}, Case{{4, 6, 5, 3}, 5, 1.5f},
                                         Case{{2, 4, 2}, 9, 2.0f}, Case{{8, 80, 70, 2}, 10, 1.5f},
                                         Case{{256, 66, 256}, 11, 2.0f}),
                       ::testing::ValuesIn(testing::kTestedThreadCounts)),
    [](const auto& info) {
      const Case& c = std::get<0>(info.param);
      std::string name = "net";
      for (int n : c.units) name += "_" + std::to_string(n);
      return name + "_seed" + std::to_string(c.seed) + "_" +
             std::to_string(std::get<1>(info.param)) + "_threads";
    });

// Hidden unit 1 has no weights and no threshold: its net is 0 for every
// pattern and its activation 0.5. Its fits pause (degrees 1 and 2), and so
// does every straight-line fit of it: rows 1..NhTotal, the layer-removal
// row and the final rebuild.
class DeadUnitTest : public ::testing::TestWithParam<int> {};

TEST_P(DeadUnitTest, PausesFitsItsMeanAndFoldsAsAConstant) {
  testing::ScopedThreads threads(GetParam());
  AnalysisEnv env;
  std::mt19937 rng(9);
  testing::MakeNetwork({2, 4, 2}, rng, 2.0f);
  Th(2, 1) = Wi(2, 1, 1) = Wi(2, 1, 2) = 0.0f;
  env.WriteStore(testing::MakePatterns(32, rng, 0.05f));  // w = 1/32 exactly
  env.replies.Reset("0\n");

  float maxMse = 0.0f;
  UnitStats stats = OriginalPerformance(testNet, TestPatterns(), maxMse);
  UnitFits fits = FitHiddenUnits(testNet, TestPatterns(), stats);
  EXPECT_EQ(fits.FitErr(1, 0), 0.0f);
  EXPECT_EQ(fits.FitErr(1, 1), 0.0f);
  OutputSensitivity(testNet, fits);
  Pruning pruning = PruningTable(testNet, TestPatterns(), stats, fits, maxMse);
  pruning.Nreq = 3;  // everything but the dead unit
  const float outWeights[] = {Wh(3, 2, 1, 1), Wh(3, 2, 2, 1)};
  const float outThresholds[] = {Th(3, 1), Th(3, 2)};
  PrunedNetwork(testNet, stats, fits, pruning);

  std::size_t pauses = 0;
  for (std::size_t at = 0; (at = env.console.out.find("Singular matrix.", at)) != std::string::npos;
       ++at)
    ++pauses;
  EXPECT_EQ(pauses, 3u + 4u + 1u + 1u);
  EXPECT_EQ(Nu(2), 3);
  for (int m = 1; m <= 2; ++m) {
    EXPECT_EQ(Th(3, m), static_cast<float>(outThresholds[m - 1] + 0.5 * outWeights[m - 1]));
  }
  // The pruned network gives the loaded network's outputs up to rounding.
  const float pruned = testing::ReferenceMSE();
  EXPECT_NEAR(pruned, stats.OriginalMSE, 1e-5 * stats.OriginalMSE + 1e-7);
}

INSTANTIATE_TEST_SUITE_P(Threads, DeadUnitTest, ::testing::ValuesIn(testing::kTestedThreadCounts),
                         [](const auto& info) { return std::to_string(info.param) + "_threads"; });

}  // namespace
}  // namespace vorlix
