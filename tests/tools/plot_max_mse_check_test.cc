// plot_max_mse_check_test.cc: the report's required number of hidden units
// against the first row of its table within the max MSE, up to the 7
// decimals the report shows.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "run_vorlix.h"
#include "tools/plot/max_mse_check.h"

namespace vorlix::plot {
namespace {

using vorlix::testing::ReadTestData;

// The small run's cut rows: .4812500 .2051000 .0634000 .0187000 .0131000
// .0123457 for Nh = 0 to 5, and its required number 3.
TEST(PlotMaxMseCheck, RequiredNumberAgainstTheTable) {
  Report small;
  std::string err;
  ASSERT_TRUE(ParseReport(ReadTestData("tools/small_run.out"), &small, &err)) << err;
  struct Case {
    double max_mse;
    std::optional<int> nreq;
    std::optional<std::string> warning;
  };
  const std::string tail = ": the report is from another run or another maximum MSE";
  auto first = [&](int nh, int nreq) {
    return "the first row within --max-mse X has Nh = " + std::to_string(nh) +
           ", but the report's required number of hidden units is " + std::to_string(nreq) + tail;
  };
  const std::vector<Case> cases = {
      {0.02, 3, std::nullopt},
      {0.0187001, 3, std::nullopt},   // row 3 surely within
      {0.0187, 3, std::nullopt},      // row 3 shown as the max itself: either side
      {0.01869996, 3, std::nullopt},  // row 3 could be 0.01869995
      {0.0186999, 3, first(4, 3)},    // row 3 surely above
      {0.0187001, 4, first(3, 4)},
      {0.5, 3, first(0, 3)},
      {0.001, 5, std::nullopt},  // none within: all units
      {0.001, 3,
       "no row is within --max-mse X, but the report's required number of hidden units is 3, "
       "not 5" +
           tail},
      {0.02, std::nullopt, std::nullopt},  // a run that ended inside the table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.max_mse) + " " + std::to_string(c.nreq.value_or(-1)));
    Report r = small;
    r.nreq = c.nreq;
    EXPECT_EQ(RequiredNumberMismatch(r, {c.max_mse, "X"}), c.warning);
  }
}

// A row whose MSE overflowed (1000000 or more) is above any max MSE below
// that, and could be within a larger one.
TEST(PlotMaxMseCheck, OverflowRows) {
  Report r;
  r.rows = {{{"**************", std::nullopt}, 0, 0, 0, 0}, {{".5000000", 0.5}, 1, 0, 1, 0}};
  r.nreq = 0;
  EXPECT_NE(RequiredNumberMismatch(r, {0.6, "X"}), std::nullopt);
  EXPECT_EQ(RequiredNumberMismatch(r, {2e6, "X"}), std::nullopt);
  r.nreq = 1;
  EXPECT_EQ(RequiredNumberMismatch(r, {0.6, "X"}), std::nullopt);
}

}  // namespace
}  // namespace vorlix::plot
