// threads_test.cc: the VORLIX_THREADS setting, the cgroup CPU quota and the
// CPUs of the affinity mask.
#include "parallel/threads.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "same_bytes.h"

namespace vorlix {
namespace {

// Tests how a thread count is chosen: a setting from 1 to 256 wins, and a null or rejected one
// falls back to the CPU count handed in, which the affinity mask and cgroup quotas bound. Parsing
// is checked from tables of cases, where 0 stands for an ignored setting or no limit. The affinity
// tests read the real mask, and one narrows it for a moment. The quota test makes real cgroups,
// moves a forked child into the inner one and reads its choice from a pipe, skipping where that
// cannot be set up.
struct Setting {
  const char* text;
  int threads;  // 0: ignored
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Setting
// for a failing case to print readably.
void PrintTo(const Setting& s, std::ostream* os) {
  *os << "VORLIX_THREADS=\"" << s.text << "\" gives " << s.threads;
}

class ThreadSettingTest : public ::testing::TestWithParam<Setting> {};

TEST_P(ThreadSettingTest, ReadsCountsFromOneTo256) {
  EXPECT_EQ(ParseThreadSetting(GetParam().text), GetParam().threads);
}

// Digits alone are accepted, so "007" is 7, while a sign, a space or a trailing letter gives 0.
// 256 and 257 stand on either side of the upper bound, and 99999999999 does not fit a 32-bit int.
INSTANTIATE_TEST_SUITE_P(Values, ThreadSettingTest,
                         ::testing::Values(Setting{"1", 1}, Setting{"7", 7}, Setting{"64", 64},
                                           Setting{"256", 256}, Setting{"007", 7}, Setting{"0", 0},
                                           Setting{"257", 0}, Setting{"-3", 0}, Setting{"+4", 0},
                                           Setting{"", 0}, Setting{" 4", 0}, Setting{"4 ", 0},
                                           Setting{"4x", 0}, Setting{"four", 0}, Setting{"2.5", 0},
                                           Setting{"99999999999", 0}),
                         [](const auto& info) { return "case_" + std::to_string(info.index); });

TEST(ChooseThreadCountTest, UnsetMeansEveryCpu) {
  // Filled beforehand to show that the call empties an old warning.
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
  EXPECT_EQ(ChooseThreadCount("257", 1, &warning), 1);
  EXPECT_EQ(warning,
            "Warning: VORLIX_THREADS=\"257\" ignored (not a count from 1 to 256); using 1 "
            "thread\r\n");
  // Control characters cannot break the line; a long value is shortened.
  EXPECT_EQ(ChooseThreadCount("a\nb\x1b", 4, &warning), 4);
  EXPECT_EQ(warning,
            "Warning: VORLIX_THREADS=\"a?b?\" ignored (not a count from 1 to 256); using 4 "
            "threads\r\n");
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

// Quota over period, rounded up: 150000 / 100000 is 1.5 and gives 2, 50000 / 100000 gives 1, and
// 99999999 / 1000 is held to 256. A period of 0, a negative quota and text that is no number give
// 0, as "max" does.
INSTANTIATE_TEST_SUITE_P(Values, CgroupQuotaTest,
                         ::testing::Values(Quota{"max 100000\n", 0}, Quota{"200000 100000\n", 2},
                                           Quota{"150000 100000\n", 2}, Quota{"50000 100000", 1},
                                           Quota{"100001 100000", 2}, Quota{"1500000 100000\n", 15},
                                           Quota{"99999999 1000", 256}, Quota{"", 0},
                                           Quota{"garbage", 0}, Quota{"100000 0", 0},
                                           Quota{"-1 100000", 0}),
                         [](const auto& info) { return "case_" + std::to_string(info.index); });

// The result is bounded on both sides rather than pinned, because a cgroup quota where the test
// runs may bring it below the mask.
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
  // The lowest CPU allowed, which need not be 0. The loop ends because the mask just read has at
  // least one CPU set.
  int first = 0;
  while (!CPU_ISSET(first, &old)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  const int cpus = AvailableCpus();
  // Put back before the result is checked, as other tests in this process read the mask too.
  sched_setaffinity(0, sizeof(old), &old);
  EXPECT_EQ(cpus, 1);
}

// ---- A cgroup CPU quota --------------------------------------------------

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  // Reading up to a NUL takes the whole of a text file, newlines included; a file that cannot be
  // opened leaves text empty.
  std::getline(in, text, '\0');
  return text;
}

// Writes text to a cgroup file as one write; false when it is refused.
bool WriteControl(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // close comes first in the condition so that the descriptor is released even after a refused
  // write.
  return close(fd) == 0 && written;
}

// The path of this process's cgroup in the hierarchy whose line in
// /proc/self/cgroup has these controllers ("" for cgroup v2).
std::string OwnCgroup(const std::string& controllers) {
  std::istringstream lines(ReadText("/proc/self/cgroup"));
  for (std::string line; std::getline(lines, line);) {
    const auto first = line.find(':');
    // Without a first colon, first + 1 wraps to 0 and this search fails as well. In
    // "4:cpu,cpuacct:/a" the colons are at 1 and 13, so the 11 characters between them are the
    // controllers and "/a" is the path.
    const auto second = line.find(':', first + 1);
    if (first != std::string::npos && second != std::string::npos &&
        line.substr(first + 1, second - first - 1) == controllers)
      return line.substr(second + 1);
  }
  return "";
}

// A quota of 2 CPUs on a cgroup the test makes (beside its own), with a
// cgroup inside that sets a looser quota of 4 (cgroup v2) or none (v1, which
// allows no looser one); the test's child is moved into the inner one.
// Removed again, inner first. reason says why it could not be made.
class QuotaCgroups {
 public:
  QuotaCgroups() {
    const std::string name = "/vorlix-quota-test-" + std::to_string(getpid());
    const std::string v2 = "/sys/fs/cgroup";
    if (ReadText(v2 + "/cgroup.controllers").find("cpu") != std::string::npos) {
      // Controllers are handed down from the root of the hierarchy, which
      // may hold processes.
      outer_ = v2 + name;
      inner_ = outer_ + "/inner";
      // The order matters: a cgroup has a cpu.max once its parent's subtree_control enables cpu,
      // so each level enables it before the level below is made. The chain stops at the first step
      // that fails.
      if (!WriteControl(v2 + "/cgroup.subtree_control", "+cpu") ||
          mkdir(outer_.c_str(), 0755) != 0 || !WriteControl(outer_ + "/cpu.max", "200000 100000") ||
          !WriteControl(outer_ + "/cgroup.subtree_control", "+cpu") ||
          mkdir(inner_.c_str(), 0755) != 0 || !WriteControl(inner_ + "/cpu.max", "400000 100000"))
        reason_ = "cannot make a cgroup v2 with a CPU quota under " + v2;
      return;
    }
    // cgroup v1: the cpu controller's own hierarchy, named by its line.
    std::istringstream lines(ReadText("/proc/self/cgroup"));
    std::string controllers;
    for (std::string line; std::getline(lines, line);) {
      const auto first = line.find(':');
      const auto second = line.find(':', first + 1);
      if (first == std::string::npos || second == std::string::npos) continue;
      // Commas at both ends let ",cpu," match a whole name, so "cpuset" or "cpuacct" alone does
      // not count; they are cut off again below.
      const std::string names = "," + line.substr(first + 1, second - first - 1) + ",";
      if (names.find(",cpu,") != std::string::npos) controllers = names.substr(1, names.size() - 2);
    }
    const std::string mount = "/sys/fs/cgroup/" + controllers;
    if (controllers.empty() || !Exists(mount + "/cpu.cfs_quota_us")) {
      reason_ = "no cgroup CPU controller (v2 in " + v2 + "/cgroup.controllers, or v1)";
      return;
    }
    std::string own = OwnCgroup(controllers);
    // name begins with a slash, so a root path of "/" would double it.
    if (own == "/") own.clear();
    outer_ = mount + own + name;
    inner_ = outer_ + "/inner";
    // The inner cgroup is made last and gets no quota of its own, so the limit of 2 has to be
    // found on its parent.
    if (mkdir(outer_.c_str(), 0755) != 0 ||
        !WriteControl(outer_ + "/cpu.cfs_period_us", "100000") ||
        !WriteControl(outer_ + "/cpu.cfs_quota_us", "200000") || mkdir(inner_.c_str(), 0755) != 0)
      reason_ = "cannot make a cgroup v1 with a CPU quota under " + mount + own;
  }
  // Results are ignored: after a setup that stopped early a path may be empty or never made, and
  // rmdir then merely fails.
  ~QuotaCgroups() {
    rmdir(inner_.c_str());
    rmdir(outer_.c_str());
  }
  QuotaCgroups(const QuotaCgroups&) = delete;
  QuotaCgroups& operator=(const QuotaCgroups&) = delete;

