// pool.h: the worker threads of the passes over the patterns. A task is a
// count of independent jobs; the calling thread and the workers take jobs
// until none is left. Workers sleep between tasks, keep every asynchronous
// signal blocked (the main thread handles those) and run each task with the
// floating-point environment (traps included) of the thread that started it.
#pragma once

#include <functional>

namespace vorlix {

/// Told, on the calling thread, that a pool of `wanted` threads could
/// start only `started` of them (the calling thread included).
using ThreadShortfall = void (*)(int wanted, int started);

/// Makes the pool n threads strong, the caller included (n - 1 workers;
/// 1 = no worker threads). The workers are made while the caller goes on;
/// those that cannot be made (a limit on threads or on memory) are done
/// without, and shortfall, when given, is told so before the first task
/// or count. Called from the main thread between tasks.
void SetThreadCount(int n, ThreadShortfall shortfall = nullptr);

/// The pool's thread count: the calling thread and the workers that could
/// be made, at least 1 (1 until SetThreadCount is called).
int ThreadCount();

/// Runs job(index, thread) once for every index 0..count-1, spread over the
/// threads, and returns when all have returned. thread is 0 for the calling
/// thread and 1..ThreadCount()-1 for the workers, so per-thread scratch can
/// be indexed by it. Jobs must not throw, and must not start tasks; only a
/// failed allocation may end a job on a worker (std::bad_alloc), and it is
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
