// pool.h: the worker threads of the passes over the patterns, one pool for
// the process. A task is a count of independent jobs; the calling thread
// and the workers take jobs until none is left. Tasks started by several
// threads at once (several analyses) run one after the other, each on at
// most its caller's cap of the threads. Workers sleep between tasks, keep
// every asynchronous signal blocked (the main thread handles those) and run
// each task with the floating-point environment (traps included) of the
// thread that started it.
#pragma once

#include <functional>

namespace vorlix {

/// Told that a pool of `wanted` threads could start only `started` of them
/// (the calling thread included).
using ThreadShortfall = void (*)(int wanted, int started);

/// Makes the pool n threads strong, the caller included (n - 1 workers; 1
/// or less: no worker threads). The workers are made while the caller goes
/// on, or, under a limit on the address space, before this returns; those
/// that cannot be made (a limit on threads or on memory) are done without,
/// and shortfall, when given, is told so on the thread of the first task or
/// ThreadCount() after this call. Called from any thread but in a job, and
/// only while no other thread uses the pool: one that runs a task, or sized
/// its scratch by a ThreadCount() for a task to come, would find the count
/// changed. It changes nothing of the process but its own threads (a
/// program that runs many sets its allocator first: UseOneMemoryArena of
/// threads.h).
void SetThreadCount(int n, ThreadShortfall shortfall = nullptr);

/// The threads a task of the calling thread runs on: the calling thread
/// and the workers that could be made, at most the thread's ThreadCap, at
/// least 1 (1 until SetThreadCount is called).
int ThreadCount();

/// While it lives, the tasks the constructing thread starts use at most n
/// threads (the thread itself included; at least 1), and ThreadCount() on
/// that thread says so: the thread count of one analysis, whatever other
/// threads of the process run meanwhile. Caps nest; the innermost counts.
class ThreadCap {
 public:
  explicit ThreadCap(int n);
  ~ThreadCap();
  ThreadCap(const ThreadCap&) = delete;
  ThreadCap& operator=(const ThreadCap&) = delete;

 private:
  int previous_;
};

/// Runs job(index, thread) once for every index 0..count-1, spread over the
/// threads, and returns when all have returned. thread is 0 for the calling
/// thread and 1..ThreadCount()-1 for the workers (ThreadCount() of the
/// calling thread), so per-thread scratch can be indexed by it. Jobs must not throw, and must not
/// start tasks; only a failed allocation may end a job on a worker (std::bad_alloc), and it is
/// handled on the calling thread when the task is done, as if it had
/// failed there (the new-handler, else std::bad_alloc thrown).
void ParallelFor(int count, const std::function<void(int index, int thread)>& job);

/// ParallelFor, with alongside() run once on the calling thread while the
/// workers start on the jobs (before it takes jobs itself): work of the
/// caller's own, such as reading the next piece of input, that overlaps
/// the task. It may end the run; it must not start tasks.
void ParallelFor(int count, const std::function<void(int index, int thread)>& job,
                 const std::function<void()>& alongside);

}  // namespace vorlix
