// pruned_network_test.cc: reordering of hidden units, folding of linear
// units into later layers, and the last operation's lines and rebuild.
#include "analysis/pruned_network.h"

#include <gtest/gtest.h>

#include "analysis/fit_hidden_units.h"
#include "analysis/pruning_table.h"
#include "analysis_support.h"
#include "app/dialogue_steps.h"
#include "eval/original_performance.h"
#include "test_network.h"

namespace vorlix {
namespace {

using testing::AnalysisEnv;

void Layers(std::initializer_list<int> units) {
  Nl = static_cast<int32_t>(units.size());
  int k = 1;
  for (int n : units) Nu(k++) = n;
}

// Roles linear, kept, linear, kept in both hidden layers of a four-layer
// network: units 1..4 become former 4, 2, 3, 1, and every entry of a unit
// moves with it.
TEST(ReorderUnitsTest, MovesEveryEntryWithItsUnit) {
  testing::ResetTables();
  UnitStats stats;
  Pruning pruning;
  Layers({2, 4, 4, 2});
  const int former[] = {0, 4, 2, 3, 1};
  for (int i = 1; i <= 4; ++i) {
    for (int k = 2; k <= 3; ++k) {
      const int u = k == 2 ? i : 4 + i;
      pruning.Role(u) = i % 2 == 1 ? kLinearUnit : kKeptUnit;
      Th(k, i) = 10.0f * k + i;
      stats.NetMean(u) = static_cast<float>(u);
      stats.NetScale(u) = 10.0f + u;
      for (int s = 1; s <= 9; ++s) pruning.Coef(k, i, s) = 100.0f * k + 10.0f * i + s;
      for (int l = 1; l <= 2; ++l) Wi(k, i, l) = 300.0f * k + 10.0f * i + l;
    }
    for (int l = 1; l <= 4; ++l) Wh(3, 2, i, l) = 10.0f * i + l;
    for (int m = 1; m <= 2; ++m) {
      Wh(4, 2, m, i) = 100.0f * m + i;
      Wh(4, 3, m, i) = 200.0f * m + i;
    }
  }

  ReorderUnits(testNet, stats, pruning);

  EXPECT_EQ(Nu(2), 4);
  EXPECT_EQ(Nu(3), 4);
  for (int i = 1; i <= 4; ++i) {
    const int f = former[i];
    SCOPED_TRACE(i);
    for (int k = 2; k <= 3; ++k) {
      const int u = k == 2 ? i : 4 + i;
      const int fu = k == 2 ? f : 4 + f;
      EXPECT_EQ(pruning.Role(u), i <= 2 ? kKeptUnit : kLinearUnit);
      EXPECT_EQ(Th(k, i), 10.0f * k + f);
      EXPECT_EQ(stats.NetMean(u), static_cast<float>(fu));
      EXPECT_EQ(stats.NetScale(u), 10.0f + fu);
      for (int s = 1; s <= 9; ++s) EXPECT_EQ(pruning.Coef(k, i, s), 100.0f * k + 10.0f * f + s);
      for (int l = 1; l <= 2; ++l) EXPECT_EQ(Wi(k, i, l), 300.0f * k + 10.0f * f + l);
    }
    for (int l = 1; l <= 4; ++l) EXPECT_EQ(Wh(3, 2, i, l), 10.0f * f + former[l]);
    for (int m = 1; m <= 2; ++m) {
      EXPECT_EQ(Wh(4, 2, m, i), 100.0f * m + f);
      EXPECT_EQ(Wh(4, 3, m, i), 200.0f * m + f);
    }
  }
}

TEST(ReorderUnitsTest, AllLinearLayerIsLeftAsItIsAndFoldsToNoUnits) {
  testing::ResetTables();
  UnitStats stats;
  Pruning pruning;
  Layers({1, 3, 1});
  for (int i = 1; i <= 3; ++i) {
    pruning.Role(i) = kLinearUnit;
    Th(2, i) = static_cast<float>(i);
    stats.NetScale(i) = 1.0f;
  }
  ReorderUnits(testNet, stats, pruning);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(Th(2, i), static_cast<float>(i));
  FoldLinearUnits(testNet, stats, pruning);
  EXPECT_EQ(Nu(2), 0);
}

// c1 = 0.5, c2 = 0.25, mean 0, scale 2: a = b = 0.5. The output's
// threshold grows by (1 * 0.5 + 0.5) * 2 and each input weight by
// 2 * Wi(2,1,l) * 0.5.
TEST(FoldLinearUnitsTest, ThreeLayerUnitGoesIntoOutputThresholdAndInputWeights) {
  testing::ResetTables();
  UnitStats stats;
  Pruning pruning;
  Layers({2, 1, 1});
  pruning.Role(1) = kLinearUnit;
  pruning.Coef(2, 1, 1) = 0.5f;
  pruning.Coef(2, 1, 2) = 0.25f;
  stats.NetMean(1) = 0.0f;
  stats.NetScale(1) = 2.0f;
  Th(2, 1) = 1.0f;
  Wi(2, 1, 1) = 3.0f;
  Wi(2, 1, 2) = -1.0f;
  Wh(3, 2, 1, 1) = 2.0f;
  Th(3, 1) = 0.25f;
  Wi(3, 1, 1) = 0.5f;

  FoldLinearUnits(testNet, stats, pruning);

  EXPECT_EQ(Nu(2), 0);
  EXPECT_EQ(Th(3, 1), 2.25f);
  EXPECT_EQ(Wi(3, 1, 1), 3.5f);
  EXPECT_EQ(Wi(3, 1, 2), -1.0f);
}

// Layer-3 unit linear, layer 2 kept: the output layer receives the unit's
// paths from the inputs and from layer 2. Its number is Nu(2) + 1 = 3.
TEST(FoldLinearUnitsTest, FourLayerUnitOfLayerThree) {
  testing::ResetTables();
  UnitStats stats;
  Pruning pruning;
  Layers({1, 2, 1, 1});
  pruning.Role(1) = pruning.Role(2) = kKeptUnit;
  pruning.Role(3) = kLinearUnit;
  pruning.Coef(3, 1, 1) = 1.0f;
  pruning.Coef(3, 1, 2) = 0.5f;
  stats.NetMean(1) = 100.0f;  // the wrong numbers would give other values
  stats.NetMean(3) = 2.0f;
  stats.NetScale(3) = 0.25f;  // a = 0.75, b = 0.125
  Th(3, 1) = 2.0f;
  Wi(3, 1, 1) = 8.0f;
  Wh(3, 2, 1, 1) = 16.0f;
  Wh(3, 2, 1, 2) = -2.0f;
  Wh(4, 3, 1, 1) = 4.0f;
  Th(4, 1) = 1.0f;
  Wh(4, 2, 1, 2) = 3.0f;

  FoldLinearUnits(testNet, stats, pruning);

  EXPECT_EQ(Nu(2), 2);
  EXPECT_EQ(Nu(3), 0);
  EXPECT_EQ(Th(4, 1), 1.0f + (2.0f * 0.125f + 0.75f) * 4.0f);
  EXPECT_EQ(Wi(4, 1, 1), 4.0f);
  EXPECT_EQ(Wh(4, 2, 1, 1), 8.0f);
  EXPECT_EQ(Wh(4, 2, 1, 2), 3.0f - 1.0f);
}

// Layer 2 is folded first and its contribution reaches the outputs through
// the layer-3 unit folded next, which keeps its number Nu(2) + 1 of the
// loaded layer 2 and passes on only the kept layer-2 unit.
TEST(FoldLinearUnitsTest, LayerTwoThenLayerThreeWithLoadedNumbers) {
  testing::ResetTables();
  UnitStats stats;
  Pruning pruning;
  Layers({1, 2, 1, 1});
  pruning.Role(1) = kKeptUnit;
  pruning.Role(2) = kLinearUnit;  // output 0.5 + 0.5 * net = 1 + x
  pruning.Coef(2, 2, 1) = 0.5f;
  pruning.Coef(2, 2, 2) = 0.25f;
  stats.NetScale(2) = 2.0f;
  Wi(2, 2, 1) = 2.0f;
  Th(2, 2) = 1.0f;
  pruning.Role(3) = kLinearUnit;  // output 0.75 + 0.125 * net
  pruning.Coef(3, 1, 1) = 1.0f;
  pruning.Coef(3, 1, 2) = 0.5f;
  stats.NetMean(3) = 2.0f;
  stats.NetScale(3) = 0.25f;
  Wh(3, 2, 1, 1) = 1.0f;
  Wh(3, 2, 1, 2) = 2.0f;
  Wh(4, 3, 1, 1) = 4.0f;

  FoldLinearUnits(testNet, stats, pruning);

  // Output = 4 * (1 + 0.125 * act(2,1) + 0.25 * x).
  EXPECT_EQ(Nu(2), 1);
  EXPECT_EQ(Nu(3), 0);
  EXPECT_EQ(Th(3, 1), 2.0f);
  EXPECT_EQ(Wi(3, 1, 1), 2.0f);
  EXPECT_EQ(Th(4, 1), 4.0f);
  EXPECT_EQ(Wi(4, 1, 1), 1.0f);
  EXPECT_EQ(Wh(4, 2, 1, 1), 0.5f);
  EXPECT_EQ(Wh(4, 2, 1, 2), 0.0f);
}

class PrunedNetworkTest : public ::testing::Test {
 protected:
  // Two layer-2 units with the fit 0.5 + 0.25 z (unit 1: mean 1, unit 2:
  // mean 0, both scale 2) and weighted errors 0.5 and 0.25.
  void SetUp() override {
    Layers({2, 2, 1});
    stats_.NhTotal = 2;
    stats_.OriginalMSE = 0.0123456f;
    for (int u = 1; u <= 2; ++u) {
      fits_.PowSum(u, 0) = 4.0;
      fits_.PowSum(u, 2) = 4.0;
      fits_.CrossSum(u, 0) = 2.0;
      fits_.CrossSum(u, 1) = 1.0;
      stats_.NetScale(u) = 2.0f;
    }
    stats_.NetMean(1) = 1.0f;
    fits_.FitErr(1, 1) = 0.5f;
    fits_.FitErr(2, 1) = 0.25f;
    pruning_.Cut(1) = static_cast<float>(0.5 * static_cast<double>(1.00001f));
    pruning_.Cut(2) = 0.375f;
    pruning_.Cut(3) = 0.0f;
    Th(2, 1) = 1.0f;
    Th(2, 2) = -1.0f;
    Wi(2, 1, 1) = 3.0f;
    Wi(2, 1, 2) = -1.0f;
    Wi(2, 2, 1) = 1.0f;
    Wi(2, 2, 2) = 2.0f;
    Wh(3, 2, 1, 1) = 2.0f;
    Wh(3, 2, 1, 2) = -4.0f;
    Th(3, 1) = 0.25f;
    Wi(3, 1, 1) = 0.5f;
  }

