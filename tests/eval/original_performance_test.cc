// original_performance_test.cc: the first pass: its console and report
// lines, the MaxMSE answer, the hidden-unit statistics and the low-variance
// floor, against values worked out by hand and a plain per-pattern pass.
#include "eval/original_performance.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "app/dialogue_steps.h"
#include "console_fakes.h"
#include "eval/evaluate_unit.h"
#include "net_fixture.h"
#include "pattern_store.h"
#include "temp_dir.h"

namespace vorlix {
namespace {

using testing::Pattern;

// The console lines that every first pass shows before its MaxMSE prompt,
// with the MSE field given.
std::string ConsoleHead(const std::string& mseField) {
  return std::string("   ") + "\r\n First Operation; Calculate performance of" +
         "\r\n    original network" + "\r\n   " +
         "\r\nOriginal sigmoid net training error;  MSE  = " + mseField +
         "\r\nEnter the max acceptable MSE for the pruned net ; " + "   ";
}

class OriginalPerformanceTest : public testing::NetFixture {
 protected:
  // Runs the pass over the patterns (from the store, or from the same
  // patterns in memory) with the given console answers and returns what the
  // console showed; the report goes to report_.
  std::string Run(const std::vector<Pattern>& patterns, std::string_view answers,
                  bool inMemory = false) {
    EXPECT_EQ(OpenFile(kReportChannel, "Vorlix.out", FileStatus::kUnknown, FileForm::kText,
                       OnError::kReturnStatus),
              0);
    testing::WriteStore("junk1", patterns);
    const testing::PatternRows rows = testing::RowsOf(patterns);
    testing::FakeConsole console(answers);
    stats_ = OriginalPerformance(testNet, inMemory ? rows.Source() : TestPatterns(), maxMse_);
    EXPECT_EQ(ReadRecord(kStoreChannel, {}, OnError::kReturnStatus), inMemory ? 0 : -1)
        << "the store should be at its end, or untouched by a pass over rows in memory";
    CloseFile(kReportChannel);
    report_ = dir_.Read("Vorlix.out");
    return console.shown();
  }

  // The statistics of the last Run against the plain pass's sums.
  void ExpectStatistics(float w, float total, const float* mean, const float* square,
                        const float* actSq) const;

