// threads.h: how many threads the passes over the patterns use: one per CPU
// available to the process (its affinity mask, within its cgroup CPU quota),
// unless the VORLIX_THREADS environment variable says otherwise.
#pragma once

#include <string>
#include <string_view>

namespace vorlix {

/// The most threads a run uses.
inline constexpr int kMaxThreads = 256;

/// The thread count written in a VORLIX_THREADS value: decimal digits giving
/// 1..kMaxThreads; 0 for any other text.
int ParseThreadSetting(std::string_view text);

/// The whole CPUs a cgroup v2 "cpu.max" value allows ("150000 100000" gives
/// 2, a fractional quota rounded up); 0 when it sets no limit ("max ...") or
/// cannot be read.
int CgroupCpuLimit(std::string_view cpuMax);

/// The CPUs available to the process: those of its affinity mask, at most
/// the CPU quota of its cgroup (v2, or v1 quota and period), at least 1.
int AvailableCpus();

/// The thread count of a run from the value of VORLIX_THREADS (nullptr when
/// unset) and the available CPUs. A value that is not a count from 1 to
/// kMaxThreads is ignored: *warning gets a one-line warning (with its line
/// end), else it is left empty.
int ChooseThreadCount(const char* setting, int cpus, std::string* warning);

/// Makes every thread of the process allocate from one memory arena
/// (glibc's M_ARENA_MAX of 1). A worker of the pool that makes other
/// workers allocates their thread-local storage, and jobs allocate nothing,
/// so the workers need no arenas of their own, each of which would take
/// 64 MB of address space: under a limit on the address space, that is
/// room for the stacks of more threads. A setting of the whole process, so
/// a program's main makes it, before SetThreadCount; the pool never does,
/// since a host that links the engine (the Python module) owns its
/// allocator's settings.
void UseOneMemoryArena();

/// The one-line warning (with its line end) of a run that wanted `wanted`
/// threads and could start only `started` of them, the calling thread
/// included: it names the threads to be started besides the calling one.
std::string ThreadStartWarning(int wanted, int started);

}  // namespace vorlix
