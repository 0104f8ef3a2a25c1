// pool.cc: a fixed set of worker threads taking jobs from a shared counter;
// each task's jobs run with the floating-point environment of the thread
// that started it. A pass starts thousands of short tasks, so a task is
// started by one atomic store: workers look for work for a while before
// they sleep, and only sleeping workers are woken through the kernel.
#include "parallel/pool.h"

#include <fenv.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "parallel/threads.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vorlix {
namespace {

// A hint to the core that the thread is waiting in a loop.
inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

// How long a worker looks for the next task before it sleeps: longer than
// the gaps between the tasks of a pass, short beside a human's pause. With
// more threads than CPUs a looking worker would hold up a working one, so
// then workers sleep after a few hundred looks.
constexpr auto kSpinTime = std::chrono::microseconds(500);

// The task word: the task's number, its job count and the next job to be
// claimed. A job is claimed by raising the next job in the same word, so a
// claim can only succeed for the task it was meant for.
constexpr int kIndexBits = 20;
constexpr uint64_t kIndexMask = (uint64_t{1} << kIndexBits) - 1;
constexpr int kMaxTaskJobs = static_cast<int>(kIndexMask);

constexpr uint64_t TaskWord(uint64_t task, int count) {
  return task << (2 * kIndexBits) | static_cast<uint64_t>(count) << kIndexBits;
}
constexpr int NextJob(uint64_t word) { return static_cast<int>(word & kIndexMask); }
constexpr int JobCount(uint64_t word) { return static_cast<int>(word >> kIndexBits & kIndexMask); }
constexpr bool HasJob(uint64_t word) { return NextJob(word) < JobCount(word); }

class Pool {
 public:
  ~Pool() { Resize(1); }

  int Threads() const { return static_cast<int>(workers_.size()) + 1; }

  void Resize(int n) {
    if (n < 1) n = 1;
    Stop();
    // Workers are made with every signal blocked, so none can ever be
    // delivered to them; they unblock only the synchronous faults.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    spinTime_ = n <= AvailableCpus() ? kSpinTime : std::chrono::microseconds(0);
    // The workers make one another, as a binary tree from worker 1, so that
    // the calling thread makes one, not all (a thread takes tens of
    // microseconds to make); a task takes the workers there are so far.
    workers_.resize(static_cast<std::size_t>(n - 1));
    made_.store(0, std::memory_order_relaxed);
    if (n > 1) Make(1);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }

  void Run(int count, const std::function<void(int, int)>& job,
           const std::function<void()>* alongside) {
    if (count <= 0) {
      if (alongside != nullptr) (*alongside)();
      return;
    }
    for (int first = 0; first < count; first += kMaxTaskJobs) {
      const int jobs = std::min(count - first, kMaxTaskJobs);
      if (first == 0) {
        RunTask(jobs, job, alongside);
      } else {
        RunTask(
            jobs, [&](int i, int thread) { job(first + i, thread); }, nullptr);
      }
    }
  }

 private:
  void RunTask(int count, const std::function<void(int, int)>& job,
               const std::function<void()>* alongside) {
    if (workers_.empty() || count == 1) {
      if (alongside != nullptr) (*alongside)();
      for (int i = 0; i < count; ++i) job(i, 0);
      return;
    }
    // The task's fields are read only by a thread that claimed one of its
    // jobs, and so before the task has finished.
    fegetenv(&env_);
    job_ = &job;
    done_.store(0, std::memory_order_relaxed);
    const uint64_t task = (word_.load(std::memory_order_relaxed) >> (2 * kIndexBits)) + 1;
    word_.store(TaskWord(task, count), std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0) {
      wakes_.fetch_add(1, std::memory_order_seq_cst);
      wakes_.notify_all();
    }
    if (alongside != nullptr) (*alongside)();
    int finished = 0;
    for (int i; (i = Claim()) >= 0; ++finished) job(i, 0);
    if (finished > 0) done_.fetch_add(finished, std::memory_order_acq_rel);
    for (int spins = 0; done_.load(std::memory_order_acquire) < count; ++spins) {
      if (spins < 4096) {
        Pause();
      } else {
        std::this_thread::yield();
      }
    }
  }

