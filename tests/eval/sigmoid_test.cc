// sigmoid_test.cc: the correctly rounded sigmoid against values worked out
// to 90 digits, and against an independent extended precision evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "eval/evaluate_unit.h"
#include "eval/rounded_sigmoid.h"

namespace vorlix {
namespace {

struct Case {
  float net;
  float act;  // binary32 nearest to 1 / (1 + e^-net)
};

// Worked out to 90 decimal digits and rounded to the nearest binary32.
constexpr Case kCases[] = {
    {0.0f, 0x1p-1f},
    {-0.0f, 0x1p-1f},
    {35.0f, 0x1p+0f},
    {-35.0f, 0x1.6b771ap-51f},   // 6.305116760147e-16
    {1.0f, 0x1.764d5p-1f},       // 7.310585786300e-1
    {-1.0f, 0x1.136562p-2f},     // 2.689414213700e-1
    {2.0f, 0x1.c2f7d6p-1f},      // 8.807970779779e-1
    {-2.0f, 0x1.e84152p-4f},     // 1.192029220221e-1
    {0.75f, 0x1.5bbd5p-1f},      // 6.791786991754e-1
    {0.5f, 0x1.3eb2fep-1f},      // 6.224593312019e-1
    {-0.5f, 0x1.829a06p-2f},     // 3.775406687981e-1
    {3.0f, 0x1.e7b7ccp-1f},      // 9.525741268224e-1
    {10.0f, 0x1.fffa0cp-1f},     // 9.999546021313e-1
    {-10.0f, 0x1.7cd32ep-15f},   // 4.539786870243e-5
    {16.0f, 0x1.fffffcp-1f},     // 9.999998874648e-1
    {17.25f, 0x1.fffffep-1f},    // 9.999999677581e-1
    {17.5f, 0x1p+0f},            // 9.999999748900e-1
    {-17.25f, 0x1.14f49ep-25f},  // 3.224186633303e-8
    {-30.0f, 0x1.a56e0cp-44f},   // 9.357622968839e-14
    // Near 0 the sigmoid is 1/2 + x/4 less a hair: these lie just beside a
    // rounding midpoint.
    {0x1p-23f, 0x1p-1f},            // 5.000000298023e-1
    {0x1.8p-22f, 0x1.000002p-1f},   // 5.000000894070e-1
    {-0x1p-24f, 0x1p-1f},           // 4.999999850988e-1
    {-0x1.8p-23f, 0x1.fffffep-2f},  // 4.999999552965e-1
    {0x1p-13f, 0x1.0004p-1f},       // 5.000305175781e-1
    {0x1.4484cp-100f, 0x1p-1f},
    // Inputs whose binary64 value is too close to a midpoint to decide.
    {-0x1.485134p-7f, 0x1.fd6f6p-2f},    // 4.97495159506935519278e-1
    {-0x1.ab66fp-5f, 0x1.f2a59p-2f},     // 4.86959680915300215393e-1
    {0x1.0dd714p-2f, 0x1.218942p-1f},    // 5.65500348805745925003e-1
    {-0x1.706518p+0f, 0x1.8896aep-3f},   // 1.91693656146324542903e-1
    {-0x1.d4c002p+2f, 0x1.597968p-11f},  // 6.58939796267710272925e-4
};

TEST(SigmoidTest, MatchesWorkedOutValues) {
  for (const Case& c : kCases) EXPECT_EQ(Sigmoid(c.net), c.act) << std::hexfloat << c.net;
}

TEST(SigmoidTest, HardCasesReachTheExtendedStage) {
  for (float net : {-0x1.485134p-7f, -0x1.706518p+0f, 0x1p-23f})
    EXPECT_FALSE(sigmoid::Binary64(net).decided) << std::hexfloat << net;
}

// libm's expl in extended precision is an evaluation of its own; where its
// quotient is far from a midpoint it fixes the rounding.
TEST(SigmoidTest, AgreesWithLibmOnASample) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> dist(-35.0f, 35.0f);
  int compared = 0;
  for (int n = 0; n < 200000; ++n) {
    const float net = dist(gen);
    const long double q = 1.0L / (1.0L + expl(-static_cast<long double>(net)));
    const float lo = static_cast<float>(q * (1.0L - 0x1p-50L));
    const float hi = static_cast<float>(q * (1.0L + 0x1p-50L));
    if (lo != hi) continue;
    ++compared;
    ASSERT_EQ(Sigmoid(net), lo) << std::hexfloat << net;
  }
  EXPECT_GT(compared, 199000);
}

}  // namespace
}  // namespace vorlix