  const std::string& reason() const { return reason_; }
  const std::string& inner() const { return inner_; }

 private:
  std::string outer_, inner_, reason_;
};

// The quota caps the CPUs of the affinity mask: 200000 / 100000 is 2 CPUs
// of 3 or more, and an inner cgroup's looser quota does not raise it.
TEST(AvailableCpusTest, TheTightestCgroupQuotaCapsTheAffinityMask) {
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
  if (CPU_COUNT(&set) < 3)
    GTEST_SKIP() << "fewer than 3 CPUs allowed: a quota of 2 changes nothing";
  QuotaCgroups cgroups;
  if (!cgroups.reason().empty()) GTEST_SKIP() << cgroups.reason();
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeEnds[0]);
    // Remains the answer if the move is refused, so the failed comparison names the cause.
    std::string result = "not moved into " + cgroups.inner();
    if (WriteControl(cgroups.inner() + "/cgroup.procs", std::to_string(getpid()))) {
      std::string warning;
      result = std::to_string(ChooseThreadCount(nullptr, AvailableCpus(), &warning));
    }
    [[maybe_unused]] const ssize_t n = write(pipeEnds[1], result.data(), result.size());
    // Leaves without running destructors, so the cgroups are removed by the parent alone.
    _exit(0);
  }
  // While the parent held a write end, the read loop below would never see the end of the pipe.
  close(pipeEnds[1]);
  std::string result;
  char buffer[128];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    result.append(buffer, static_cast<std::size_t>(n));
  close(pipeEnds[0]);
  // The child must be gone before cgroups is destroyed, as a cgroup still holding a process cannot
  // be removed.
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(result, "2") << "threads chosen in a cgroup of quota 200000 100000";
}

}  // namespace
}  // namespace vorlix
