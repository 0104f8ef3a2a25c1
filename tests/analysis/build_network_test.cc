// build_network_test.cc: the roles of the hidden units for a cut or a
// removed layer, the kept-unit counts, and the straight-line fits.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "analysis/fit_hidden_units.h"
#include "analysis/pruning_table.h"
#include "analysis_support.h"
#include "test_network.h"

namespace vorlix {
namespace {

// Every unit's sums give the line 0.5 + 0.25 z.
UnitFits LoadNetwork(const std::vector<int>& units, const std::vector<float>& errors) {
  // Fills the global tables that testNet reads, so it has to run before BuildNetwork and
  // ExpectRoles.
  testing::ResetTables();
  UnitFits fits;
  Nl = static_cast<int32_t>(units.size());
  for (int k = 1; k <= Nl; ++k) Nu(k) = units[k - 1];
  for (std::size_t u = 1; u <= errors.size(); ++u) {
    fits.FitErr(u, 1) = errors[u - 1];
    // With the sum of first powers at 0, the two equations of the line part: the constant is 2 / 4
    // = 0.5 and the slope 1 / 4 = 0.25. Both are exact in binary, so the coefficients can be
    // compared for equality.
    fits.PowSum(u, 0) = 4.0;
    fits.PowSum(u, 2) = 4.0;
    fits.CrossSum(u, 0) = 2.0;
    fits.CrossSum(u, 1) = 1.0;
  }
  return fits;
}

void ExpectRoles(const Pruning& pruning, const std::vector<int>& roles) {
  // Runs on from one hidden layer to the next, while Coef is indexed by layer and unit. A kept
  // unit must have both coefficients at 0.
  int u = 0;
  for (int k = 2; k <= Nl - 1; ++k) {
    for (int i = 1; i <= Nu(k); ++i) {
      ++u;
      SCOPED_TRACE("unit " + std::to_string(u));
      EXPECT_EQ(pruning.Role(u), roles[u - 1]);
      const bool linear = roles[u - 1] == kLinearUnit;
      EXPECT_EQ(pruning.Coef(k, i, 1), linear ? 0.5f : 0.0f);
      EXPECT_EQ(pruning.Coef(k, i, 2), linear ? 0.25f : 0.0f);
    }
  }
}

constexpr int L = kLinearUnit;
constexpr int K = kKeptUnit;

// Errors and roles list the hidden units layer by layer: for units {1, 2, 2, 1} the first two
// belong to layer 2, counted in nh1, the others to layer 3, counted in nh2.
struct CutCase {
  const char* name;
  std::vector<int> units;
  std::vector<float> errors;
  float cut;
  std::vector<int> roles;
  int nh1, nh2;
};

const CutCase kCutCases[] = {
    // 3 + 1e-8 in binary64 lies above the cut 3: both units of error 3 stay.
    {"sum_above_equal_cut_keeps", {2, 4, 1}, {5, 3, 3, 1}, 3.0f, {K, K, K, L}, 3, 0},
    {"midpoint_cut", {2, 4, 1}, {5, 3, 3, 1}, 4.0f, {K, L, L, L}, 1, 0},
    // 0 + 1e-8 equals the cut 1e-8 exactly: at most, so linear.
    {"equal_sum_is_linear", {1, 2, 1}, {0, 0.5f}, 1e-8f, {L, K}, 1, 0},
    {"magnitude_of_negative_error", {1, 2, 1}, {-5, 1}, 4.0f, {K, L}, 1, 0},
    {"cut_zero_keeps_all", {1, 2, 1}, {0, 0}, 0.0f, {K, K}, 2, 0},
    {"second_layer_counts_in_nh2", {1, 2, 2, 1}, {1, 0.1f, 0.2f, 2}, 0.5f, {K, L, L, K}, 1, 1},
};

class CutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutTest, RolesCountsAndFits) {
  const CutCase& c = GetParam();
  const UnitFits fits = LoadNetwork(c.units, c.errors);
  Pruning pruning;
  BuildNetwork(testNet, fits, c.cut, pruning);
  ExpectRoles(pruning, c.roles);
  EXPECT_EQ(pruning.Nh1, c.nh1);
  EXPECT_EQ(pruning.Nh2, c.nh2);
}

// Without this, gtest would show a failing case as the raw bytes of the struct.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

// The names become parts of test names, so each must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CutTest, ::testing::ValuesIn(kCutCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RemovedLayerTest, OneLayerLinearOtherKeptCountsUntouched) {
  for (int removed : {2, 3}) {
    SCOPED_TRACE(removed);
    // Equal errors everywhere, so the roles can differ only by the layer removed.
    const UnitFits fits = LoadNetwork({1, 2, 2, 1}, {9, 9, 9, 9});
    Pruning pruning;
    // Values that no count here could give, as each layer has two units: a build that recounted
    // would show.
    pruning.Nh1 = 7;
    pruning.Nh2 = 5;
    BuildNetwork(testNet, fits, RemovedLayer{removed}, pruning);
    ExpectRoles(pruning,
                removed == 2 ? std::vector<int>{L, L, K, K} : std::vector<int>{K, K, L, L});
    EXPECT_EQ(pruning.Nh1, 7);
    EXPECT_EQ(pruning.Nh2, 5);
  }
}

}  // namespace
}  // namespace vorlix