  testing::WorkingDir dir_;
  std::string report_;
  UnitStats stats_;
  float maxMse_ = 0.0f;
};

// Two outputs that are off by 1 on every pattern: an MSE of 2, not 1.
TEST_F(OriginalPerformanceTest, WritesItsLinesAndReadsMaxMse) {
  SetLayers({1, 1, 2});
  Wi(2, 1, 1) = 2.0f;
  const std::string shown = Run({{{1.0f}, {1.0f, 1.0f}}, {{-1.0f}, {-1.0f, 1.0f}}}, "0.25\n");

  EXPECT_EQ(shown, ConsoleHead("     2.0000000"));
  EXPECT_EQ(report_,
            "  First Operation; Calculate performance of\r\n"
            "     original network\r\n"
            "    \r\n"
            " Original sigmoid net training error;  MSE  =      2.0000000\r\n");
  EXPECT_EQ(stats_.OriginalMSE, 2.0f);
  EXPECT_EQ(maxMse_, 0.25f);
  EXPECT_EQ(stats_.RecipNv, 0.5f);
  EXPECT_EQ(stats_.NhTotal, 1);
  // Net inputs 2 and -2: mean 0, variance 4.
  EXPECT_EQ(stats_.NetMean(1), 0.0f);
  EXPECT_EQ(stats_.NetScale(1), 0.5f);
  // (sigmoid(2)^2 / 2 rounded, plus sigmoid(-2)^2 / 2) rounded.
  EXPECT_EQ(stats_.ActSq(1), 0x1.947c9p-2f);
}

TEST_F(OriginalPerformanceTest, NetworkWithoutHiddenLayer) {
  SetLayers({2, 1});
  Wi(2, 1, 1) = 1.0f;
  Wi(2, 1, 2) = 1.0f;
  // Errors 0.5 and 1.5 on three patterns: (0.25 + 2.25 + 0) / 3.
  const std::string shown =
      Run({{{1.0f, 1.0f}, {2.5f}}, {{0.5f, 0.0f}, {2.0f}}, {{2.0f, 3.0f}, {5.0f}}}, "1\n");
  EXPECT_EQ(shown, ConsoleHead("      .8333334"));
  EXPECT_EQ(stats_.NhTotal, 0);
  EXPECT_EQ(stats_.OriginalMSE, static_cast<float>(static_cast<double>(1.0f / 3.0f) * 2.5));
  EXPECT_EQ(maxMse_, 1.0f);
}

// Each output's squared error goes into the pattern's binary32 sum with a
// rounding of its own: the two terms of these targets (zero weights) give
// 0x3FC40CFB, where their sum rounded once would give 0x3FC40CFC. The
// console shows 1.5316460 for both, so the bits are checked.
TEST_F(OriginalPerformanceTest, EachOutputTermIsRoundedIntoThePatternError) {
  SetLayers({1, 2});
  const std::string shown = Run({{{0.0f}, {0.811935723f, 0.934027076f}}}, "1\n");
  EXPECT_EQ(shown, ConsoleHead("     1.5316460"));
  EXPECT_EQ(std::bit_cast<uint32_t>(stats_.OriginalMSE), 0x3FC40CFBu);
}

// Hidden units are numbered over both layers: with 5 units in the first
// hidden layer, the first unit of the second is unit 6.
TEST_F(OriginalPerformanceTest, LowVarianceUnitsAreNumberedAcrossLayers) {
  SetLayers({1, 5, 2, 1});
  for (int i = 1; i <= 5; ++i) Wi(2, i, 1) = static_cast<float>(i);
  Th(3, 1) = 0.3f;  // the same net input on every pattern
  Wi(3, 2, 1) = 3.0f;
  const std::string shown = Run({{{1.0f}, {0.0f}}, {{-1.0f}, {0.0f}}}, "0\n");

  EXPECT_EQ(shown, ConsoleHead("      .0000000") + "\r\n hidden unit           6 has var1 < 0");
  EXPECT_EQ(report_.find("hidden unit"), std::string::npos);
  EXPECT_EQ(stats_.NhTotal, 7);
  EXPECT_EQ(stats_.NetScale(1), 1.0f);
  EXPECT_EQ(stats_.NetScale(5), 0.2f);
  EXPECT_EQ(stats_.NetMean(6), 0.3f);
  EXPECT_EQ(stats_.NetScale(6), 0x1.1e377ap+2f);  // 1 / sqrt(0.05)
  EXPECT_EQ(stats_.NetScale(7), 1.0f / 3.0f);
}

// Net inputs {2, b}: with b = 0x1.393e48p+1 the variance comes out as
// exactly 0.05 in 32 bits, one step below b it is just under 0.05; a
// constant 0.7 has the variance -3.6e-9 after rounding.
TEST_F(OriginalPerformanceTest, VarianceFloorIsStrictlyBelowPointZeroFive) {
  SetLayers({1, 3, 1});
  Th(2, 1) = 2.0f;
  Wi(2, 1, 1) = 0x1.393e48p+1f - 2.0f;
  Th(2, 2) = 2.0f;
  Wi(2, 2, 1) = 0x1.393e46p+1f - 2.0f;
  Th(2, 3) = 0.7f;
  const std::string shown = Run({{{0.0f}, {0.0f}}, {{1.0f}, {0.0f}}}, "0\n");

  EXPECT_EQ(shown, ConsoleHead("      .0000000") + "\r\n hidden unit           2 has var1 < 0" +
                       "\r\n hidden unit           3 has var1 < 0");
  for (int u = 1; u <= 3; ++u) EXPECT_EQ(stats_.NetScale(u), 0x1.1e377ap+2f) << u;
}

// The whole pass against a plain one: every pattern through EvaluateUnit,
// the sums updated as the statistics define them; from the store and from
// the same patterns in memory.
TEST_F(OriginalPerformanceTest, MatchesAPlainPerPatternPass) {
  SetLayers({6, 9, 7, 3});
  std::mt19937 gen(42);
  std::normal_distribution<float> value(0.0f, 1.5f);
  for (int k = 2; k <= Nl; ++k)
    for (int i = 1; i <= Nu(k); ++i) {
      Th(k, i) = value(gen);
      for (int l = 1; l <= Nu(1); ++l) Wi(k, i, l) = value(gen);
      for (int j = 2; j < k; ++j)
        for (int l = 1; l <= Nu(j); ++l) Wh(k, j, i, l) = 4.0f * value(gen);
    }
  std::vector<Pattern> patterns(37);
  for (Pattern& p : patterns) {
    for (int l = 0; l < testNet.Nin(); ++l) p.x.push_back(value(gen));
    for (int m = 0; m < testNet.Nout(); ++m) p.dout.push_back(value(gen));
  }

  const float w = static_cast<float>(1.0 / 37);
  float mean[17] = {}, square[17] = {}, actSq[17] = {};
  float total = 0.0f;
  for (const Pattern& p : patterns) {
    for (int l = 1; l <= testNet.Nin(); ++l) values_.X(l) = p.x[l - 1];
    int u = 0;
    for (int k = 2; k <= Nl; ++k)
      for (int i = 1; i <= Nu(k); ++i) {
        EvaluateUnit(testNet, k, i, Nl, kWithActivation, values_);
        if (k == Nl) continue;
        const float n = values_.Net(k, i), a = values_.Act(k, i);
        actSq[u] = static_cast<float>(actSq[u] + (static_cast<double>(a) * a) * w);
        mean[u] = static_cast<float>(mean[u] + static_cast<double>(n) * w);
        square[u] = static_cast<float>(square[u] + (static_cast<double>(n) * w) * n);
        ++u;
      }
    float e = 0.0f;
    for (int m = 1; m <= testNet.Nout(); ++m) {
      const double d = static_cast<double>(p.dout[m - 1]) - values_.Act(Nl, m);
      e = static_cast<float>(e + d * d);
    }
    total = static_cast<float>(static_cast<double>(total) + e);
  }
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "from the store");
    Run(patterns, "0.5\n", inMemory);
    ExpectStatistics(w, total, mean, square, actSq);
  }
}

void OriginalPerformanceTest::ExpectStatistics(float w, float total, const float* mean,
                                               const float* square, const float* actSq) const {
  EXPECT_EQ(std::bit_cast<uint32_t>(stats_.OriginalMSE),
            std::bit_cast<uint32_t>(static_cast<float>(static_cast<double>(w) * total)));
  for (int u = 1; u <= 16; ++u) {
    EXPECT_EQ(std::bit_cast<uint32_t>(stats_.NetMean(u)), std::bit_cast<uint32_t>(mean[u - 1]))
        << u;
    EXPECT_EQ(std::bit_cast<uint32_t>(stats_.ActSq(u)), std::bit_cast<uint32_t>(actSq[u - 1])) << u;
    float v = static_cast<float>(static_cast<double>(square[u - 1]) -
                                 static_cast<double>(mean[u - 1]) * mean[u - 1]);
    if (v < 0.05f) v = 0.05f;
    EXPECT_EQ(stats_.NetScale(u), static_cast<float>(1.0 / std::sqrt(static_cast<double>(v)))) << u;
  }
}

}  // namespace
}  // namespace vorlix
