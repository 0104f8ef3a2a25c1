// pruning_table_test.cc: the legend, heading and rows of the pruning table,
// the cut list, the choice of the required number of hidden units, and the
// layer-removal rows.
#include "analysis/pruning_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "analysis/fit_hidden_units.h"
#include "analysis/output_sensitivity.h"
#include "analysis_support.h"
#include "eval/original_performance.h"
#include "test_network.h"
#include "textio/format.h"

namespace vorlix {
namespace {

using testing::AnalysisEnv;

// Splits at each CRLF and drops what follows the last one, so text without a closing CRLF loses
// its last piece and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// Compared as a whole record, with its leading blank. At 37 characters it is as long as a table
// row, so RowLines has to test for it before it tests the length.
const std::string kHeading = "       MSE        Nh1      Nh2     Nh";

// The records shown on the console (each one's blank control character put
// back in front).
std::vector<std::string> ConsoleRecords(const std::string& console) {
  // The added CRLF closes the last console line, which Lines would otherwise drop.
  std::vector<std::string> records;
  for (const std::string& line : Lines(console + "\r\n")) records.push_back(" " + line);
  return records;
}

// The table rows among records: the 37-character records after the heading.
std::vector<std::string> RowLines(const std::vector<std::string>& records) {
  std::vector<std::string> rows;
  // Stays true once the heading is met, so the layer-removal rows are collected too. Their
  // captions are longer than 37 characters and fall out.
  bool table = false;
  for (const std::string& line : records) {
    if (line == kHeading)
      table = true;
    else if (table && line.size() == 37)
      rows.push_back(line);
  }
  return rows;
}

// Columns count from 1. In a row the MSE takes columns 2 to 15 and the total Nh ends in column 37,
// so Field(row, 34, 4) reads the total. stoi skips the leading blanks and throws when the field
// has no number.
int Field(const std::string& row, int firstColumn, int width) {
  return std::stoi(row.substr(firstColumn - 1, width));
}

// Hidden layers whose output weights are 0 and outputs that want 0.5: every
// row has MSE 0.25 over 4 patterns. Every unit's fit is 0.5 + 0.25 z.
// Returns the units' statistics and sums.
struct FlatAnalysis {
  UnitStats stats;
  UnitFits fits;
};
// Sets the global network tables and writes the patterns to env's store, so env has to exist
// before the call and stay alive while the table is measured. With units {1, 1} the hidden-unit
// loop does not run and NhTotal stays 0.
FlatAnalysis FlatNetwork(AnalysisEnv& env, std::initializer_list<int> units) {
  UnitStats stats;
  UnitFits fits;
  Nl = static_cast<int32_t>(units.size());
  int k = 1;
  for (int n : units) Nu(k++) = n;
  for (int k2 = 2; k2 <= Nl; ++k2) Ls(k2) = 1;
  for (int k2 = 2; k2 < Nl; ++k2) {
    for (int i = 1; i <= Nu(k2); ++i) {
      // Units are numbered from 1 straight through the hidden layers, the same index for stats and
      // fits.
      const int u = ++stats.NhTotal;
      Wi(k2, i, 1) = 0.5f * i;
      // With no first-order power sum set, the two coefficients separate: 2 / 4 = 0.5 and 1 / 4 =
      // 0.25.
      fits.PowSum(u, 0) = 4.0;
      fits.PowSum(u, 2) = 4.0;
      fits.CrossSum(u, 0) = 2.0;
      fits.CrossSum(u, 1) = 1.0;
      stats.NetScale(u) = 1.0f;
    }
  }
  std::vector<testing::Pattern> patterns;
  for (int p = 0; p < 4; ++p)
    patterns.push_back(
        {std::vector<float>(testNet.Nin(), p - 1.0f), std::vector<float>(testNet.Nout(), 0.5f)});
  env.WriteStore(patterns);
  // One over the four patterns. Each output is 0 against 0.5, so one output gives 4 * 0.25 * 0.25
  // = 0.25, whatever the inputs and the units' roles.
  stats.RecipNv = 0.25f;
  return {stats, fits};
}

// Three units of weighted error 0: scores 1e-8, cuts 1e-8 * 1.00001, 1e-8,
// 1e-8, 0; the units stay linear until the last cut row.
TEST(PruningTableTest, LegendHeadingAndRowsOnConsoleAndReport) {
  AnalysisEnv env;
  const FlatAnalysis flat = FlatNetwork(env, {1, 3, 1});

  // The limit equals every row's MSE, so the first row, with no units kept, already meets it and
  // Nreq is 0.
  const Pruning pruning = PruningTable(testNet, TestPatterns(), flat.stats, flat.fits, 0.25f);

  const std::vector<std::string> records = {
      "    ",
      "  MSE ; Mean-square training error",
      "  Nh1 ; Number of units in first hidden layer",
      "  Nh2 ; Number of units in second hidden layer",
      "  Nh ; Total number of hidden units in current network",
      "    ",
      "    ",
      " Next Operation; Calculate network performance as",
      "    a function of the number of hidden units   ",
      "    ",
      kHeading,
      "       .2500000    0        0       0",
      "       .2500000    0        0       0",
      "       .2500000    0        0       0",
      "       .2500000    3        0       3",
      "   ",
      "  Performance after removing first hidden layer",
      "   ",
      "       .2500000    3        0       3",
  };
  EXPECT_EQ(env.console.out, testing::ConsoleLines(records));
  EXPECT_EQ(env.Report(), testing::FileLines(records));
  EXPECT_EQ(pruning.Cut(1), static_cast<float>(static_cast<double>(1e-8f) * 1.00001f));
  // The factor has to survive the rounding to float: the first cut must lie above the top score,
  // or the first row would not be the one without kept units.
  EXPECT_GT(pruning.Cut(1), 1e-8f);
  EXPECT_EQ(pruning.Cut(2), 1e-8f);
  EXPECT_EQ(pruning.Cut(3), 1e-8f);
  EXPECT_EQ(pruning.Cut(4), 0.0f);
  EXPECT_EQ(pruning.NonlinScore(1), 1e-8f);
  EXPECT_EQ(pruning.Nreq, 0);
}

// Weighted errors 3, 1, 5, 3: scores sorted 5, 3, 3, 1; cuts 5 * 1.00001,
// 4, 3, 2, 0; at the cut 3 both units of error 3 are kept (3 + 1e-8 > 3).
TEST(PruningTableTest, CutListFromSortedScores) {
  AnalysisEnv env;
  FlatAnalysis flat = FlatNetwork(env, {1, 4, 1});
  const float errors[] = {3, 1, 5, 3};
  for (int u = 1; u <= 4; ++u) flat.fits.FitErr(u, 1) = errors[u - 1];

  // No MSE can be as low as -1, so no row meets the limit and Nreq stays at the total of 4.
  const Pruning pruning = PruningTable(testNet, TestPatterns(), flat.stats, flat.fits, -1.0f);

  EXPECT_EQ(pruning.Cut(1), static_cast<float>(5.0 * 1.00001f));
  // Inner cuts are midpoints of neighbouring sorted scores: (5 + 3) / 2 = 4, (3 + 3) / 2 = 3, (3 +
  // 1) / 2 = 2.
  EXPECT_EQ(pruning.Cut(2), 4.0f);
  EXPECT_EQ(pruning.Cut(3), 3.0f);
  EXPECT_EQ(pruning.Cut(4), 2.0f);
  EXPECT_EQ(pruning.Cut(5), 0.0f);
  const std::vector<std::string> rows = RowLines(Lines(env.Report()));
  // Five cut rows, then the layer-removal row, which counts all 4 units. Cuts 3 and 2 both keep
  // the units of error 5, 3 and 3.
  const int nh[] = {0, 1, 3, 3, 4, 4};
  ASSERT_EQ(rows.size(), 6u);
  for (int r = 0; r < 6; ++r) EXPECT_EQ(Field(rows[r], 34, 4), nh[r]) << rows[r];
  EXPECT_EQ(pruning.Nreq, 4);
}

// The hidden layer exists but is empty, so its removal is still measured. Both rows show 0 units.
TEST(PruningTableTest, NoHiddenUnitsOneCutRowAndTheLayerRemovalRow) {
  AnalysisEnv env;
  const FlatAnalysis flat = FlatNetwork(env, {1, 0, 1});
  const Pruning pruning = PruningTable(testNet, TestPatterns(), flat.stats, flat.fits, 1.0f);
  EXPECT_EQ(pruning.Cut(1), 0.0f);
  const std::string report = env.Report();
  EXPECT_EQ(RowLines(Lines(report)),
            (std::vector<std::string>(2, "       .2500000    0        0       0")));
  EXPECT_NE(report.find(" Performance after removing first hidden layer"), std::string::npos);
  EXPECT_EQ(pruning.Nreq, 0);
}

// Without a hidden layer there is nothing to remove, so the caption must be missing as well.
TEST(PruningTableTest, TwoLayersOneCutRowOnly) {
  AnalysisEnv env;
  const FlatAnalysis flat = FlatNetwork(env, {1, 1});
  PruningTable(testNet, TestPatterns(), flat.stats, flat.fits, 1.0f);
  const std::string report = env.Report();
  EXPECT_EQ(RowLines(Lines(report)),
            (std::vector<std::string>{"       .2500000    0        0       0"}));
  EXPECT_EQ(report.find("Performance after"), std::string::npos);
}

// A trained-looking network with every analysis before the table: the
// rows' MSEs from the plain reference decide which row meets MaxMSE.
class RequiredUnitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(11);
    testing::MakeNetwork({3, 4, 3, 2}, rng, 2.0f);
    env_.WriteStore(testing::MakePatterns(60, rng, 0.1f));
    // The reply has to be waiting before OriginalPerformance is called.
    env_.replies.Reset("1\n");
    float answer = 0.0f;
    stats_ = OriginalPerformance(testNet, TestPatterns(), answer);
    fits_ = FitHiddenUnits(testNet, TestPatterns(), stats_);
    OutputSensitivity(testNet, fits_);
    pruning_ = PruningTable(testNet, TestPatterns(), stats_, fits_, -1.0f);
    EXPECT_EQ(pruning_.Nreq, stats_.NhTotal);
    // Taken before any RequiredFor call, since each one runs the table again.
    rows_ = RowLines(ConsoleRecords(env_.console.out));
    for (int r = 1; r <= stats_.NhTotal + 1; ++r) {
      // Each build writes into pruning_, where the loop still reads its later cuts, so a build
      // must leave the cut list alone. Entry r - 1 of mse_ and nh_ belongs to cut r.
      BuildNetwork(testNet, fits_, pruning_.Cut(r), pruning_);
      mse_.push_back(testing::ReferenceApproxMSE(stats_, pruning_));
      nh_.push_back(pruning_.Nh1 + pruning_.Nh2);
    }
    for (int k = 2; k <= 3; ++k) {
      BuildNetwork(testNet, fits_, RemovedLayer{k}, pruning_);
      mse_.push_back(testing::ReferenceApproxMSE(stats_, pruning_));
      // Removal rows show the full count of units, not the number kept.
      nh_.push_back(stats_.NhTotal);
    }
  }

