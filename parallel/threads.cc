// threads.cc: the thread count of a run: the CPUs of the affinity mask, the
// cgroup CPU quota, and the VORLIX_THREADS setting; and the one memory arena
// of a program that runs many threads.
#include "parallel/threads.h"

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace vorlix {
namespace {

// A file that cannot be opened gives an empty string, which the parsers below take as no limit.
std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Parses a whole non-negative decimal number; false for anything else.
bool ParseCount(std::string_view text, long long& value) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  // Text of nothing but blanks and newlines ends here. A leading blank or plus sign is refused by
  // from_chars.
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text such as "12x", and ec catches overflow. A v1 quota of -1,
  // which means unlimited, parses but fails the sign test.
  return ec == std::errc() && end == text.data() + text.size() && value >= 0;
}

// Rounding up keeps a small quota from becoming 0, which means no limit: 50000 of 100000 gives
// 149999 / 100000 = 1. The cap is applied before the cast, so the result fits an int.
int QuotaCpus(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<int>(std::min<long long>((quota + period - 1) / period, kMaxThreads));
}

// The tightest CPU limit of the cgroup at path and its ancestors (0: none).
// v2 keeps it in cpu.max; v1 in cpu.cfs_quota_us and cpu.cfs_period_us.
int TightestLimit(const std::string& mount, std::string path, bool v2) {
  // Goes from the cgroup up to the root, since an ancestor's quota binds its children too. "/a/b"
  // is tried as "/a/b", "/a" and "". The path must start with a slash, or the erase below would
  // throw.
  int limit = 0;
  for (;;) {
    const std::string dir = mount + path;
    int here = 0;
    if (v2) {
      here = CgroupCpuLimit(ReadSmallFile(dir + "/cpu.max"));
    } else {
      long long quota = 0, period = 0;
      if (ParseCount(ReadSmallFile(dir + "/cpu.cfs_quota_us"), quota) &&
          ParseCount(ReadSmallFile(dir + "/cpu.cfs_period_us"), period))
        here = QuotaCpus(quota, period);
    }
    // 0 stands for no limit, so it must not enter the minimum.
    if (here > 0) limit = limit == 0 ? here : std::min(limit, here);
    if (path.empty() || path == "/") return limit;
    path.erase(path.find_last_of('/'));
  }
}

// The CPU quota of the process's cgroups (0: none).
int CgroupQuotaCpus() {
  std::istringstream lines(ReadSmallFile("/proc/self/cgroup"));
  int limit = 0;
  for (std::string line; std::getline(lines, line);) {
    // hierarchy-id:controllers:path
    const auto first = line.find(':');
    // With no first colon, first + 1 wraps to 0 and the search is still valid; the test below then
    // skips the line.
    const auto second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    int here = 0;
    // An empty controller list marks the v2 line, as in "0::/user.slice".
    if (controllers.empty()) {
      here = TightestLimit("/sys/fs/cgroup", path, true);
    } else {
      std::istringstream names(controllers);
      for (std::string name; std::getline(names, name, ',');) {
        // Whole names are compared, so "cpuset" and "cpuacct" do not match.
        if (name != "cpu") continue;
        // The v1 mount may be named after the joined list, such as "cpu,cpuacct"; plain "cpu" is
        // tried when that shows no limit.
        here = TightestLimit("/sys/fs/cgroup/" + controllers, path, false);
        if (here == 0) here = TightestLimit("/sys/fs/cgroup/cpu", path, false);
      }
    }
    if (here > 0) limit = limit == 0 ? here : std::min(limit, here);
  }
  return limit;
}

// The value as the warning shows it: printable characters only, shortened.
std::string Shown(std::string_view text) {
  constexpr std::size_t kShownChars = 40;
  std::string shown;
  // Works byte by byte, so a multibyte character shows as several question marks.
  for (char c : text.substr(0, kShownChars)) shown += (c >= 0x20 && c < 0x7f) ? c : '?';
  if (text.size() > kShownChars) shown += "...";
  return shown;
}

}  // namespace

int ParseThreadSetting(std::string_view text) {
  // Eight digits at most keep value below 100000000, so the int cannot overflow.
  if (text.empty() || text.size() > 8) return 0;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= kMaxThreads ? value : 0;
}

int CgroupCpuLimit(std::string_view cpuMax) {
  const auto blank = cpuMax.find(' ');
  if (blank == std::string_view::npos) return 0;
  long long quota = 0, period = 0;
  if (!ParseCount(cpuMax.substr(0, blank), quota) || !ParseCount(cpuMax.substr(blank + 1), period))
    return 0;  // "max" or unreadable: no limit
  return QuotaCpus(quota, period);
}

int AvailableCpus() {
  int cpus = 0;
  cpu_set_t set;
  // A failed call leaves 0, which becomes 1 below, before the quota is applied. A mask of 8 CPUs
  // with a quota of 2 gives 2.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) cpus = CPU_COUNT(&set);
  if (cpus <= 0) cpus = 1;
  const int quota = CgroupQuotaCpus();
  if (quota > 0) cpus = std::min(cpus, quota);
  return std::min(cpus, kMaxThreads);
}

int ChooseThreadCount(const char* setting, int cpus, std::string* warning) {
  warning->clear();
  if (setting == nullptr) return cpus;
  const int count = ParseThreadSetting(setting);
  // A valid setting wins even when it exceeds cpus. An empty but set variable is not valid and
  // gets the warning.
  if (count > 0) return count;
  *warning = "Warning: VORLIX_THREADS=\"" + Shown(setting) +
             "\" ignored (not a count from 1 to 256); using " + std::to_string(cpus) +
             (cpus == 1 ? " thread\r\n" : " threads\r\n");
  return cpus;
}

std::string ThreadStartWarning(int wanted, int started) {
  const int workers = wanted - 1;
  return "Warning: could not start " + std::to_string(workers) +
         (workers == 1 ? " thread; using " : " threads; using ") + std::to_string(started) + "\r\n";
}

void UseOneMemoryArena() { mallopt(M_ARENA_MAX, 1); }

}  // namespace vorlix
