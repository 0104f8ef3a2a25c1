// whole_run_bench.cc: whole runs of the vorlix executable on the largest
// network (4 layers of 40 units, every layer fed by all lower ones) and on
// 3 layers of 40, 100000 patterns each: one thread, 2 CPUs and every CPU,
// the speed-ups, the bound that one core's multiply-add peak sets, the rate
// at which the feature data file is loaded, and what one-thread runs on
// every CPU at once do together, the most a speed-up can be on the machine.
// Given another build's vorlix (whole_run_bench BASELINE), its runs at one
// thread and on every CPU go round in turn with this build's, and the
// medians are compared. Then the engine alone on wide networks over
// patterns in memory (two hidden layers of 64, 128 and 256 units, 64
// inputs, 8 outputs): time, peak memory and how the time grows with the
// width. Each figure is the median of a few runs, with the smallest and
// largest; run it on a quiet machine.
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/engine.h"
#include "bench/bench_network.h"
#include "bench/fma_peak.h"
#include "core/network.h"
#include "eval/pattern_source.h"
#include "parallel/pool.h"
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

// Starts a run of exe in dir with the answers file piped in; cpu >= 0 pins
// it to that CPU, cpus > 0 limits it to that many CPUs of the affinity
// mask; threads "" leaves VORLIX_THREADS unset.
pid_t StartRun(const char* exe, const fs::path& dir, const std::string& threads, int cpus,
               int cpu = -1) {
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
    execl(exe, exe, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Seconds of one run of exe (this build's vorlix unless given) in dir with
// the answers piped in (StartRun's cpus and threads).
double TimedRun(const fs::path& dir, const std::string& answers, const std::string& threads,
                int cpus, const char* exe = VORLIX_EXE) {
  { std::ofstream(dir / "answers", std::ios::binary) << answers; }
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  waitpid(StartRun(exe, dir, threads, cpus), &status, 0);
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
  for (std::size_t i = 0; i < dirs.size(); ++i)
    pids.push_back(StartRun(VORLIX_EXE, dirs[i], "1", 0, cpus[i]));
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

// ---- The engine alone on wide networks --------------------------------------

constexpr int kWideInputs = 64;
constexpr int kWideOutputs = 8;

// Seconds of the engine's whole analysis (the first pass, the fits, the
// sensitivities, the table and the pruned network) of the network 64-w-w-8
// over kPatterns random rows in memory, on `threads` threads; -1 when a
// step does not complete.
double WideAnalysisSeconds(int width, int threads) {
  vorlix::SetThreadCount(threads);
  const auto net = std::make_unique<vorlix::Network>();
  std::mt19937 rng(2024);
  vorlix::bench::MakeNetwork(*net, {kWideInputs, width, width, kWideOutputs}, rng);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> inputs(static_cast<std::size_t>(kPatterns) * kWideInputs);
  std::vector<float> targets(static_cast<std::size_t>(kPatterns) * kWideOutputs);
  for (float& v : inputs) v = value(rng);
  for (float& v : targets) v = value(rng);
  const vorlix::PatternSource rows = vorlix::PatternSource::Rows(
      inputs.data(), kWideInputs, targets.data(), kWideOutputs, kPatterns);

  const auto start = std::chrono::steady_clock::now();
  vorlix::AnalysisHooks hooks;
  const auto stats = std::make_unique<vorlix::UnitStats>();
  const auto fits = std::make_unique<vorlix::UnitFits>();
  const auto sens = std::make_unique<vorlix::OutputSensitivities>();
  const auto pruning = std::make_unique<vorlix::Pruning>();
  const bool completed =
      vorlix::FirstPass(*net, rows, *stats, hooks).Completed() &&
      vorlix::FitUnits(*net, rows, *stats, *fits, hooks).Completed() &&
      vorlix::Sensitivities(*net, *fits, *sens).Completed() &&
      vorlix::MeasureTable(*net, rows, *stats, *fits, 0.5f, *pruning, hooks).Completed() &&
      vorlix::BuildPrunedNetwork(*net, *stats, *fits, *pruning, hooks).Completed();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return completed ? seconds : -1.0;
}

struct WideFigures {
  double seconds;  // the analysis alone, -1 when it did not complete
  double peakMb;   // the process's peak resident memory, patterns included
};

// WideAnalysisSeconds in a child process of its own, so that the peak
// memory is that of the one analysis.
WideFigures WideRun(int width, int threads) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {-1.0, 0.0};
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    const double seconds = WideAnalysisSeconds(width, threads);
    const bool sent = write(pipeFds[1], &seconds, sizeof seconds) == sizeof seconds;
    _exit(sent ? 0 : 1);
  }
  close(pipeFds[1]);
  double seconds = -1.0;
  if (read(pipeFds[0], &seconds, sizeof seconds) != sizeof seconds) seconds = -1.0;
  close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return {seconds, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// The table has NhTotal + 1 rows, each a pass over the patterns, and each
// pass costs about the square of the width: the time grows about as its
// cube. Shown: each width at one thread and on every CPU, and the exponent
// of the growth between widths.
void WideNetworks(int cpus) {
  std::printf("\nengine alone, 64-w-w-8, %d patterns in memory (%.1f MB of rows)\n", kPatterns,
              kPatterns * (kWideInputs + kWideOutputs) * 4.0 / 1e6);
  const int widths[] = {64, 128, 256};
  for (int threads : {cpus, 1}) {
    double previous = 0.0, first = 0.0;
    for (int width : widths) {
      const WideFigures f = WideRun(width, threads);
      std::printf("  w %3d, %2d thread%s %9.3f s  peak %6.1f MB", width, threads,
                  threads == 1 ? " " : "s", f.seconds, f.peakMb);
      if (previous > 0.0 && f.seconds > 0.0)
        std::printf("  exponent %.2f since w %d", std::log(f.seconds / previous) / std::log(2.0),
                    width / 2);
      std::printf("\n");
      if (width == widths[0]) first = f.seconds;
      previous = f.seconds;
      if (width == widths[2] && first > 0.0 && f.seconds > 0.0)
        std::printf("  %-34s %7.2f (64 to 256)\n", "exponent of the growth",
                    std::log(f.seconds / first) / std::log(4.0));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The engine's runs in this process allocate as vorlix's do.
  vorlix::UseOneMemoryArena();
  // Another build's vorlix, run in turn with this build's.
  const char* baseline = argc > 1 ? argv[1] : nullptr;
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
      const char* exe;  // nullptr: the baseline, when one is given
    };
    const Setting settings[] = {{"net.str\nnet.dat\n0\n0 0\n", "1", 0, VORLIX_EXE},
                                {answers, "1", 0, VORLIX_EXE},
                                {answers, "1", 0, nullptr},
                                {answers, "", 2, VORLIX_EXE},
                                {answers, "2", 0, VORLIX_EXE},
                                {answers, "", 0, VORLIX_EXE},
                                {answers, "", 0, nullptr}};
    std::vector<double> times[std::size(settings)], peaks, sideBySide;
    for (int r = 0; r < kRepeats; ++r) {
      peaks.push_back(vorlix::bench::MeasureFmaPeak(0.3).fmasPerSecond);
      for (std::size_t k = 0; k < std::size(settings); ++k) {
        const char* exe = settings[k].exe != nullptr ? settings[k].exe : baseline;
        if (exe == nullptr) continue;
        times[k].push_back(
            TimedRun(dir, settings[k].answers, settings[k].threads, settings[k].cpus, exe));
      }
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
    const Spread two = SpreadOf(times[3]);
    Show("whole run, 2 CPUs (affinity)", two);
    const Spread twoThreads = SpreadOf(times[4]);
    Show("whole run, VORLIX_THREADS=2", twoThreads);
    const Spread every = SpreadOf(times[5]);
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
    if (baseline != nullptr) {
      const Spread baseOne = SpreadOf(times[2]);
      const Spread baseEvery = SpreadOf(times[6]);
      Show("baseline, VORLIX_THREADS=1", baseOne);
      Show(("baseline, all " + std::to_string(cpus) + " CPUs").c_str(), baseEvery);
      std::printf("  %-34s %7.3f x (one thread), %.3f x (all CPUs)\n",
                  "this build's median over baseline's", one.median / baseOne.median,
                  every.median / baseEvery.median);
    }
    fs::remove_all(dir);
  }
  WideNetworks(cpus);
}
