// table_fault_run_test.cc: a whole run whose pruning table meets an
// overflow: the run ends with the MATH diagnostic at the row that faults,
// after the table's heading and before any row of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "record_bytes.h"
#include "run_vorlix.h"

namespace vorlix::testing {
namespace {

// A 1-1-1 network whose output weight 1.7e19 scales the hidden unit, and
// 1000 patterns over [-6, 6] whose targets are 1.7e19 sigmoid(x): the
// loaded network's errors are of the order of a binary32 step of 1.7e19
// (an MSE too large for F14.7), but with the unit replaced by its straight
// line the first row's squared errors add up past the binary32 range.
RunInput ScaledUnitRun() {
  RunInput in;
  in.files["net.str"] = "3\r\n1 1 1\r\n1 2\r\n";
  std::string data;
  for (int p = 0; p < 1000; ++p) {
    const double x = -6 + 12.0 * p / 999;
    char line[64];
    std::snprintf(line, sizeof line, "%.9f %.9e\r\n", x, 1.7e19 / (1 + std::exp(-x)));
    data += line;
  }
  in.files["net.dat"] = data;
  in.files["net.wts"] = WeightsFileBytes({1.0f, 1.7e19f, 0.0f, 0.0f});
  in.stdin_bytes = "net.str\nnet.dat\n0\n0 0\nnet.wts\n1\nout.str\nout.wts\n";
  return in;
}

// The console and the report from the original MSE on: the MaxMSE prompt,
// the legend, the heading, no row; the end of the run ends the open line.
TEST(TableFaultRun, OverflowInTheFirstRowEndsTheRunAfterTheHeading) {
  for (const char* threads : {"1", "2", "7"}) {
    SCOPED_TRACE(threads);
    RunInput in = ScaledUnitRun();
    in.env["VORLIX_THREADS"] = threads;
    const RunResult r = RunVorlix(in);
    const std::string console_tail =
        CrLf({"Original sigmoid net training error;  MSE  = **************",
              "Enter the max acceptable MSE for the pruned net ;    ", " ", "   ",
              " MSE ; Mean-square training error", " Nh1 ; Number of units in first hidden layer",
              " Nh2 ; Number of units in second hidden layer",
              " Nh ; Total number of hidden units in current network", "   ", "   ",
              "Next Operation; Calculate network performance as",
              "   a function of the number of hidden units   ", "   ",
              "      MSE        Nh1      Nh2     Nh"});
    ASSERT_GE(r.out.size(), console_tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - console_tail.size()), console_tail);
    const std::string report_tail =
        CrLf({" Original sigmoid net training error;  MSE  = **************", "    ",
              "  MSE ; Mean-square training error", "  Nh1 ; Number of units in first hidden layer",
              "  Nh2 ; Number of units in second hidden layer",
              "  Nh ; Total number of hidden units in current network", "    ", "    ",
              " Next Operation; Calculate network performance as",
              "    a function of the number of hidden units   ", "    ",
              "       MSE        Nh1      Nh2     Nh"});
    const std::string& report = r.files.at("Vorlix.out");
    ASSERT_GE(report.size(), report_tail.size());
    EXPECT_EQ(report.substr(report.size() - report_tail.size()), report_tail);
    EXPECT_EQ(r.err, "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.files.count("out.str") + r.files.count("out.wts"), 0u);
  }
}

}  // namespace
}  // namespace vorlix::testing
