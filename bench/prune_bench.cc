// prune_bench.cc: whole runs of vorlix-prune on networks of 64 inputs, two
// hidden layers of 64, 128 and 256 units (each fed by the layer below, as
// a PyTorch MLP is) and 8 outputs, on 100000 patterns: the ONNX model and
// a .npy array read, the table measured, a row chosen, its model and the
// JSON table written. At one thread and on every CPU, against the bound
// that one core's multiply-add peak sets, and how the time grows with the
// units a layer. Each figure is the median of up to three runs (a run of
// over 20 seconds is run once), with the smallest and largest; run it on a
// quiet machine.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/fma_peak.h"
#include "parallel/threads.h"
#include "tools/onnx/mlp.h"
#include "tools/onnx/model_writer.h"

namespace {

namespace fs = std::filesystem;
using vorlix::onnx_tool::Mlp;

constexpr int kInputs = 64;
constexpr int kOutputs = 8;
constexpr int kPatterns = 100000;
constexpr int kMostRuns = 3;
constexpr double kRepeatedUnder = 20.0;  // seconds

// A network of nin inputs, two hidden layers of `units` and nout outputs,
// each layer fed by the one below, weights drawn from +-3/sqrt(fan-in).
Mlp Network(int units, std::mt19937& rng) {
  Mlp net;
  net.nl = 4;
  net.nu = {0, kInputs, units, units, kOutputs};
  for (int k = 2; k <= net.nl; ++k) {
    net.ls[k] = k - 1;
    const float scale = 3.0f / std::sqrt(static_cast<float>(net.nu[k - 1]));
    std::uniform_real_distribution<float> weight(-scale, scale);
    for (int n = 0; n < net.nu[k] * net.nu[k - 1]; ++n) net.w[k][k - 1].push_back(weight(rng));
    for (int i = 0; i < net.nu[k]; ++i) net.th[k].push_back(weight(rng));
  }
  return net;
}

// kPatterns rows of inputs then targets, all drawn from [-1, 1), as a
// float32 .npy array.
void WritePatterns(const fs::path& path, std::mt19937& rng) {
  const int columns = kInputs + kOutputs;
  std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': (" +
                       std::to_string(kPatterns) + ", " + std::to_string(columns) + "), }";
  // Magic, version 1.0, header length, header padded with blanks to a
  // multiple of 64 bytes in all, ending in a newline.
  const std::size_t unpadded = 10 + header.size() + 1;
  header.append((64 - unpadded % 64) % 64, ' ');
  header += '\n';
  std::ofstream out(path, std::ios::binary);
  out.write("\x93NUMPY\x01\x00", 8);
  const uint16_t length = static_cast<uint16_t>(header.size());
  out.put(static_cast<char>(length & 0xff));
  out.put(static_cast<char>(length >> 8));
  out << header;
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> values(static_cast<std::size_t>(kPatterns) * columns);
  for (float& v : values) v = value(rng);
  out.write(reinterpret_cast<const char*>(values.data()),
            static_cast<std::streamsize>(values.size() * sizeof(float)));
}

// Multiply-adds of the table's passes: the first pass, the NhTotal + 1
// rows and the two layer-removal rows evaluate the whole network, the fits
// pass its hidden layers.
double MultiplyAdds(int units) {
  const double u = units;
  const double hidden = kInputs * u + u * u;
  const double all = hidden + u * kOutputs;
  const int rows = 2 * units + 1 + 2;
  return kPatterns * ((1 + rows) * all + hidden);
}

// Seconds of one run of vorlix-prune in dir with the arguments; exits the
// benchmark when the run fails.
double TimedRun(const fs::path& dir, const std::vector<std::string>& args) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int out = open("/dev/null", O_WRONLY);
    const int err = open("run.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) _exit(127);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv = {const_cast<char*>(VORLIX_PRUNE_EXE)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VORLIX_PRUNE_EXE, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream err(dir / "run.err");
    std::fprintf(stderr, "vorlix-prune failed in %s: %s\n", dir.c_str(),
                 std::string(std::istreambuf_iterator<char>(err), {}).c_str());
    std::exit(1);
  }
  return seconds;
}

