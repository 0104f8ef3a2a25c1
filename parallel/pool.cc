// pool.cc: a fixed set of worker threads taking jobs from a shared counter;
// each task's jobs run with the floating-point environment of the thread
// that started it. A pass starts thousands of short tasks, so a task is
// started by one atomic store: workers look for work for a while before
// they sleep, and only sleeping workers are woken through the kernel.
#include "parallel/pool.h"

#include <fenv.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <mutex>
#include <new>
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

// The task word: the low bits of the task's number, its job count and the
// next job to be claimed. A job is claimed by raising the next job in the
// same word, so a claim can only succeed for the task it was meant for.
// The number in the word wraps (after 2^24 tasks); what must never wrap,
// a worker's record of whose environment it holds, uses the task's whole
// number (Pool::task_).
constexpr int kIndexBits = 20;
constexpr uint64_t kIndexMask = (uint64_t{1} << kIndexBits) - 1;
constexpr int kMaxTaskJobs = static_cast<int>(kIndexMask);

constexpr uint64_t TaskWord(uint64_t task, int count) {
  return task << (2 * kIndexBits) | static_cast<uint64_t>(count) << kIndexBits;
}
constexpr int NextJob(uint64_t word) { return static_cast<int>(word & kIndexMask); }
constexpr int JobCount(uint64_t word) { return static_cast<int>(word >> kIndexBits & kIndexMask); }
constexpr bool HasJob(uint64_t word) { return NextJob(word) < JobCount(word); }

// The most threads the tasks of this thread may use (see ThreadCap).
thread_local int callerCap = INT_MAX;

class Pool {
 public:
  ~Pool() { Resize(1, nullptr); }

  // Also called by jobs, while their task holds the lock: the pool is
  // settled then.
  int Threads() {
    if (!settled_.load(std::memory_order_acquire)) {
      const std::lock_guard<std::mutex> lock(taskMutex_);
      Settle();
    }
    return std::min(threads_.load(std::memory_order_relaxed), callerCap);
  }

  void Resize(int n, ThreadShortfall shortfall) {
    if (n < 1) n = 1;
    const std::lock_guard<std::mutex> lock(taskMutex_);
    Stop();
    // Workers are made with every signal blocked, so none can ever be
    // delivered to them; they unblock only the synchronous faults.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    spinTime_ = n <= AvailableCpus() ? kSpinTime : std::chrono::microseconds(0);
    // The workers make one another, as a binary tree from worker 1, so that
    // the calling thread makes one, not all (a thread takes tens of
    // microseconds to make).
    workers_.clear();
    for (int t = 0; t < n; ++t) workers_.push_back(Worker{this, t, t, {}, false});
    made_.store(0, std::memory_order_relaxed);
    lost_.store(0, std::memory_order_relaxed);
    threads_.store(n, std::memory_order_relaxed);
    shortfall_ = shortfall;
    settled_.store(n == 1, std::memory_order_release);
    if (n > 1) {
      if (AddressSpaceLimited()) {
        // The stacks of as many threads as the limit allows would leave
        // the run none: a reserve keeps some of it free while the workers
        // are made, and so they are waited for.
        const AddressSpaceReserve reserve;
        Make(1);
        WaitForTheTree();
      } else {
        // The tree grows while the caller goes on; it is waited for at
        // the first task (or count), long after it has grown.
        Make(1);
      }
    }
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
    // The tasks of the threads that start them run one at a time, each on
    // at most its caller's cap of the threads.
    std::unique_lock<std::mutex> lock(taskMutex_);
    Settle();
    const int threads = std::min(threads_.load(std::memory_order_relaxed), callerCap);
    if (threads == 1 || count == 1) {
      lock.unlock();
      if (alongside != nullptr) (*alongside)();
      for (int i = 0; i < count; ++i) job(i, 0);
      return;
    }
    // The task's fields are read only by a thread that claimed one of its
    // jobs, and so before the task has finished.
    fegetenv(&env_);
    job_ = &job;
    ++task_;
    cap_.store(threads, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
    word_.store(TaskWord(task_, count), std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0) {
      wakes_.fetch_add(1, std::memory_order_seq_cst);
      wakes_.notify_all();
    }
    if (alongside != nullptr) (*alongside)();
    int finished = 0;
    for (int i; (i = Claim(0)) >= 0; ++finished) job(i, 0);
    if (finished > 0) done_.fetch_add(finished, std::memory_order_acq_rel);
    for (int spins = 0; done_.load(std::memory_order_acquire) < count; ++spins) {
      if (spins < 4096) {
        Pause();
      } else {
        std::this_thread::yield();
      }
    }
    if (outOfMemory_.load(std::memory_order_relaxed)) {
      outOfMemory_.store(false, std::memory_order_relaxed);
      AllocationFailedHere();
    }
  }

  // A worker's failed allocation, handled on the thread that started the
  // task as one of its own: the program's new-handler (which may end the
  // run), else std::bad_alloc.
  static void AllocationFailedHere() {
    if (std::new_handler handler = std::get_new_handler()) handler();
    throw std::bad_alloc();
  }

  // Claims the next job of the current task for the thread of that number:
  // its index, or -1 when none is left or the task's cap leaves the thread
  // out. The cap read after a task's word is that task's or a later one's;
  // a later task starts only once every job of this one is claimed, so a
  // claim that succeeds was checked against its own task's cap.
  int Claim(int number) {
    uint64_t word = word_.load(std::memory_order_acquire);
    while (HasJob(word)) {
      if (number >= cap_.load(std::memory_order_acquire)) return -1;
      if (word_.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel,
                                      std::memory_order_acquire))
        return NextJob(word);
    }
    return -1;
  }

