// whole_run_bench.cc: whole runs of the vorlix executable on the largest
// network (4 layers of 40 units, every layer fed by all lower ones) and on
// 3 layers of 40, 100000 patterns each: one thread, 2 CPUs and every CPU,
// the speed-ups, the bound that one core's multiply-add peak sets, the rate
// at which the feature data file is loaded, and what one-thread runs on
// every CPU at once do together, the most a speed-up can be on the machine.
// Each figure is the median of a few runs, with the smallest and largest;
// run it on a quiet machine.
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/fma_peak.h"
#include "parallel/threads.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPatterns = 100000;
constexpr int kRepeats = 5;

// The network's files in dir: structure, weights (one real a record) and
// a feature data file of kPatterns lines of inputs then desired outputs.
void WriteCase(const fs::path& dir, const std::vector<int>& units) {
  std::mt19937 rng(2024);
  const int nl = static_cast<int>(units.size());
  {
    std::ofstream s(dir / "net.str", std::ios::binary);
    s << nl << "\r\n";
    for (int n : units) s << n << ' ';
    s << "\r\n";
    for (int k = 2; k <= nl; ++k) s << "1 ";
    s << "\r\n";
  }
  {
    std::ofstream w(dir / "net.wts", std::ios::binary);
    w.put('\x4b');
    auto record = [&w](float v) {
      w.put('\x04');
      w.write(reinterpret_cast<const char*>(&v), 4);
      w.put('\x04');
    };
    std::vector<float> thresholds;
    for (int k = 2; k <= nl; ++k) {
      int fanIn = 0;
      for (int j = 1; j < k; ++j) fanIn += units[static_cast<std::size_t>(j - 1)];
      std::uniform_real_distribution<float> weight(-3.0f / fanIn, 3.0f / fanIn);
      for (int j = 1; j < k; ++j)
        for (int i = 0; i < units[static_cast<std::size_t>(k - 1)]; ++i)
          for (int l = 0; l < units[static_cast<std::size_t>(j - 1)]; ++l)
            record(3.0f * weight(rng));
      for (int i = 0; i < units[static_cast<std::size_t>(k - 1)]; ++i)
        thresholds.push_back(weight(rng));
    }
    for (float t : thresholds) record(t);
    w.put('\x82');
  }
  std::ofstream d(dir / "net.dat", std::ios::binary);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  const int values = units.front() + units.back();
  char text[32];
  for (int p = 0; p < kPatterns; ++p) {
    std::string line;
    for (int v = 0; v < values; ++v) {
      std::snprintf(text, sizeof text, "%.6f ", static_cast<double>(value(rng)));
      line += text;
    }
    line += "\r\n";
    d << line;
  }
}

// Multiply-adds of a whole run: the first pass and every table row evaluate
// the whole network, the fits pass its hidden layers.
double MultiplyAdds(const std::vector<int>& units) {
  const int nl = static_cast<int>(units.size());
  double all = 0.0, hidden = 0.0;
  int below = units[0], nh = 0;
  for (int k = 2; k <= nl; ++k) {
    const double n = units[static_cast<std::size_t>(k - 1)] * static_cast<double>(below);
    all += n;
    if (k < nl) hidden += n, nh += units[static_cast<std::size_t>(k - 1)];
    below += units[static_cast<std::size_t>(k - 1)];
  }
  const int rows = nh + 1 + (nl - 2);
  return kPatterns * ((1 + rows) * all + hidden);
}