  int RequiredFor(float limit) {
    return PruningTable(testNet, TestPatterns(), stats_, fits_, limit).Nreq;
  }

  AnalysisEnv env_;
  UnitStats stats_;
  UnitFits fits_;
  Pruning pruning_;
  std::vector<std::string> rows_;
  std::vector<float> mse_;
  std::vector<int> nh_;
};

TEST_F(RequiredUnitsTest, RowsShowTheReferenceMSE) {
  ASSERT_EQ(rows_.size(), mse_.size());
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    // Skips the blank control character in column 1. The comparison is of printed text, to seven
    // decimals.
    EXPECT_EQ(rows_[r].substr(1, 14), FormatFixed(mse_[r], 14, 7)) << r;
    EXPECT_EQ(Field(rows_[r], 34, 4), nh_[r]) << r;
  }
  EXPECT_EQ(mse_[stats_.NhTotal], stats_.OriginalMSE);  // the last cut row keeps every unit
}

TEST_F(RequiredUnitsTest, FirstRowMeetingTheLimitCounts) {
  EXPECT_EQ(RequiredFor(mse_[0]), 0);  // equal meets
  EXPECT_EQ(RequiredFor(std::numeric_limits<float>::max()), 0);
  float lowest = mse_[0];
  for (float m : mse_) lowest = std::fmin(lowest, m);
  // One float step below the lowest MSE of all rows, so nothing meets the limit.
  EXPECT_EQ(RequiredFor(std::nextafter(lowest, -1.0f)), stats_.NhTotal);
  // Covers cut rows only, because removal rows do not decide Nreq. MSEs need not fall from row to
  // row, so an earlier row may meet the limit of row r first. The search for it ends at r at the
  // latest.
  for (int r = 1; r <= stats_.NhTotal; ++r) {
    int first = 0;
    while (mse_[first] > mse_[r]) ++first;
    EXPECT_EQ(RequiredFor(mse_[r]), nh_[first]) << r;
  }
}

