// output_sensitivity_test.cc: output sensitivities of one and two hidden
// layers worked by hand, and the weighting of the fit errors.
#include "analysis/output_sensitivity.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "analysis/fit_hidden_units.h"
#include "analysis_support.h"
#include "eval/original_performance.h"
#include "test_network.h"

namespace vorlix {
namespace {

void Layers(const std::vector<int>& units) {
  testing::ResetTables();
  Nl = static_cast<int32_t>(units.size());
  int k = 1;
  for (int n : units) Nu(k++) = n;
}

TEST(OutputSensitivityTest, OneHiddenLayerSumsSquaredOutputWeights) {
  Layers({1, 2, 2});
  UnitFits fits;
  Wh(3, 2, 1, 1) = 2.0f;
  Wh(3, 2, 2, 1) = 3.0f;  // unit 2 has no output weights
  for (int u = 1; u <= 2; ++u) {
    fits.FitErr(u, 0) = 0.5f;
    fits.FitErr(u, 1) = 0.25f;
    fits.FitErr(u, 2) = 0.125f;
  }

  const OutputSensitivities sens = OutputSensitivity(testNet, fits);

  EXPECT_EQ(sens.OutSens(2, 1), 13.0f);
  EXPECT_EQ(fits.FitErr(1, 0), 6.5f);
  EXPECT_EQ(fits.FitErr(1, 1), 3.25f);
  EXPECT_EQ(fits.FitErr(1, 2), 1.625f);
  for (int d = 0; d <= 2; ++d) EXPECT_EQ(fits.FitErr(2, d), 0.0f);
}

// 1 + 2^-24 + 2^-24: each addition to the binary32 sum rounds back to 1,
// where a binary64 sum would end at 1 + 2^-23.
TEST(OutputSensitivityTest, SumOverOutputsRoundsAfterEveryTerm) {
  Layers({1, 1, 3});
  UnitFits fits;
  Wh(3, 2, 1, 1) = 1.0f;
  Wh(3, 2, 2, 1) = 0x1p-12f;
  Wh(3, 2, 3, 1) = 0x1p-12f;
  const OutputSensitivities sens = OutputSensitivity(testNet, fits);
  EXPECT_EQ(sens.OutSens(2, 1), 1.0f);
}

// Two output weights whose squares are not binary32 values: each square is
// formed in binary64 and only the sum is rounded to binary32, giving
// 0x1.e29bdp+1; squares rounded to binary32 first would give 0x1.e29bcep+1.
// The same weights as output weights of layer 3, and as direct weights of
// layer 2 with no paths through layer 3, give the same sum.
struct SquareCase {
  const char* name;
  std::vector<int> units;
  int k;      // the layer of the weighted unit
  int layer;  // the layer its weights go to
};

void PrintTo(const SquareCase& c, std::ostream* os) { *os << c.name; }

class SquaredWeightTest : public ::testing::TestWithParam<SquareCase> {};

TEST_P(SquaredWeightTest, SquaresAreFormedInBinary64) {
  const SquareCase& c = GetParam();
  Layers(c.units);
  UnitFits fits;
  fits.Nv = 4;
  Wh(c.layer, c.k, 1, 1) = 0x1.c3398p-1f;
  Wh(c.layer, c.k, 2, 1) = 0x1.baf05p+0f;
  const OutputSensitivities sens = OutputSensitivity(testNet, fits);
  EXPECT_EQ(sens.OutSens(c.k, 1), 0x1.e29bdp+1f);
}

INSTANTIATE_TEST_SUITE_P(Layers, SquaredWeightTest,
                         ::testing::Values(SquareCase{"OneHiddenLayer", {1, 1, 2}, 2, 3},
                                           SquareCase{"SecondHiddenLayer", {1, 1, 1, 2}, 3, 4},
                                           SquareCase{"DirectWeights", {1, 1, 1, 2}, 2, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// Layer 3 models: unit 1 QuadLin 0.5, QuadSq 0.25, NetSum 8, NetSqSum 20;
// unit 2 QuadLin 1, QuadSq 0.5, NetSum 4, NetSqSum 8; 4 patterns.
class TwoHiddenLayersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Layers({1, 1, 2, 1});
    fits_.Nv = 4;
    fits_.QuadLin(1) = 0.5f;
    fits_.QuadSq(1) = 0.25f;
    fits_.NetSum(1) = 8.0f;
    fits_.NetSqSum(1) = 20.0f;
    fits_.QuadLin(2) = 1.0f;
    fits_.QuadSq(2) = 0.5f;
    fits_.NetSum(2) = 4.0f;
    fits_.NetSqSum(2) = 8.0f;
  }

  UnitFits fits_;
};

TEST_F(TwoHiddenLayersTest, SlopeProducts) {
  const OutputSensitivities sens = OutputSensitivity(testNet, fits_);
  // 0.25 + 2 (0.25 + 0.25) + 4 * 0.0625 * 5
  EXPECT_EQ(sens.SlopeProd(1, 1), 2.5f);
  // 0.5 + 2 (0.5 * 0.5 * 1 + 1 * 0.25 * 2) + 4 * 0.25 * 0.5 * 2
  EXPECT_EQ(sens.SlopeProd(1, 2), 3.0f);
  EXPECT_EQ(sens.SlopeProd(2, 1), 3.0f);
  // 1 + 2 (0.5 + 0.5) + 4 * 0.25 * 2
  EXPECT_EQ(sens.SlopeProd(2, 2), 5.0f);
}

// Without direct connections to the output only the paths through layer 3
// count: 3 * sens.SlopeProd(1,1) * 2 * 3 * 2 = 90.
TEST_F(TwoHiddenLayersTest, PathsOnlyWithoutDirectConnection) {
  Wh(3, 2, 1, 1) = 2.0f;
  Wh(4, 3, 1, 1) = 3.0f;
  fits_.SlopeMean(1) = 1.5f;
  fits_.FitErr(1, 1) = 0.5f;
  fits_.FitErr(2, 1) = 0.5f;
  const OutputSensitivities sens = OutputSensitivity(testNet, fits_);
  EXPECT_EQ(sens.OutSens(3, 1), 9.0f);
  EXPECT_EQ(sens.OutSens(3, 2), 0.0f);
  EXPECT_EQ(sens.OutSens(2, 1), 90.0f);
  EXPECT_EQ(fits_.FitErr(1, 1), 45.0f);
  EXPECT_EQ(fits_.FitErr(2, 1), 4.5f);
  EXPECT_EQ(fits_.FitErr(3, 1), 0.0f);
}

// With a direct weight 1: t = 1 * (3 * 2 * 1.5) + 90, and 1^2 on top.
TEST_F(TwoHiddenLayersTest, DirectWeightAddsItsSquareAndCrossTerm) {
  Wh(3, 2, 1, 1) = 2.0f;
  Wh(4, 3, 1, 1) = 3.0f;
  Wh(4, 2, 1, 1) = 1.0f;
  fits_.SlopeMean(1) = 1.5f;
  const OutputSensitivities sens = OutputSensitivity(testNet, fits_);
  EXPECT_EQ(sens.OutSens(2, 1), 100.0f);
}

// Both layer-3 units on the paths: the double sum runs over a and b,
// with sens.SlopeProd(b, a).
TEST_F(TwoHiddenLayersTest, PathsThroughTwoUnits) {
  Wh(3, 2, 1, 1) = 1.0f;
  Wh(3, 2, 2, 1) = 2.0f;
  Wh(4, 3, 1, 1) = 1.0f;
  Wh(4, 3, 1, 2) = 1.0f;
  const OutputSensitivities sens = OutputSensitivity(testNet, fits_);
  // a=1,b=1: 2.5; a=1,b=2: 3 * 2 = 6; a=2,b=1: 3 * 2 = 6; a=2,b=2: 5 * 4 = 20.
  EXPECT_EQ(sens.OutSens(2, 1), 34.5f);
  EXPECT_EQ(sens.OutSens(3, 1), 1.0f);
}

}  // namespace
}  // namespace vorlix