// Starts a run in dir with the answers file piped in; cpu >= 0 pins it to
// that CPU, cpus > 0 limits it to that many CPUs of the affinity mask;
// threads "" leaves VORLIX_THREADS unset.
pid_t StartRun(const fs::path& dir, const std::string& threads, int cpus, int cpu = -1) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int in = open("answers", O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    unsetenv("VORLIX_THREADS");
    if (!threads.empty()) setenv("VORLIX_THREADS", threads.c_str(), 1);
    if (cpus > 0 || cpu >= 0) {
      cpu_set_t all, some;
      sched_getaffinity(0, sizeof all, &all);
      CPU_ZERO(&some);
      if (cpu >= 0) {
        CPU_SET(cpu, &some);
      } else {
        for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < cpus; ++c)
          if (CPU_ISSET(c, &all)) CPU_SET(c, &some), ++taken;
      }
      sched_setaffinity(0, sizeof some, &some);
    }
    execl(VORLIX_EXE, VORLIX_EXE, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Seconds of one run in dir with the answers piped in (StartRun's cpus and
// threads).
double TimedRun(const fs::path& dir, const std::string& answers, const std::string& threads,
                int cpus) {
  { std::ofstream(dir / "answers", std::ios::binary) << answers; }
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  waitpid(StartRun(dir, threads, cpus), &status, 0);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds of one-thread runs of the case in dir, one on every CPU of the
// affinity mask at once (each in a folder of its own), from their common
// start to the end of each: what the CPUs do side by side, which on a
// shared machine is less than each does alone.
std::vector<double> SideBySideRuns(const fs::path& dir, const std::string& answers) {
  cpu_set_t all;
  sched_getaffinity(0, sizeof all, &all);
  std::vector<fs::path> dirs;
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (!CPU_ISSET(c, &all)) continue;
    const fs::path own = dir / ("cpu" + std::to_string(c));
    fs::create_directories(own);
    for (const char* file : {"net.str", "net.dat", "net.wts"})
      if (!fs::exists(own / file)) fs::create_symlink(dir / file, own / file);
    std::ofstream(own / "answers", std::ios::binary) << answers;
    dirs.push_back(own);
    cpus.push_back(c);
  }
  const auto start = std::chrono::steady_clock::now();
  std::vector<pid_t> pids;
  for (std::size_t i = 0; i < dirs.size(); ++i) pids.push_back(StartRun(dirs[i], "1", 0, cpus[i]));
  std::vector<double> seconds;
  for (std::size_t i = 0; i < pids.size(); ++i) {
    int status = 0;
    wait(&status);
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return seconds;
}

struct Spread {
  double median, low, high;
};

Spread SpreadOf(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return {t[t.size() / 2], t.front(), t.back()};
}

void Show(const char* what, const Spread& s) {
  std::printf("  %-34s %7.3f s  (%.3f .. %.3f)\n", what, s.median, s.low, s.high);
}

}  // namespace

int main() {
  const vorlix::bench::FmaPeak peak = vorlix::bench::MeasureFmaPeak(1.0);
  const int cpus = vorlix::AvailableCpus();
  std::printf("one core's FMA peak (%s): %.1f G binary32 multiply-adds/s; %d CPUs available\n",
              peak.path.c_str(), peak.fmasPerSecond / 1e9, cpus);
  const std::string answers = "net.str\nnet.dat\n0\n0 0\nnet.wts\n0\nout.str\nout.wts\n";
  for (const std::vector<int>& units :
       {std::vector<int>{40, 40, 40, 40}, std::vector<int>{40, 40, 40}}) {
    char name[] = "/tmp/vorlix-whole-run-XXXXXX";
    const fs::path dir = mkdtemp(name);
    WriteCase(dir, units);
    const double bytes = static_cast<double>(fs::file_size(dir / "net.dat"));
    const double madds = MultiplyAdds(units);
    // The runs go round in turn, with the peak measured again in every
    // round, so that a slower spell of a shared machine weighs on every
    // figure alike. The load alone: the run ends at the weights prompt, its
    // input gone.
    struct Setting {
      std::string answers, threads;
      int cpus;
    };
    const Setting settings[] = {{"net.str\nnet.dat\n0\n0 0\n", "1", 0},
                                {answers, "1", 0},
                                {answers, "", 2},
                                {answers, "2", 0},
                                {answers, "", 0}};
    std::vector<double> times[std::size(settings)], peaks, sideBySide;
    for (int r = 0; r < kRepeats; ++r) {
      peaks.push_back(vorlix::bench::MeasureFmaPeak(0.3).fmasPerSecond);
      for (std::size_t k = 0; k < std::size(settings); ++k)
        times[k].push_back(
            TimedRun(dir, settings[k].answers, settings[k].threads, settings[k].cpus));
      const std::vector<double> side = SideBySideRuns(dir, answers);
      sideBySide.insert(sideBySide.end(), side.begin(), side.end());
    }
    const Spread peakSpread = SpreadOf(peaks);
    const double bound = madds / peakSpread.median;
    std::printf(
        "\n%zu layers of 40, %d patterns: %.1f G multiply-adds, bound %.3f s"
        " (peak %.1f G/s, %.1f .. %.1f)\n",
        units.size(), kPatterns, madds / 1e9, bound, peakSpread.median / 1e9, peakSpread.low / 1e9,
        peakSpread.high / 1e9);
    const Spread load = SpreadOf(times[0]);
    Show("structure and data file loaded", load);
    std::printf("  %-34s %7.0f MB/s  (%.1f MB file)\n", "data file read rate",
                bytes / load.median / 1e6, bytes / 1e6);
    const Spread one = SpreadOf(times[1]);
    Show("whole run, VORLIX_THREADS=1", one);
    std::printf("  %-34s %7.2f x the bound\n", "one thread", one.median / bound);
    const Spread two = SpreadOf(times[2]);
    Show("whole run, 2 CPUs (affinity)", two);
    const Spread twoThreads = SpreadOf(times[3]);
    Show("whole run, VORLIX_THREADS=2", twoThreads);
    const Spread every = SpreadOf(times[4]);
    Show(("whole run, all " + std::to_string(cpus) + " CPUs").c_str(), every);
    std::printf("  %-34s %7.2f x (2 CPUs), %.2f x (2 threads), %.2f x (all CPUs)\n",
                "speed-up over one thread", one.median / two.median, one.median / twoThreads.median,
                one.median / every.median);
    // A speed-up on all CPUs cannot pass what they do side by side: the
    // CPUs times one run alone over one run among the others.
    const Spread side = SpreadOf(sideBySide);
    Show(("one-thread runs, " + std::to_string(cpus) + " at once").c_str(), side);
    std::printf("  %-34s %7.2f x one thread\n", "all CPUs side by side do",
                cpus * one.median / side.median);
    fs::remove_all(dir);
  }
}
