// threads_run_test.cc: whole runs at several thread counts: an overflow in
// a pattern far into the store ends the run with the same diagnostic,
// console output and exit code whichever thread meets it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "record_bytes.h"
#include "run_vorlix.h"

namespace vorlix::testing {
namespace {

// A 2-2-1 network whose input weights are all 2: an input of 3e38 makes
// the first net input overflow.
RunInput OverflowRun(int badPattern, int patterns) {
  RunInput in;
  in.files["net.str"] = "3\r\n2 2 1\r\n1 2\r\n";
  std::string data;
  for (int p = 1; p <= patterns; ++p)
    data += p == badPattern ? "3e38 0.5 1\r\n" : std::to_string(p % 7) + " 0.25 0.5\r\n";
  in.files["net.dat"] = data;
  in.files["net.wts"] = WeightsFileBytes({2.0f, 2.0f, 2.0f, 2.0f, 0.5f, -0.5f, 0.1f, 0.2f, 0.3f});
  in.stdin_bytes = "net.str\nnet.dat\n0\n0 0\nnet.wts\n0.5\nout.str\nout.wts\n";
  return in;
}

struct Fault {
  int badPattern;
  int patterns;
};

void PrintTo(const Fault& f, std::ostream* os) {
  *os << "pattern " << f.badPattern << " of " << f.patterns;
}

class WorkerFaultTest : public ::testing::TestWithParam<Fault> {};

TEST_P(WorkerFaultTest, EndsTheRunAsOneThreadDoes) {
  RunInput in = OverflowRun(GetParam().badPattern, GetParam().patterns);
  std::string oneThread;
  for (const char* threads : {"1", "2", "7", "15"}) {
    SCOPED_TRACE(threads);
    in.env["VORLIX_THREADS"] = threads;
    const RunResult r = RunVorlix(in);
    // The first pass prints nothing before its end, so the console ends
    // with the answer to the weights prompt.
    const std::string last_prompt = "\r\nEnter filename containing weights ;    \r\n";
    ASSERT_GE(r.out.size(), last_prompt.size());
    EXPECT_EQ(r.out.substr(r.out.size() - last_prompt.size()), last_prompt);
    EXPECT_EQ(r.err, "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.files.count("out.str") + r.files.count("out.wts"), 0u);
    if (oneThread.empty()) oneThread = r.out;
    EXPECT_EQ(r.out, oneThread);
  }
}

INSTANTIATE_TEST_SUITE_P(Patterns, WorkerFaultTest,
                         ::testing::Values(Fault{4000, 4100}, Fault{5000, 9000}, Fault{1, 300},
                                           Fault{9000, 9000}),
                         [](const auto& info) {
                           return "pattern_" + std::to_string(info.param.badPattern) + "_of_" +
                                  std::to_string(info.param.patterns);
                         });

}  // namespace
}  // namespace vorlix::testing