  // Claims the next job of the current task: its index, or -1 when none
  // is left.
  int Claim() {
    uint64_t word = word_.load(std::memory_order_acquire);
    while (HasJob(word)) {
      if (word_.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel,
                                      std::memory_order_acquire))
        return NextJob(word);
    }
    return -1;
  }

  // Makes worker t, which makes workers 2t and 2t + 1 before it works.
  void Make(int t) {
    workers_[static_cast<std::size_t>(t - 1)] = std::thread([this, t] {
      for (int child : {2 * t, 2 * t + 1})
        if (child < Threads()) Make(child);
      Work(t);
    });
    made_.fetch_add(1, std::memory_order_release);
  }

  void Work(int thread) {
    sigset_t faults;
    sigemptyset(&faults);
    for (int s : {SIGFPE, SIGSEGV, SIGBUS, SIGILL, SIGTRAP}) sigaddset(&faults, s);
    pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
    uint64_t envTask = 0;  // the task whose environment this thread has
    while (WaitForJob()) {
      const int i = Claim();
      if (i < 0) continue;
      const uint64_t task = word_.load(std::memory_order_relaxed) >> (2 * kIndexBits);
      if (task != envTask) {
        // The traps and rounding of the thread that started the task.
        fesetenv(&env_);
        envTask = task;
      }
      (*job_)(i, thread);
      done_.fetch_add(1, std::memory_order_acq_rel);
    }
  }

  // Waits until a job may be claimed (true) or the pool stops (false):
  // looking for one for a while, then asleep until a task starts.
  bool WaitForJob() {
    auto start = std::chrono::steady_clock::now();
    for (int spins = 1;; ++spins) {
      if (stopping_.load(std::memory_order_acquire)) return false;
      if (HasJob(word_.load(std::memory_order_acquire))) return true;
      Pause();
      if (spins % 256 != 0 || std::chrono::steady_clock::now() - start < spinTime_) continue;
      const uint32_t wakes = wakes_.load(std::memory_order_seq_cst);
      sleepers_.fetch_add(1, std::memory_order_seq_cst);
      if (!HasJob(word_.load(std::memory_order_seq_cst)) &&
          !stopping_.load(std::memory_order_seq_cst))
        wakes_.wait(wakes, std::memory_order_seq_cst);
      sleepers_.fetch_sub(1, std::memory_order_seq_cst);
      start = std::chrono::steady_clock::now();
    }
  }

  void Stop() {
    stopping_.store(true, std::memory_order_seq_cst);
    wakes_.fetch_add(1, std::memory_order_seq_cst);
    wakes_.notify_all();
    // Every worker is made before any is joined: a worker may still be
    // making its children.
    while (made_.load(std::memory_order_acquire) < static_cast<int>(workers_.size()))
      std::this_thread::yield();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
    stopping_.store(false, std::memory_order_relaxed);
  }

  std::vector<std::thread> workers_;
  std::atomic<int> made_{0};  // workers made so far
  std::atomic<uint64_t> word_{0};
  std::atomic<int> done_{0};
  std::atomic<int> sleepers_{0};
  std::atomic<uint32_t> wakes_{0};
  std::atomic<bool> stopping_{false};
  std::chrono::microseconds spinTime_{0};
  const std::function<void(int, int)>* job_ = nullptr;
  fenv_t env_;
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

void SetThreadCount(int n) { ThePool().Resize(n); }

int ThreadCount() { return ThePool().Threads(); }

void ParallelFor(int count, const std::function<void(int, int)>& job) {
  ThePool().Run(count, job, nullptr);
}

void ParallelFor(int count, const std::function<void(int, int)>& job,
                 const std::function<void()>& alongside) {
  ThePool().Run(count, job, &alongside);
}

}  // namespace vorlix
