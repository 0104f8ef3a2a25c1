// threads_test.cc: the VORLIX_THREADS setting, the cgroup CPU quota and the
// CPUs of the affinity mask.
#include "parallel/threads.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <ostream>
#include <string>

#include "same_bytes.h"

namespace vorlix {
namespace {

// Checks how a thread count is chosen, passing text in directly instead of setting an environment
// variable or a cgroup file. Two tables drive parameterized tests in which 0 stands for no usable
// value, and PrintTo describes a row in test output. The ChooseThreadCount tests then cover how a
// setting, a CPU count and a warning string combine. The final test narrows the affinity mask of
// its own thread and must put it back.
struct Setting {
  const char* text;
  int threads;  // 0: ignored
};

void PrintTo(const Setting& s, std::ostream* os) {
  *os << "VORLIX_THREADS=\"" << s.text << "\" gives " << s.threads;
}

class ThreadSettingTest : public ::testing::TestWithParam<Setting> {};

TEST_P(ThreadSettingTest, ReadsCountsFromOneTo256) {
  EXPECT_EQ(ParseThreadSetting(GetParam().text), GetParam().threads);
}

// The whole text must be digits: a sign, a space or a trailing letter rejects it rather than
// yielding the leading number. Leading zeros pass, so "007" gives 7. The bounds are probed on both
// sides (0 and 1, 256 and 257), and the eleven-digit value, too large for a 32-bit int, must not
// wrap into range.
INSTANTIATE_TEST_SUITE_P(Values, ThreadSettingTest,
                         ::testing::Values(Setting{"1", 1}, Setting{"7", 7}, Setting{"64", 64},
                                           Setting{"256", 256}, Setting{"007", 7}, Setting{"0", 0},
                                           Setting{"257", 0}, Setting{"-3", 0}, Setting{"+4", 0},
                                           Setting{"", 0}, Setting{" 4", 0}, Setting{"4 ", 0},
                                           Setting{"4x", 0}, Setting{"four", 0}, Setting{"2.5", 0},
                                           Setting{"99999999999", 0}),
                         [](const auto& info) { return "case_" + std::to_string(info.index); });

TEST(ChooseThreadCountTest, UnsetMeansEveryCpu) {
  // Starting from "stale" proves that a call with nothing to report clears the string.
  std::string warning = "stale";
  EXPECT_EQ(ChooseThreadCount(nullptr, 15, &warning), 15);
  EXPECT_EQ(warning, "");
}

TEST(ChooseThreadCountTest, AValidSettingWinsAndMayExceedTheCpus) {
  std::string warning;
  EXPECT_EQ(ChooseThreadCount("1", 15, &warning), 1);
  EXPECT_EQ(ChooseThreadCount("40", 2, &warning), 40);
  EXPECT_EQ(warning, "");
}

TEST(ChooseThreadCountTest, AnythingElseIsIgnoredWithOneLineOfWarning) {
  std::string warning;
  EXPECT_EQ(ChooseThreadCount("0", 15, &warning), 15);
  EXPECT_EQ(warning,
            "Warning: VORLIX_THREADS=\"0\" ignored (not a count from 1 to 256); using 15 "
            "threads\r\n");
  // A fallback of 1 also checks the singular "thread" in the message.
  EXPECT_EQ(ChooseThreadCount("257", 1, &warning), 1);
  EXPECT_EQ(warning,
            "Warning: VORLIX_THREADS=\"257\" ignored (not a count from 1 to 256); using 1 "
            "thread\r\n");
  // Control characters cannot break the line; a long value is shortened.
  EXPECT_EQ(ChooseThreadCount("a\nb\x1b", 4, &warning), 4);
  // The newline and the escape byte each become one question mark.
  EXPECT_EQ(warning,
            "Warning: VORLIX_THREADS=\"a?b?\" ignored (not a count from 1 to 256); using 4 "
            "threads\r\n");
  // Of the 100 digits, the first 40 are shown, followed by three dots.
  EXPECT_EQ(ChooseThreadCount(std::string(100, '9').c_str(), 4, &warning), 4);
  EXPECT_EQ(warning, "Warning: VORLIX_THREADS=\"" + std::string(40, '9') +
                         "...\" ignored (not a count from 1 to 256); using 4 threads\r\n");
}

struct Quota {
  const char* cpuMax;
  int cpus;  // 0: no limit
};

void PrintTo(const Quota& q, std::ostream* os) {
  *os << "cpu.max \"" << testing::Escaped(q.cpuMax) << "\" gives " << q.cpus;
}

class CgroupQuotaTest : public ::testing::TestWithParam<Quota> {};

TEST_P(CgroupQuotaTest, FractionalQuotasRoundUp) {
  EXPECT_EQ(CgroupCpuLimit(GetParam().cpuMax), GetParam().cpus);
}

// Quota divided by period, rounded up: 150000/100000 is 1.5 and gives 2, while 50000/100000 gives
// 1. The row 99999999/1000 would come to 100000 and is capped at 256. A zero period or a negative
// quota counts as no limit, like "max".
INSTANTIATE_TEST_SUITE_P(Values, CgroupQuotaTest,
                         ::testing::Values(Quota{"max 100000\n", 0}, Quota{"200000 100000\n", 2},
                                           Quota{"150000 100000\n", 2}, Quota{"50000 100000", 1},
                                           Quota{"100001 100000", 2}, Quota{"1500000 100000\n", 15},
                                           Quota{"99999999 1000", 256}, Quota{"", 0},
                                           Quota{"garbage", 0}, Quota{"100000 0", 0},
                                           Quota{"-1 100000", 0}),
                         [](const auto& info) { return "case_" + std::to_string(info.index); });

TEST(AvailableCpusTest, AtMostTheAffinityMask) {
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
  const int cpus = AvailableCpus();
  EXPECT_GE(cpus, 1);
  EXPECT_LE(cpus, CPU_COUNT(&set));
}

TEST(AvailableCpusTest, FollowsANarrowerAffinityMask) {
  cpu_set_t old;
  ASSERT_EQ(sched_getaffinity(0, sizeof(old), &old), 0);
  // CPU 0 may be outside the mask, so the lowest permitted CPU is searched for; a mask of CPUs 2
  // and 3 gives 2.
  int first = 0;
  while (!CPU_ISSET(first, &old)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  const int cpus = AvailableCpus();
  // Restored before the check, so later tests on this thread get the full mask back whatever the
  // result.
  sched_setaffinity(0, sizeof(old), &old);
  EXPECT_EQ(cpus, 1);
}

}  // namespace
}  // namespace vorlix