  // A worker by its place t in the tree (0 stands for the calling thread):
  // its thread number in tasks, and its thread once made.
  struct Worker {
    Pool* pool;
    int t;
    int number;
    pthread_t thread;
    bool made;
  };

  // Makes worker t, which makes workers 2t and 2t + 1 before it works.
  // When it cannot be made, it and the workers below it are counted lost.
  // A worker is made without an allocation (pthread_create, its Worker
  // made ready before), so that no worker takes a memory arena of its own.
  void Make(int t) {
    Worker& worker = workers_[static_cast<std::size_t>(t)];
    const auto start = [](void* self) -> void* {
      Worker& w = *static_cast<Worker*>(self);
      const int wanted = static_cast<int>(w.pool->workers_.size()) - 1;
      for (int child : {2 * w.t, 2 * w.t + 1})
        if (child <= wanted) w.pool->Make(child);
      w.pool->Work(w.t);
      return nullptr;
    };
    if (pthread_create(&worker.thread, nullptr, start, &worker) != 0) {
      lost_.fetch_add(TreeSize(t, static_cast<int>(workers_.size()) - 1),
                      std::memory_order_release);
      return;
    }
    worker.made = true;
    made_.fetch_add(1, std::memory_order_release);
  }

  // Address space set aside while the workers are made: the most of
  // kReserveBytes that the process's limit leaves, given back after.
  class AddressSpaceReserve {
   public:
    AddressSpaceReserve() {
      for (size_ = kReserveBytes; size_ >= kReserveBytes / 16; size_ /= 2) {
        start_ =
            mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (start_ != MAP_FAILED) return;
      }
    }
    ~AddressSpaceReserve() {
      if (start_ != MAP_FAILED) munmap(start_, size_);
    }
    AddressSpaceReserve(const AddressSpaceReserve&) = delete;
    AddressSpaceReserve& operator=(const AddressSpaceReserve&) = delete;

   private:
    // More than a whole run needs besides its threads' stacks (some 24 MB
    // with one thread); it costs no memory, only addresses.
    static constexpr std::size_t kReserveBytes = std::size_t{64} << 20;
    void* start_ = MAP_FAILED;
    std::size_t size_ = 0;
  };

  // The number of workers in the tree below worker t, t included, of
  // workers 1..wanted.
  static int TreeSize(int t, int wanted) {
    int size = 0;
    for (int first = t, width = 1; first <= wanted; first *= 2, width *= 2)
      size += std::min(wanted, first + width - 1) - first + 1;
    return size;
  }

  // Waits until every worker is made or lost.
  void WaitForTheTree() {
    const int wanted = static_cast<int>(workers_.size()) - 1;
    while (made_.load(std::memory_order_acquire) + lost_.load(std::memory_order_acquire) < wanted)
      std::this_thread::yield();
  }

  // Once the tree has grown, before the first task: a worker that could
  // not be made (a limit on threads or on memory) took its part of the
  // tree with it, and the pool goes on with the workers there are,
  // numbered 1 up in tree order so that per-thread scratch stays indexed
  // by the thread count (a worker reads its number only in a task); the
  // shortfall is told once.
  void Settle() {
    if (settled_.load(std::memory_order_relaxed)) return;
    WaitForTheTree();
    if (lost_.load(std::memory_order_relaxed) == 0) {
      settled_.store(true, std::memory_order_release);
      return;
    }
    int next = 1;
    for (Worker& worker : workers_)
      if (worker.t > 0 && worker.made) worker.number = next++;
    const int wanted = threads_.load(std::memory_order_relaxed);
    threads_.store(next, std::memory_order_relaxed);
    settled_.store(true, std::memory_order_release);
    if (shortfall_ != nullptr) shortfall_(wanted, next);
  }

