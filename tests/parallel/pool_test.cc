// pool_test.cc: the worker threads: every job once, asynchronous signals
// blocked in the workers, each task run with the starting thread's traps,
// and a fault trapped on a worker caught there.
#include "parallel/pool.h"

#include <fenv.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <string>
#include <vector>

#include "textio/runend.h"

namespace vorlix {
namespace {

class PoolTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { SetThreadCount(GetParam()); }
  void TearDown() override {
    SetThreadCount(1);
    fedisableexcept(FE_ALL_EXCEPT);
  }
};

TEST_P(PoolTest, RunsEveryJobOnceOnAThreadOfThePool) {
  EXPECT_EQ(ThreadCount(), GetParam());
  // The last count is more than one task word can number.
  for (int count : {0, 1, 5, 1000, (1 << 20) + 5}) {
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
    std::atomic<int> badThread{0};
    ParallelFor(count, [&](int index, int thread) {
      runs[static_cast<std::size_t>(index)].fetch_add(1);
      if (thread < 0 || thread >= GetParam()) badThread.fetch_add(1);
    });
    for (int i = 0; i < count; ++i) EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << i;
    EXPECT_EQ(badThread.load(), 0);
  }
}

// Tasks of a few jobs one after another, as a pass starts them: no job of
// a task runs late, in the next one, or twice.
TEST_P(PoolTest, ShortTasksInARowRunEachJobOnce) {
  int wrong = 0;
  for (int task = 0; task < 20000; ++task) {
    const int count = 1 + task % 17;
    std::atomic<int> runs[17] = {};
    ParallelFor(count, [&](int index, int) { runs[index].fetch_add(1); });
    for (int i = 0; i < 17; ++i) wrong += runs[i].load() != (i < count ? 1 : 0);
  }
  EXPECT_EQ(wrong, 0);
}

// The caller's own work runs once, on the calling thread, while workers
// run the jobs: here it waits for a job to have started elsewhere.
TEST_P(PoolTest, WorkAlongsideRunsOnTheCallerWhileJobsRun) {
  for (int count : {0, 1, 40}) {
    std::atomic<int> started{0};
    int alongside = 0;
    bool sawAJob = false;
    const pthread_t caller = pthread_self();
    ParallelFor(
        count,
        [&](int, int thread) {
          if (thread != 0) started.fetch_add(1);
        },
        [&] {
          ++alongside;
          EXPECT_TRUE(pthread_equal(pthread_self(), caller));
          if (GetParam() == 1 || count < 2) return;
          for (int spins = 0; started.load() == 0 && spins < 100000000; ++spins) {
          }
          sawAJob = started.load() > 0;
        });
    EXPECT_EQ(alongside, 1) << count;
    if (GetParam() > 1 && count >= 2) {
      EXPECT_TRUE(sawAJob) << count;
    }
  }
}

TEST_P(PoolTest, WorkersBlockAsynchronousSignalsButNotFaults) {
  std::atomic<int> wrong{0};
  ParallelFor(200, [&](int, int thread) {
    if (thread == 0) return;
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD, SIGALRM})
      if (!sigismember(&mask, s)) wrong.fetch_add(1);
    if (sigismember(&mask, SIGFPE)) wrong.fetch_add(1);
  });
  EXPECT_EQ(wrong.load(), 0);
}

TEST_P(PoolTest, EveryTaskRunsWithTheTrapsOfItsStarter) {
  for (int traps : {FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW, 0, FE_OVERFLOW}) {
    fedisableexcept(FE_ALL_EXCEPT);
    feenableexcept(traps);
    std::atomic<int> wrong{0};
    ParallelFor(200, [&](int, int) {
      if (fegetexcept() != traps) wrong.fetch_add(1);
    });
    EXPECT_EQ(wrong.load(), 0) << traps;
  }
}

volatile float huge = 3e38f;

TEST_P(PoolTest, AFaultOnAnyThreadIsCaughtThereAndItsTrapsStayOn) {
  EnableFaultTraps();
  constexpr int kJobs = 300;
  std::vector<ArithmeticFault> faults(kJobs);
  std::vector<int> trapsAfter(kJobs);
  ParallelFor(kJobs, [&](int index, int) {
    faults[static_cast<std::size_t>(index)] = CatchArithmeticFaults([&] {
      volatile float v = huge;
      if (index % 3 == 0) v = v * 2.0f;  // overflow
    });
    trapsAfter[static_cast<std::size_t>(index)] = fegetexcept();
  });
  for (int i = 0; i < kJobs; ++i) {
    EXPECT_EQ(faults[static_cast<std::size_t>(i)],
              i % 3 == 0 ? ArithmeticFault::kOverflow : ArithmeticFault::kNone)
        << i;
    EXPECT_EQ(trapsAfter[static_cast<std::size_t>(i)], FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW)
        << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, PoolTest, ::testing::Values(1, 2, 7, 64),
                         [](const auto& info) { return std::to_string(info.param) + "_threads"; });

}  // namespace
}  // namespace vorlix
