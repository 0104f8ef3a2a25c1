// fit_hidden_units_test.cc: the power and cross sums of the second pass,
// the fits and their errors, the quadratic models of a second hidden layer,
// and the dead unit whose fits meet the singular-matrix pause.
#include "analysis/fit_hidden_units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "analysis_support.h"
#include "app/dialogue_steps.h"
#include "eval/evaluate_unit.h"
#include "eval/original_performance.h"
#include "linalg/solver.h"
#include "test_network.h"

namespace vorlix {
namespace {

using testing::AnalysisEnv;

// One input, hidden units with net = weight * x, one output; the units'
// statistics with scale 1.
UnitStats OneInputNetwork(std::initializer_list<float> hiddenWeights) {
  UnitStats stats;
  Nl = 3;
  Nu(1) = 1;
  Nu(2) = static_cast<int32_t>(hiddenWeights.size());
  Nu(3) = 1;
  Ls(2) = Ls(3) = 1;
  int i = 1;
  for (float w : hiddenWeights) {
    Wi(2, i, 1) = w;
    stats.NetScale(i) = 1.0f;
    ++i;
  }
  return stats;
}

// Inputs 1, 50, -1, 0: the nets 1, 35 (limited), -1, 0 are z itself.
TEST(FitHiddenUnitsTest, PowerAndCrossSumsInStoreOrder) {
  AnalysisEnv env;
  UnitStats stats = OneInputNetwork({1.0f});
  env.WriteStore({{{1}, {0}}, {{50}, {0}}, {{-1}, {0}}, {{0}, {0}}});
  stats.RecipNv = 0.25f;

  const UnitFits fits = FitHiddenUnits(testNet, TestPatterns(), stats);

  const double expected[] = {4, 35, 1227, 42875, 1500627};
  for (int j = 0; j <= 4; ++j) EXPECT_EQ(fits.PowSum(1, j), expected[j]) << j;
  const double a1 = Sigmoid(1.0f), am1 = Sigmoid(-1.0f);
  EXPECT_EQ(fits.CrossSum(1, 0), a1 + 1.0 + am1 + 0.5);
  EXPECT_EQ(fits.CrossSum(1, 1), a1 + 35.0 - am1 + 0.0);
  EXPECT_EQ(fits.CrossSum(1, 2), a1 + 1225.0 + am1 + 0.0);

  EXPECT_EQ(env.console.out, " ");
  EXPECT_EQ(env.Report(), "");
  // The next pass reads the store from its first record again, wherever
  // this one left it.
  const UnitFits again = FitHiddenUnits(testNet, TestPatterns(), stats);
  for (int j = 0; j <= 4; ++j) EXPECT_EQ(again.PowSum(1, j), expected[j]) << j;
}

// Errors of the fits of degree 0, 1, 2 of a sigmoid unit: the degree-0
// error is the variance of the activation, and no degree does worse than
// the one below it.
TEST(FitHiddenUnitsTest, ErrorsShrinkWithDegree) {
  AnalysisEnv env;
  UnitStats stats = OneInputNetwork({1.5f});
  std::vector<testing::Pattern> patterns;
  double sum = 0, sumSq = 0;
  UnitValues values;
  for (int p = 0; p < 40; ++p) {
    const float x = -2.0f + 0.1f * p;
    patterns.push_back({{x}, {0}});
    values.X(1) = x;
    EvaluateUnit(testNet, 2, 1, Nl, kWithActivation, values);
    sum += values.Act(2, 1);
    sumSq += static_cast<double>(values.Act(2, 1)) * values.Act(2, 1);
  }
  env.WriteStore(patterns);
  stats.RecipNv = static_cast<float>(1.0 / 40);
  stats.ActSq(1) = static_cast<float>(sumSq / 40);

  const UnitFits fits = FitHiddenUnits(testNet, TestPatterns(), stats);

  const double mean = sum / 40;
  EXPECT_NEAR(fits.FitErr(1, 0), sumSq / 40 - mean * mean, 1e-6);
  EXPECT_LE(fits.FitErr(1, 1), fits.FitErr(1, 0));
  EXPECT_LE(fits.FitErr(1, 2), fits.FitErr(1, 1) + 1e-6f);
  EXPECT_GT(fits.FitErr(1, 1), 1e-5f);  // a sigmoid over [-3, 3] is not a line
}

// Nets 35, -35, -35 (limited from 100, -100, -100), mean 1, scale 1/32:
// activations 1 and sigmoid(-35). The errors below were worked step by step
// with every binary32 and binary64 rounding of the fit: E1 summed in
// binary64 and rounded once, E2 rounded after every term. A binary64 E2
// gives 1.4e-9 at degree 1 instead of 0; a binary32 E1 changes degree 1 too.
TEST(FitHiddenUnitsTest, FitErrorsRoundAsSpecified) {
  AnalysisEnv env;
  UnitStats stats = OneInputNetwork({1.0f});
  env.WriteStore({{{100}, {0}}, {{-100}, {0}}, {{-100}, {0}}});
  stats.NetMean(1) = 1.0f;
  stats.NetScale(1) = 0.03125f;
  stats.RecipNv = 1.0f / 3.0f;
  stats.ActSq(1) = 1.0f / 3.0f;

  const UnitFits fits = FitHiddenUnits(testNet, TestPatterns(), stats);

  EXPECT_EQ(fits.FitErr(1, 0), 0x1.c71c72p-3f);
  EXPECT_EQ(fits.FitErr(1, 1), 0.0f);
  EXPECT_EQ(fits.FitErr(1, 2), -0x1p-25f);
  // The degree-2 coefficients, solved from the sums as the fit solved them.
  LinearSystem fit = FitSystem(fits, 1, 2);
  SolveSystem(3, fit);
  EXPECT_EQ(fit.SysRhs(1), 0x1.5c9bbap-7f);
  EXPECT_EQ(fit.SysRhs(2), 0x1.ef14aep-2f);
  EXPECT_EQ(fit.SysRhs(3), 0x1.af76d6p-2f);
}

// Each term of E2 is (c_s * c_r) * P_(r+s), the exact product of the two
// coefficients times the sum: with these four patterns (found by a search
// of random fits) c_s * (c_r * P) and (c_s * P) * c_r both round the
// degree-1 E2 to 0x1.0bd82p-9 instead of 0x1.0bd81ep-9, and the error to
// 0x1.8ece8p-14.
TEST(FitHiddenUnitsTest, FitErrorTermsMultiplyTheCoefficientsFirst) {
  AnalysisEnv env;
  UnitStats stats = OneInputNetwork({1.0f});
  env.WriteStore({{{-0x1.2bd234p+1f}, {0}},
                  {{-0x1.e263c2p+1f}, {0}},
                  {{-0x1.3cc10ep+2f}, {0}},
                  {{-0x1.0186d4p+2f}, {0}}});
  stats.NetMean(1) = 0x1.b0f6eap-1f;
  stats.NetScale(1) = 0x1.6978d4p-1f;
  stats.RecipNv = 0.25f;
  stats.ActSq(1) = 0x1.184e88p-9f;  // as the first pass leaves it

  const UnitFits fits = FitHiddenUnits(testNet, TestPatterns(), stats);

  EXPECT_EQ(fits.FitErr(1, 1), 0x1.8ece4p-14f);
}

// A unit whose net input is 0 for every pattern: its fits of degree 1 and 2
// meet one and two zero rows; each pauses, and the fits come out as the
// mean activation 0.5 with errors 0.
TEST(FitHiddenUnitsTest, DeadUnitPausesAndFitsItsMean) {
  AnalysisEnv env;
  UnitStats stats = OneInputNetwork({0.0f, 1.0f});
  env.WriteStore({{{1}, {0}}, {{2}, {0}}, {{-1}, {0}}, {{0}, {0}}});
  stats.RecipNv = 0.25f;
  stats.ActSq(1) = 0.25f;

  const UnitFits fits = FitHiddenUnits(testNet, TestPatterns(), stats);

  EXPECT_EQ(env.console.out, "Singular matrix.\r\nSingular matrix.\r\nSingular matrix.\r\n ");
  for (int d = 0; d <= 2; ++d) EXPECT_EQ(fits.FitErr(1, d), 0.0f) << d;
  EXPECT_EQ(fits.CrossSum(1, 0), 2.0);
}

// Four layers: the quadratic model of the layer-3 unit describes the sums of
// its raw net input and its slope.
TEST(FitHiddenUnitsTest, QuadraticModelOfSecondHiddenLayer) {
  AnalysisEnv env;
  std::mt19937 rng(7);
  testing::MakeNetwork({2, 2, 1, 1}, rng, 1.5f);
  UnitStats stats;
  const std::vector<testing::Pattern> patterns = testing::MakePatterns(50, rng, 0.0f);
  env.WriteStore(patterns);
  stats.RecipNv = static_cast<float>(1.0 / 50);
  double sum = 0, sumSq = 0;
  for (const testing::Pattern& p : patterns) {
    UnitValues values;
    testing::NetworkOutputs(p.x, values);
    sum += values.Net(3, 1);
    sumSq += static_cast<double>(values.Net(3, 1)) * values.Net(3, 1);
  }
  const double mean = sum / 50;
  for (int u = 1; u <= 3; ++u) stats.NetScale(u) = 0.5f;
  stats.NetMean(3) = static_cast<float>(mean + 0.75);  // sum of z away from 0

  const UnitFits fits = FitHiddenUnits(testNet, TestPatterns(), stats);

  // The unit's degree-2 fit: c(0..2), solved from its sums.
  LinearSystem fit = FitSystem(fits, 3, 2);
  SolveSystem(3, fit);
  const double c1 = fit.SysRhs(2), c2 = fit.SysRhs(3), s = 0.5;
  EXPECT_NEAR(fits.NetSum(1), sum, 1e-4 * std::fabs(sum) + 1e-4);
  EXPECT_NEAR(fits.NetSqSum(1), sumSq, 1e-4 * sumSq + 1e-4);
  EXPECT_NEAR(fits.QuadSq(1), c2 * s * s, 1e-6);
  const double mu = stats.NetMean(3);
  EXPECT_NEAR(fits.QuadLin(1), (c1 - 2 * c2 * mu * s) * s, 1e-5);
  EXPECT_NEAR(fits.SlopeMean(1), 2 * (fits.QuadLin(1) + 2 * fits.QuadSq(1) * mean), 1e-5);
}

TEST(FitHiddenUnitsTest, NoQuadraticModelWithOneHiddenLayer) {
  AnalysisEnv env;
  UnitStats stats = OneInputNetwork({1.0f});
  env.WriteStore({{{1}, {0}}, {{2}, {0}}});
  stats.RecipNv = 0.5f;
  const UnitFits fits = FitHiddenUnits(testNet, TestPatterns(), stats);
  EXPECT_EQ(fits.QuadLin(1), 0.0f);
}

// Without hidden units the pass still reads every record: a store one
// record short of Nv ends the run at the missing record.
TEST(FitHiddenUnitsDeathTest, TwoLayersStillReadEveryRecord) {
  AnalysisEnv env;
  Nl = 2;
  Nu(1) = Nu(2) = 1;
  env.WriteStore({{{1}, {0}}, {{2}, {0}}});
  Nv = 3;
  EXPECT_EXIT(
      {
        FitHiddenUnits(testNet, TestPatterns(), UnitStats{});
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace vorlix
