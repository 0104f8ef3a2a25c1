// plot_axis_test.cc: the chart's axes: the labelled steps of the count
// axis, and the ticks of the MSE axis inside its exact range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/plot/axis.h"

namespace vorlix::plot {
namespace {

std::vector<std::string> Labels(const Axis& axis) {
  std::vector<std::string> out;
  for (const Tick& t : axis.ticks) {
    if (!t.label.empty()) out.push_back(t.label);
  }
  return out;
}

struct CountCase {
  int count;
  std::vector<std::string> labels;
};

// Steps of 1, 2 and 5: 20 units need a step of exactly 2, the edge between
// the 2 and the 5 step; 40 need 5.
TEST(PlotAxis, CountAxisLabelsOneTwoFiveSteps) {
  const std::vector<CountCase> cases = {
      {1, {"0", "1"}},
      {10, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
      {20, {"0", "2", "4", "6", "8", "10", "12", "14", "16", "18", "20"}},
      {40, {"0", "5", "10", "15", "20", "25", "30", "35", "40"}},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count));
    Axis axis = CountAxis(c.count);
    EXPECT_EQ(axis.lo, 0);
    EXPECT_EQ(axis.hi, c.count);
    EXPECT_EQ(Labels(axis), c.labels);
    ASSERT_EQ(axis.ticks.size(), static_cast<size_t>(c.count) + 1);  // a tick at every count
    for (int k = 0; k <= c.count; ++k) EXPECT_EQ(axis.ticks[k].value, k);
  }
}

struct RangeCase {
  const char* name;
  double lo;
  double hi;
  bool log;
  std::vector<std::string> labels;
};

// The MSE axis keeps the range it is given; its labels lie inside it.
TEST(PlotAxis, MseAxisKeepsItsRangeAndLabelsInsideIt) {
  const std::vector<RangeCase> cases = {
      {"diabetes", 0.1169925, 0.3684, false, {"0.15", "0.20", "0.25", "0.30", "0.35"}},
      {"from zero", 0, 0.6, false, {"0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6"}},
      {"two decades", 0.1121272, 2.4, true, {"0.2", "0.5", "1", "2"}},
      {"five decades", 0.00002, 3, true, {"0.0001", "0.001", "0.01", "0.1", "1"}},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Axis axis = c.log ? LogAxis(c.lo, c.hi) : LinearAxis(c.lo, c.hi);
    EXPECT_DOUBLE_EQ(axis.Low(), c.lo);
    EXPECT_DOUBLE_EQ(axis.High(), c.hi);
    EXPECT_DOUBLE_EQ(axis.Fraction(c.lo), 0);
    EXPECT_DOUBLE_EQ(axis.Fraction(c.hi), 1);
    EXPECT_EQ(Labels(axis), c.labels);
    for (const Tick& t : axis.ticks) {
      EXPECT_GE(axis.Fraction(t.value), -1e-9) << t.value;
      EXPECT_LE(axis.Fraction(t.value), 1 + 1e-9) << t.value;
    }
  }
}

}  // namespace
}  // namespace vorlix::plot
