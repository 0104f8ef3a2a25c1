// pool_test.cc: the worker threads: every job once, tasks of several
// threads at once within each caller's cap, asynchronous signals
// blocked in the workers, each task run with the starting thread's traps,
// a fault trapped on a worker caught there, workers that cannot be made
// done without, and a failed allocation on a worker handed to the caller.
#include "parallel/pool.h"

#include <fenv.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <thread>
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

// Three analyses start tasks at once from threads of their own, each with
// its own cap (one without): every job of every task runs once, on a
// thread number below its caller's cap, and ThreadCount() on each thread
// tells that cap.
TEST_P(PoolTest, TasksOfSeveralThreadsAtOnceKeepEachCallersCap) {
  constexpr int kCallers = 3;
  const int caps[kCallers] = {1, 3, 0};  // 0: no cap
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      const int cap = caps[c] > 0 ? caps[c] : GetParam();
      std::optional<ThreadCap> capped;
      if (caps[c] > 0) capped.emplace(caps[c]);
      const int threads = std::min(cap, GetParam());
      if (ThreadCount() != threads) wrong.fetch_add(1);
      for (int task = 0; task < 2000; ++task) {
        const int count = 1 + (task * 7 + c) % 40;
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
        ParallelFor(count, [&](int index, int thread) {
          runs[static_cast<std::size_t>(index)].fetch_add(1);
          if (thread < 0 || thread >= threads) wrong.fetch_add(1);
        });
        for (const std::atomic<int>& r : runs) wrong += r.load() != 1;
      }
    });
  }
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(ThreadCount(), GetParam());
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

// ---- The environment of a worker idle for many tasks ----------------------

// Runs a task of 3 jobs on 3 threads, one job each (each waits for the
// others to start), and returns the rounding mode each job saw.
std::vector<int> RoundingOnEachOfThreeThreads() {
  std::atomic<int> started{0};
  std::vector<int> rounding(3, -1);
  ParallelFor(3, [&](int index, int) {
    started.fetch_add(1);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (started.load() < 3 && std::chrono::steady_clock::now() < give_up) {
    }
    rounding[static_cast<std::size_t>(index)] = fegetround();
  });
  return rounding;
}

// A worker that ran a task and then none for 2^24 tasks (more than the
// task word numbers; here it is above the cap of the tasks between) still
// takes the environment of the next task it runs.
TEST(PoolIdleWorkerTest, TakesTheEnvironmentOfATaskAfterTwoToThe24TasksAway) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "16.7 million tasks take minutes under a sanitizer";
#endif
  SetThreadCount(3);
  EXPECT_EQ(RoundingOnEachOfThreeThreads(), std::vector<int>(3, FE_TONEAREST));
  {
    const ThreadCap two(2);
    for (int task = 1; task < (1 << 24); ++task) ParallelFor(2, [](int, int) {});
  }
  fesetround(FE_UPWARD);
  const std::vector<int> rounding = RoundingOnEachOfThreeThreads();
  fesetround(FE_TONEAREST);
  EXPECT_EQ(rounding, std::vector<int>(3, FE_UPWARD));
  SetThreadCount(1);
}

// ---- Workers that cannot be made ------------------------------------------

