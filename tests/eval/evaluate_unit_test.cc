// evaluate_unit_test.cc: the one-unit forward pass: the limit of hidden
// net inputs, linear outputs, flag 2, and one rounding a term in order.
#include "eval/evaluate_unit.h"

#include <gtest/gtest.h>

#include "net_fixture.h"

namespace vorlix {
namespace {

using EvaluateUnitTest = testing::NetFixture;

// One input of value 1, one hidden unit, one output unit.
void OneHiddenUnit(float weight, UnitValues& values) {
  values.X(1) = 1.0f;
  Wi(2, 1, 1) = weight;
}

TEST_F(EvaluateUnitTest, HiddenNetInputIsLimitedAndStored) {
  struct Row {
    float weight, net, act;
  };
  const Row rows[] = {
      {50.0f, 35.0f, 1.0f}, {-50.0f, -35.0f, 0x1.6b771ap-51f},  // 1 / (1 + e^35)
      {35.0f, 35.0f, 1.0f}, {-35.0f, -35.0f, 0x1.6b771ap-51f}, {2.0f, 2.0f, 0x1.c2f7d6p-1f},
  };
  SetLayers({1, 1, 1});
  for (const Row& r : rows) {
    OneHiddenUnit(r.weight, values_);
    EvaluateUnit(testNet, 2, 1, Nl, kWithActivation, values_);
    EXPECT_EQ(values_.Net(2, 1), r.net) << r.weight;
    EXPECT_EQ(values_.Act(2, 1), r.act) << r.weight;
  }
}

TEST_F(EvaluateUnitTest, OutputUnitIsLinearAndNotLimited) {
  SetLayers({1, 1});
  values_.X(1) = 1.0f;
  Wi(2, 1, 1) = 50.0f;
  EvaluateUnit(testNet, 2, 1, Nl, kWithActivation, values_);
  EXPECT_EQ(values_.Net(2, 1), 50.0f);
  EXPECT_EQ(values_.Act(2, 1), 50.0f);
}

TEST_F(EvaluateUnitTest, FlagTwoSetsOnlyTheUnlimitedNetInput) {
  SetLayers({1, 1, 1});
  OneHiddenUnit(50.0f, values_);
  values_.Act(2, 1) = 0.125f;
  EvaluateUnit(testNet, 2, 1, Nl, kNetInputOnly, values_);
  EXPECT_EQ(values_.Net(2, 1), 50.0f);
  EXPECT_EQ(values_.Act(2, 1), 0.125f);
}

TEST_F(EvaluateUnitTest, ZeroWeightsGiveTheThreshold) {
  SetLayers({2, 2, 1});
  values_.X(1) = 3.0f;
  values_.X(2) = -4.0f;
  Th(2, 2) = 0.75f;
  Th(3, 1) = -1.5f;
  values_.Act(2, 1) = 0.5f;
  EvaluateUnit(testNet, 2, 2, Nl, kWithActivation, values_);
  EXPECT_EQ(values_.Net(2, 2), 0.75f);
  EXPECT_EQ(values_.Act(2, 2), 0x1.5bbd5p-1f);  // sigmoid(0.75)
  EvaluateUnit(testNet, 3, 1, Nl, kWithActivation, values_);
  EXPECT_EQ(values_.Net(3, 1), -1.5f);
  EXPECT_EQ(values_.Act(3, 1), -1.5f);
}

// (1 + 2^-12)^2 = 1 + 2^-11 + 2^-24: fused after -1 it keeps the 2^-24;
// rounded first, or added in the other order, it loses it.
TEST_F(EvaluateUnitTest, EachTermIsOneFusedMultiplyAddInOrder) {
  SetLayers({2, 1});
  Wi(2, 1, 1) = -1.0f;
  values_.X(1) = 1.0f;
  Wi(2, 1, 2) = 1.0f + 0x1p-12f;
  values_.X(2) = 1.0f + 0x1p-12f;
  EvaluateUnit(testNet, 2, 1, Nl, kWithActivation, values_);
  EXPECT_EQ(values_.Net(2, 1), 0x1p-11f + 0x1p-24f);
}

// The threshold is added last and rounds once: 2^-24 + 1 is a tie that
// rounds to 1, whereas 1 + 2^-24 + 2^-24 summed from 1 would not.
TEST_F(EvaluateUnitTest, ThresholdIsAddedAfterTheSources) {
  SetLayers({2, 1});
  values_.X(1) = 0x1p-24f;
  values_.X(2) = 0x1p-24f;
  Wi(2, 1, 1) = 1.0f;
  Wi(2, 1, 2) = 1.0f;
  Th(2, 1) = 1.0f;
  EvaluateUnit(testNet, 2, 1, Nl, kWithActivation, values_);
  EXPECT_EQ(values_.Net(2, 1), 1.0f + 0x1p-23f);
}

TEST_F(EvaluateUnitTest, SourcesRunOverLayersFromLs) {
  SetLayers({1, 1, 1, 1});
  values_.X(1) = 1.0f;
  values_.Act(2, 1) = 0.5f;
  values_.Act(3, 1) = 0.25f;
  Wi(4, 1, 1) = 100.0f;
  Wh(4, 2, 1, 1) = 10.0f;
  Wh(4, 3, 1, 1) = 4.0f;
  EvaluateUnit(testNet, 4, 1, Nl, kWithActivation, values_);
  EXPECT_EQ(values_.Net(4, 1), 106.0f);
  Ls(4) = 3;
  EvaluateUnit(testNet, 4, 1, Nl, kWithActivation, values_);
  EXPECT_EQ(values_.Net(4, 1), 1.0f);
}

}  // namespace
}  // namespace vorlix