  AnalysisEnv env_;
  UnitStats stats_;
  UnitFits fits_;
  Pruning pruning_;
};

TEST_F(PrunedNetworkTest, WritesItsLinesAndKeepsEveryUnitForAllHiddenUnits) {
  pruning_.Nreq = 2;
  PrunedNetwork(testNet, stats_, fits_, pruning_);

  EXPECT_EQ(
      env_.console.out,
      testing::ConsoleLines({" Original sigmoid net training error;  MSE  =       .0123456", "    ",
                             " Last Operation; save pruned network to disk", "    "}));
  EXPECT_EQ(env_.Report(), testing::FileLines({"  Required number of hidden units;           2"}));
  EXPECT_EQ(pruning_.Nh1, 2);
  EXPECT_EQ(Nu(2), 2);
  EXPECT_EQ(Th(2, 1), 1.0f);
  EXPECT_EQ(Th(2, 2), -1.0f);
  EXPECT_EQ(Wh(3, 2, 1, 2), -4.0f);
  EXPECT_EQ(Th(3, 1), 0.25f);
}

// Output = 0.25 + 0.5 x1 + 2 (0.5 net1) - 4 (0.5 + 0.5 net2)
//        = 1.25 + 1.5 x1 - 5 x2.
TEST_F(PrunedNetworkTest, NoHiddenUnitsRequiredFoldsThemAll) {
  pruning_.Nreq = 0;
  PrunedNetwork(testNet, stats_, fits_, pruning_);

  EXPECT_EQ(pruning_.Nh1, 0);
  EXPECT_EQ(pruning_.Nh2, 0);
  EXPECT_EQ(Nu(2), 0);
  EXPECT_EQ(Th(3, 1), 1.25f);
  EXPECT_EQ(Wi(3, 1, 1), 1.5f);
  EXPECT_EQ(Wi(3, 1, 2), -5.0f);
}

TEST_F(PrunedNetworkTest, OneRequiredUnitKeepsTheLeastLinear) {
  pruning_.Nreq = 1;
  PrunedNetwork(testNet, stats_, fits_, pruning_);

  // Unit 2 (error 0.25) is folded: output += -4 (0.5 + 0.5 net2).
  EXPECT_EQ(pruning_.Nh1, 1);
  EXPECT_EQ(Nu(2), 1);
  EXPECT_EQ(Th(2, 1), 1.0f);
  EXPECT_EQ(Th(3, 1), 0.25f);
  EXPECT_EQ(Wi(3, 1, 1), -1.5f);
  EXPECT_EQ(Wi(3, 1, 2), -4.0f);
  EXPECT_EQ(Wh(3, 2, 1, 1), 2.0f);
}

}  // namespace
}  // namespace vorlix