// Outputs made by the network with layer 2 linear and layer 3 kept: only the
// first layer-removal row has MSE 0, and it cannot lower Nreq.
TEST(PruningTableTest, OnlyLayerRemovalRowMeetingLeavesAllUnits) {
  AnalysisEnv env;
  std::mt19937 rng(5);
  testing::MakeNetwork({2, 2, 2, 1}, rng, 2.0f);
  std::vector<testing::Pattern> patterns = testing::MakePatterns(30, rng, 0.0f);
  env.WriteStore(patterns);
  env.replies.Reset("0\n");
  float answer = 0.0f;
  const UnitStats stats = OriginalPerformance(testNet, TestPatterns(), answer);
  UnitFits fits = FitHiddenUnits(testNet, TestPatterns(), stats);
  // Sorted 11, 10, 2, 1, the cuts are just above 11, then 10.5, 6, 1.5 and 0. They keep no unit,
  // unit 2, units 1 and 2, units 1, 2 and 4, then all, so no cut row has layer 2 linear with layer
  // 3 kept.
  const float errors[] = {10, 11, 1, 2};  // layer 2 ranks above layer 3
  for (int u = 1; u <= 4; ++u) fits.FitErr(u, 1) = errors[u - 1];
  Pruning removed;
  BuildNetwork(testNet, fits, RemovedLayer{2}, removed);
  // Only the wanted outputs change. The inputs stay, so the units' net statistics and fits still
  // belong to these patterns.
  for (testing::Pattern& p : patterns) p.dout = testing::ApproxOutputs(stats, removed, p.x);
  env.WriteStore(patterns);

  // A limit of 0 is met only by a row that reproduces the outputs exactly.
  Pruning pruning = PruningTable(testNet, TestPatterns(), stats, fits, 0.0f);

  EXPECT_EQ(pruning.Nreq, 4);
  const std::vector<std::string> rows = RowLines(Lines(env.Report()));
  ASSERT_EQ(rows.size(), 7u);
  // Rows 0 to 4 are the cut rows, so index 5 is the removal of the first hidden layer.
  EXPECT_EQ(rows[5], "       .0000000    2        2       4");
  // Confirms that no cut row reaches 0, so Nreq is 4 because none met the limit.
  for (int r = 1; r <= 5; ++r) {
    BuildNetwork(testNet, fits, pruning.Cut(r), pruning);
    EXPECT_GT(testing::ReferenceApproxMSE(stats, pruning), 0.0f) << r;
  }
}

}  // namespace
}  // namespace vorlix
