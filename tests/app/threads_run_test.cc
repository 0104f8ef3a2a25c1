// threads_run_test.cc: whole runs at several thread counts: an overflow in
// a pattern far into the store ends the run with the same diagnostic,
// console output and exit code whichever thread meets it; and threads
// that cannot be made are done without.
#include <gtest/gtest.h>

#include <cstdlib>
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

// 256 threads under a cap on the address space of 1 GB: the stacks of all
// of them do not fit, so the run warns once, goes on with the threads that
// could be made and gives the bytes of the case all the same.
TEST(ThreadStartTest, ThreadsThatCannotBeMadeAreDoneWithout) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space cap cannot be combined with a sanitizer's shadow memory";
#endif
  RunInput in;
  for (const char* file : {"net4.str", "net4.dat", "net4.wts"})
    in.files[file] = ReadTestData(std::string("small4/") + file);
  in.stdin_bytes = ReadTestData("small4/answers.txt");
  in.args = {"net4.wts"};
  in.env["VORLIX_THREADS"] = "256";
  in.address_space_limit = std::size_t{1} << 30;
  RunResult r = RunVorlix(in);
  EXPECT_EQ(r.out, ReadTestData("small4/expected/stdout"));
  EXPECT_EQ(r.exit_code, 0);
  for (const char* file : {"Vorlix.out", "out4.str", "out4.wts"})
    EXPECT_EQ(r.files[file], ReadTestData(std::string("small4/expected/") + file)) << file;
  const std::string start = "Warning: could not start 255 threads; using ";
  ASSERT_EQ(r.err.rfind(start, 0), 0u) << r.err;
  const std::string rest = r.err.substr(start.size());
  const int used = std::atoi(rest.c_str());
  EXPECT_EQ(rest, std::to_string(used) + "\r\n");
  EXPECT_GE(used, 2) << "1 GB holds the stacks of more than one worker";
  EXPECT_LT(used, 256);
}

}  // namespace
}  // namespace vorlix::testing
