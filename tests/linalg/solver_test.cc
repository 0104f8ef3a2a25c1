// solver_test.cc: the LU solver on small systems worked by hand: pivots,
// ties, zero pivots, skipped leading zeros, and zero rows with their pause.
#include "linalg/solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "console_fakes.h"

namespace vorlix {
namespace {

// Console captured for the test's lifetime: the solver writes nothing.
class SolverTest : public ::testing::Test {
 protected:
  testing::FakeConsole console_;
};

using Rows = std::vector<std::vector<float>>;

LinearSystem Load(const Rows& a, const std::vector<float>& b) {
  LinearSystem system;
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < a.size(); ++j) system.SysMatrix(int(i) + 1, int(j) + 1) = a[i][j];
    system.SysRhs(int(i) + 1) = b[i];
  }
  return system;
}

struct SolveCase {
  const char* name;
  Rows a;
  std::vector<float> b;
  std::vector<float> x;
  std::vector<int> pivots;
  Rows lu;  // the factors as stored after the solve
};

// Each case worked through the factorisation and the substitutions by hand.
const SolveCase kCases[] = {
    {"one_unknown", {{4}}, {2}, {0.5f}, {1}, {{4}}},
    {"three_by_three",
     {{4, 2, 1}, {2, 2, 1}, {1, 1, 3}},
     {7, 5, 5},
     {1, 1, 1},
     {2, 2, 3},
     {{2, 2, 1}, {2, -2, -1}, {0.5f, -0.0f, 2.5f}}},
    // Both scaled candidates of column 1 are 1: the later row is the pivot.
    {"tie_takes_later_row", {{1, 0}, {1, 1}}, {1, 3}, {1, 2}, {2, 2}, {{1, 1}, {1, -1}}},
    // The last pivot cancels to 0 and becomes 1e-20; no message.
    {"zero_last_pivot", {{1, 1}, {1, 1}}, {2, 2}, {2, 0}, {2, 2}, {{1, 1}, {1, 1e-20f}}},
    // Column 2 cancels in rows 2 and 3: the last row is taken, its pivot
    // becomes 1e-20 before the reciprocal is formed.
    {"zero_inner_pivot",
     {{1, 1, 1}, {1, 1, 2}, {1, 1, 3}},
     {1, 2, 3},
     {0, 0, 1},
     {1, 3, 3},
     {{1, 1, 1}, {1, 1e-20f, 2}, {1, 0, 1}}},
    // Row 1 moves to position 3 with its scale 1/8: in column 2 it then
    // loses to row 2 (0.5 < 1); with row 3's scale 1/4 it would tie and win.
    {"row_scale_moves_with_row",
     {{1, 4, 8}, {1, 2, 1}, {4, 0, 1}},
     {13, 4, 5},
     {1, 1, 1},
     {3, 2, 3},
     {{4, 0, 1}, {0.25f, 2, 0.75f}, {0.25f, 2, 6.25f}}},
    // Leading zeros of the permuted right-hand side.
    {"leading_zeros",
     {{4, 2, 1}, {2, 2, 1}, {1, 1, 3}},
     {0, 0, 5},
     {0, -1, 2},
     {2, 2, 3},
     {{2, 2, 1}, {2, -2, -1}, {0.5f, -0.0f, 2.5f}}},
};

class SolveCaseTest : public SolverTest, public ::testing::WithParamInterface<SolveCase> {};

TEST_P(SolveCaseTest, SolvesAsWorkedByHand) {
  const SolveCase& c = GetParam();
  const int n = static_cast<int>(c.a.size());
  LinearSystem system = Load(c.a, c.b);
  SolveSystem(n, system);
  for (int i = 1; i <= n; ++i) {
    EXPECT_EQ(system.SysRhs(i), c.x[i - 1]) << "x(" << i << ")";
    EXPECT_EQ(system.PivotRow(i), c.pivots[i - 1]) << "PivotRow(" << i << ")";
    for (int j = 1; j <= n; ++j) {
      EXPECT_EQ(system.SysMatrix(i, j), c.lu[i - 1][j - 1]) << "factor (" << i << "," << j << ")";
      EXPECT_EQ(std::signbit(system.SysMatrix(i, j)), std::signbit(c.lu[i - 1][j - 1]));
    }
  }
  EXPECT_EQ(console_.shown(), "");
}

void PrintTo(const SolveCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Cases, SolveCaseTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SolverTest, MatrixIsStoredColumnByColumnWithLeadingDimensionTen) {
  LinearSystem system;
  system.SysMatrix(3, 2) = 7.0f;
  EXPECT_EQ(system.SysMatrix.Data()[2 + 10 * 1], 7.0f);
}

TEST_F(SolverTest, ResultIsOneDivisionRoundedOnce) {
  LinearSystem system = Load({{3}}, {1});
  SolveSystem(1, system);
  EXPECT_EQ(system.SysRhs(1), static_cast<float>(1.0 / 3.0));
}

// Factors with infinite multipliers below zeros of the right-hand side: a
// forward substitution that did not skip the leading zeros would meet
// inf * 0 and give NaN.
TEST_F(SolverTest, ForwardSubstitutionStartsAtFirstNonZero) {
  const float inf = std::numeric_limits<float>::infinity();
  LinearSystem system = Load({{1, 0, 0}, {inf, 1, 0}, {inf, 1, 1}}, {0, 5, 7});
  for (int i = 1; i <= 3; ++i) system.PivotRow(i) = i;
  LuSubstitute(3, system);
  EXPECT_EQ(system.SysRhs(1), 0.0f);
  EXPECT_EQ(system.SysRhs(2), 5.0f);
  EXPECT_EQ(system.SysRhs(3), 2.0f);
}

// A zero row is told to the hook (the dialogue pauses there); the solve
// goes on with a row scale of 0, so a dead unit's fit is its mean with
// slope 0.
TEST_F(SolverTest, ZeroRowCallsTheHookAndSolveContinues) {
  LinearSystem system = Load({{4, 0}, {0, 0}}, {6, 0});
  int zeroRows = 0;
  SolveSystem(2, system, [&zeroRows] { ++zeroRows; });
  EXPECT_EQ(zeroRows, 1);
  EXPECT_EQ(system.SysRhs(1), 1.5f);
  EXPECT_EQ(system.SysRhs(2), 0.0f);
  EXPECT_EQ(system.PivotRow(1), 1);
  EXPECT_EQ(system.PivotRow(2), 2);
  EXPECT_EQ(system.SysMatrix(2, 2), 1e-20f);
}

TEST_F(SolverTest, EveryZeroRowCallsTheHookOnce) {
  LinearSystem system = Load({{5, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {10, 0, 0});
  int zeroRows = 0;
  SolveSystem(3, system, [&zeroRows] { ++zeroRows; });
  EXPECT_EQ(zeroRows, 2);
  EXPECT_EQ(system.SysRhs(1), 2.0f);
  EXPECT_EQ(system.SysRhs(2), 0.0f);
  EXPECT_EQ(system.SysRhs(3), 0.0f);
}

}  // namespace
}  // namespace vorlix