struct Spread {
  double median, low, high;
};

Spread Runs(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<double> t = {TimedRun(dir, args)};
  while (static_cast<int>(t.size()) < kMostRuns && t.front() < kRepeatedUnder)
    t.push_back(TimedRun(dir, args));
  std::sort(t.begin(), t.end());
  return {t[t.size() / 2], t.front(), t.back()};
}

void Show(const std::string& what, const Spread& s, double bound) {
  std::printf("  %-22s %8.3f s  (%.3f .. %.3f)  %6.2f x the one-core bound\n", what.c_str(),
              s.median, s.low, s.high, s.median / bound);
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is measured
  const vorlix::bench::FmaPeak peak = vorlix::bench::MeasureFmaPeak(1.0);
  const int cpus = vorlix::AvailableCpus();
  std::printf("one core's FMA peak (%s): %.1f G binary32 multiply-adds/s; %d CPUs available\n",
              peak.path.c_str(), peak.fmasPerSecond / 1e9, cpus);
  const int sizes[] = {64, 128, 256};
  std::vector<double> oneThread, everyCpu;
  for (int units : sizes) {
    char name[] = "/tmp/vorlix-prune-bench-XXXXXX";
    const fs::path dir = mkdtemp(name);
    std::mt19937 rng(2024);
    std::string bytes, err;
    if (!vorlix::onnx_tool::WriteModel(Network(units, rng), &bytes, &err)) {
      std::fprintf(stderr, "%s\n", err.c_str());
      return 1;
    }
    std::ofstream(dir / "net.onnx", std::ios::binary) << bytes;
    WritePatterns(dir / "data.npy", rng);
    const double madds = MultiplyAdds(units);
    const double bound = madds / vorlix::bench::MeasureFmaPeak(0.3).fmasPerSecond;
    std::printf("\n64-%d-%d-8, %d patterns: %.2f T multiply-adds, one-core bound %.3f s\n", units,
                units, kPatterns, madds / 1e12, bound);
    const std::vector<std::string> args = {"net.onnx",       "--data", "data.npy",
                                           "--max-increase", "10%",    "-o",
                                           "out.onnx",       "--json", "table.json"};
    std::vector<std::string> one = args;
    one.insert(one.end(), {"--threads", "1"});
    const Spread single = Runs(dir, one);
    Show("one thread", single, bound);
    const Spread all = Runs(dir, args);
    Show("all " + std::to_string(cpus) + " CPUs", all, bound);
    std::printf("  %-22s %8.2f x; %.2f x the all-CPU bound\n", "speed-up",
                single.median / all.median, all.median / (bound / cpus));
    oneThread.push_back(single.median);
    everyCpu.push_back(all.median);
    fs::remove_all(dir);
  }
  // Units double from size to size: the exponent of t ~ units^e.
  const auto exponent = [](double from, double to) { return std::log2(to / from); };
  std::printf("\ngrowth exponent (t ~ units^e), 64->128, 128->256, 64->256:\n");
  std::printf("  one thread   %.2f  %.2f  %.2f\n", exponent(oneThread[0], oneThread[1]),
              exponent(oneThread[1], oneThread[2]), exponent(oneThread[0], oneThread[2]) / 2);
  std::printf("  all CPUs     %.2f  %.2f  %.2f\n", exponent(everyCpu[0], everyCpu[1]),
              exponent(everyCpu[1], everyCpu[2]), exponent(everyCpu[0], everyCpu[2]) / 2);
  std::printf("  multiply-adds %.2f  %.2f  %.2f\n", exponent(MultiplyAdds(64), MultiplyAdds(128)),
              exponent(MultiplyAdds(128), MultiplyAdds(256)),
              exponent(MultiplyAdds(64), MultiplyAdds(256)) / 2);
}
