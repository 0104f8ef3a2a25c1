// pool.cc: a fixed set of worker threads taking jobs from a shared counter;
// each task's jobs run with the floating-point environment of the thread
// that started it.
#include "parallel/pool.h"

#include <fenv.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vorlix {
namespace {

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
    for (int t = 1; t < n; ++t) workers_.emplace_back([this, t] { Work(t); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }

  void Run(int count, const std::function<void(int, int)>& job) {
    if (count <= 0) return;
    if (workers_.empty() || count == 1) {
      for (int i = 0; i < count; ++i) job(i, 0);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      fegetenv(&env_);
      job_ = &job;
      count_ = count;
      next_.store(0, std::memory_order_relaxed);
      done_ = 0;
      ++generation_;
    }
    wake_.notify_all();
    const int mine = TakeJobs(job, 0);
    std::unique_lock lock(mutex_);
    done_ += mine;
    finished_.wait(lock, [&] { return done_ == count_ && busy_ == 0; });
    job_ = nullptr;
  }

 private:
  // Runs jobs until none is left; returns how many it ran.
  int TakeJobs(const std::function<void(int, int)>& job, int thread) {
    int ran = 0;
    for (int i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < count_; ++ran) job(i, thread);
    return ran;
  }

  void Work(int thread) {
    sigset_t faults;
    sigemptyset(&faults);
    for (int s : {SIGFPE, SIGSEGV, SIGBUS, SIGILL, SIGTRAP}) sigaddset(&faults, s);
    pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
    unsigned long seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      if (job_ == nullptr) continue;
      const std::function<void(int, int)>& job = *job_;
      ++busy_;
      // The traps and rounding of the thread that started the task.
      fesetenv(&env_);
      lock.unlock();
      const int ran = TakeJobs(job, thread);
      lock.lock();
      done_ += ran;
      --busy_;
      if (done_ == count_ && busy_ == 0) finished_.notify_one();
    }
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
    stopping_ = false;
  }

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  const std::function<void(int, int)>* job_ = nullptr;
  fenv_t env_;
  int count_ = 0;
  std::atomic<int> next_{0};
  int done_ = 0;
  int busy_ = 0;
  unsigned long generation_ = 0;
  bool stopping_ = false;
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

void SetThreadCount(int n) { ThePool().Resize(n); }

int ThreadCount() { return ThePool().Threads(); }

void ParallelFor(int count, const std::function<void(int, int)>& job) { ThePool().Run(count, job); }

}  // namespace vorlix