// The threads of this process now, from /proc/self/status.
int ThreadsOfThisProcess() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// Runs body in a forked child as a user other than root (whose thread
// limit the kernel does not enforce) with a limit of `extra` threads more
// than the child has; returns what body printed, or why it could not run.
std::string UnderAThreadLimit(uid_t user, int extra, const std::function<std::string()>& body) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_ends[0]);
    std::string out;
    // A runtime that starts threads of its own (a sanitizer's) does so at
    // the first thread made, before the limit is taken; the thread made for
    // that is gone from the count once it has been joined a while.
    std::thread([] {}).join();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const rlim_t limit = static_cast<rlim_t>(ThreadsOfThisProcess() + extra);
    const rlimit cap{limit, limit};
    if (setrlimit(RLIMIT_NPROC, &cap) != 0 || setgid(user) != 0 || setuid(user) != 0) {
      out = "skip: cannot become user " + std::to_string(user) + " under a thread limit";
    } else {
      out = body();
    }
    [[maybe_unused]] ssize_t n = write(pipe_ends[1], out.data(), out.size());
    _exit(0);
  }
  close(pipe_ends[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  close(pipe_ends[0]);
  waitpid(pid, nullptr, 0);
  return out;
}

int toldWanted = 0;
int toldStarted = 0;
int toldTimes = 0;

// A limit that lets 3 of 15 workers (or of 255) be made, wherever in the
// tree they fail: the pool counts 4 threads, says so once, numbers its
// threads 0..3 and runs every job once; at 1 thread it says nothing.
TEST(PoolShortfallTest, WorkersThatCannotBeMadeAreDoneWithout) {
  struct Case {
    int wanted;
    int extra;
    int expected;
  };
  const Case cases[] = {{16, 3, 4}, {256, 3, 4}, {16, 0, 1}, {3, 3, 3}};
  // Users of this process's own, so that another copy of the test running
  // at the same time (another build tree) does not share their thread count.
  uid_t user = 100000 + 8 * static_cast<uid_t>(getpid());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.wanted) + " threads wanted, " + std::to_string(c.extra) +
                 " can be made");
    const std::string got = UnderAThreadLimit(++user, c.extra, [&] {
      toldTimes = 0;
      SetThreadCount(c.wanted, [](int wanted, int started) {
        toldWanted = wanted;
        toldStarted = started;
        ++toldTimes;
      });
      std::string out = "count " + std::to_string(ThreadCount());
      constexpr int kJobs = 5000;
      std::vector<std::atomic<int>> runs(kJobs);
      std::atomic<int> badThread{0};
      ParallelFor(kJobs, [&](int index, int thread) {
        runs[static_cast<std::size_t>(index)].fetch_add(1);
        if (thread < 0 || thread >= ThreadCount()) badThread.fetch_add(1);
      });
      int wrong = badThread.load();
      for (const auto& r : runs) wrong += r.load() != 1;
      out += ", wrong " + std::to_string(wrong);
      out += ", told " + std::to_string(toldTimes);
      if (toldTimes > 0)
        out += ": " + std::to_string(toldWanted) + " " + std::to_string(toldStarted);
      SetThreadCount(1);
      return out;
    });
    if (got.rfind("skip: ", 0) == 0) GTEST_SKIP() << got.substr(6);
    const std::string told =
        c.expected < c.wanted ? "1: " + std::to_string(c.wanted) + " " + std::to_string(c.expected)
                              : "0";
    EXPECT_EQ(got, "count " + std::to_string(c.expected) + ", wrong 0, told " + told);
  }
}

// ---- A failed allocation on a worker --------------------------------------

// More than any address space holds; read at run time so that the compiler
// sees no impossible size.
volatile std::size_t impossibleBytes = std::size_t{1} << 47;

pthread_t caller;
int handledOnTheCaller = 0;

// As the program's new-handler does: thrown on a worker, handled (here
// counted and thrown) on the thread that started the task.
void CountingNewHandler() {
  if (pthread_equal(pthread_self(), caller)) ++handledOnTheCaller;
  throw std::bad_alloc();
}

TEST(PoolAllocationTest, AFailedAllocationOnAWorkerIsHandledOnTheCaller) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator reports an impossible allocation instead of failing it";
#endif
  SetThreadCount(4);
  caller = pthread_self();
  handledOnTheCaller = 0;
  std::set_new_handler(CountingNewHandler);
  std::atomic<int> onWorkers{0};
  auto failOnAWorker = [&] {
    ParallelFor(200, [&](int, int thread) {
      if (thread == 0) {
        // Leaves the jobs to the workers for a while.
        for (int spins = 0; onWorkers.load() == 0 && spins < 100000000; ++spins) {
        }
        return;
      }
      onWorkers.fetch_add(1);
      char* volatile never = new char[impossibleBytes];
      delete[] never;
    });
  };
  EXPECT_THROW(failOnAWorker(), std::bad_alloc);
  std::set_new_handler(nullptr);
  EXPECT_GT(onWorkers.load(), 0);
  EXPECT_EQ(handledOnTheCaller, 1) << "once, for the task, on the calling thread";
  // Nor is the pool left broken: the next task runs every job.
  std::atomic<int> runs{0};
  ParallelFor(1000, [&](int, int) { runs.fetch_add(1); });
  EXPECT_EQ(runs.load(), 1000);
  SetThreadCount(1);
}

}  // namespace
}  // namespace vorlix