  static bool AddressSpaceLimited() {
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
      rlimit limit;
      if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return true;
    }
    return false;
  }

  void Work(int thread) {
    sigset_t faults;
    sigemptyset(&faults);
    for (int s : {SIGFPE, SIGSEGV, SIGBUS, SIGILL, SIGTRAP}) sigaddset(&faults, s);
    pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
    uint64_t envTask = 0;  // the task whose environment this thread has
    while (WaitForJob(thread)) {
      const int number = workers_[static_cast<std::size_t>(thread)].number;
      const int i = Claim(number);
      if (i < 0) continue;
      if (task_ != envTask) {
        // The traps and rounding of the thread that started the task.
        fesetenv(&env_);
        envTask = task_;
      }
      try {
        (*job_)(i, number);
      } catch (const std::bad_alloc&) {
        outOfMemory_.store(true, std::memory_order_relaxed);
      }
      done_.fetch_add(1, std::memory_order_acq_rel);
    }
  }

  // Waits until worker t may claim a job (true) or the pool stops (false):
  // looking for one for a while, then asleep until a task starts. Its
  // number is read only once a task is seen, and so after it is set.
  bool WaitForJob(int t) {
    const Worker& worker = workers_[static_cast<std::size_t>(t)];
    auto start = std::chrono::steady_clock::now();
    for (int spins = 1;; ++spins) {
      if (stopping_.load(std::memory_order_acquire)) return false;
      if (HasJob(word_.load(std::memory_order_acquire)) &&
          worker.number < cap_.load(std::memory_order_acquire))
        return true;
      Pause();
      if (spins % 256 != 0 || std::chrono::steady_clock::now() - start < spinTime_) continue;
      const uint32_t wakes = wakes_.load(std::memory_order_seq_cst);
      sleepers_.fetch_add(1, std::memory_order_seq_cst);
      if (!(HasJob(word_.load(std::memory_order_seq_cst)) &&
            worker.number < cap_.load(std::memory_order_acquire)) &&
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
    // Every worker is made (or lost) before any is joined: a worker may
    // still be making its children.
    WaitForTheTree();
    for (Worker& worker : workers_)
      if (worker.made) pthread_join(worker.thread, nullptr);
    workers_.clear();
    threads_.store(1, std::memory_order_relaxed);
    stopping_.store(false, std::memory_order_relaxed);
  }

  std::vector<Worker> workers_;      // by place in the tree, 0 the calling thread
  std::atomic<bool> settled_{true};  // the workers made are numbered
  ThreadShortfall shortfall_ = nullptr;
  std::atomic<int> threads_{1};  // the calling thread and the workers made
  std::atomic<int> made_{0};     // workers made so far
  std::atomic<int> lost_{0};     // workers that could not be made
  std::mutex taskMutex_;         // held by the thread whose task runs
  std::atomic<uint64_t> word_{0};
  std::atomic<int> cap_{1};  // the threads the current task may use
  std::atomic<int> done_{0};
  std::atomic<int> sleepers_{0};
  std::atomic<uint32_t> wakes_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> outOfMemory_{false};  // a job of the task failed to allocate
  std::chrono::microseconds spinTime_{0};
  const std::function<void(int, int)>* job_ = nullptr;
  fenv_t env_;
  // The number of the current task, counted from 1 over the pool's life:
  // 64 bits, so that it never comes round again.
  uint64_t task_ = 0;
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

void SetThreadCount(int n, ThreadShortfall shortfall) { ThePool().Resize(n, shortfall); }

ThreadCap::ThreadCap(int n) : previous_(callerCap) { callerCap = std::max(1, n); }

ThreadCap::~ThreadCap() { callerCap = previous_; }

int ThreadCount() { return ThePool().Threads(); }

void ParallelFor(int count, const std::function<void(int, int)>& job) {
  ThePool().Run(count, job, nullptr);
}

void ParallelFor(int count, const std::function<void(int, int)>& job,
                 const std::function<void()>& alongside) {
  ThePool().Run(count, job, &alongside);
}

}  // namespace vorlix
