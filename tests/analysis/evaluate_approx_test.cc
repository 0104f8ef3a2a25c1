// evaluate_approx_test.cc: the blocked row evaluation against a hand-worked
// pattern and, bit for bit, against the plain one-pattern reference.
#include <gtest/gtest.h>

#include <bit>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "analysis/pruning_table.h"
#include "analysis_support.h"
#include "core/network.h"
#include "eval/original_performance.h"
#include "textio/channels.h"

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
  Nin = Nout = 1;
  Ls(2) = Ls(3) = 1;
  Wi(2, 1, 1) = 1.0f;
  Wi(2, 2, 1) = 1.0f;
  Wh(3, 2, 1, 1) = 2.0f;
  Wh(3, 2, 1, 2) = 1.0f;
  Deg(1) = kLinearUnit;
  Deg(2) = kKeptUnit;
  NetScale(1) = 0.5f;
  Coef(2, 1, 1) = 1.0f;
  Coef(2, 1, 2) = 0.01f;
  env.WriteStore({{{100.0f}, {4.5f}}});
  RecipNv = 1.0f;
  EXPECT_EQ(EvaluateApprox(), 0.25f);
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

class FastVersusReferenceTest : public ::testing::TestWithParam<Shape> {};

TEST_P(FastVersusReferenceTest, SameBitsForRandomRoles) {
  const Shape& shape = GetParam();
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    AnalysisEnv env;
    std::mt19937 rng(seed);
    testing::MakeNetwork(shape.units, rng, shape.scale);
    env.WriteStore(testing::MakePatterns(shape.patterns, rng, 0.5f));
    RecipNv = static_cast<float>(1.0 / Nv);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    std::bernoulli_distribution linear(0.5);
    int u = 0;
    for (int k = 2; k < Nl; ++k) {
      for (int i = 1; i <= Nu(k); ++i) {
        ++u;
        Deg(u) = linear(rng) ? kLinearUnit : kKeptUnit;
        NetMean(u) = value(rng);
        NetScale(u) = 1.0f + value(rng) * 0.25f;
        Coef(k, i, 1) = value(rng);
        Coef(k, i, 2) = value(rng);
      }
    }
    RewindFile(kStoreChannel);
    const float fast = EvaluateApprox();
    const float reference = testing::ReferenceApproxMSE();
    EXPECT_EQ(std::bit_cast<uint32_t>(fast), std::bit_cast<uint32_t>(reference))
        << fast << " vs " << reference;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, FastVersusReferenceTest,
                         ::testing::Values(Shape{{3, 5, 2}, 1.5f, 37},
                                           Shape{{2, 4, 3, 2}, 1.5f, 53},
                                           Shape{{4, 6, 5, 3}, 30.0f, 40},
                                           Shape{{5, 40, 40, 4}, 1.0f, 33},
                                           Shape{{2, 0, 3, 1}, 1.0f, 17}, Shape{{3, 1}, 1.0f, 16}),
                         [](const auto& info) {
                           std::string name = "net";
                           for (int n : info.param.units) name += "_" + std::to_string(n);
                           return name + "_" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace vorlix
