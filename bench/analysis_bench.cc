// analysis_bench.cc: the whole analysis (original performance, fits, output
// sensitivity, pruning table, pruned network) on generated networks whose
// every layer is fed by all lower ones, over 100000 patterns in a real
// pattern store, and on wide networks over patterns held in memory, with
// the process's peak memory.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/fit_hidden_units.h"
#include "analysis/output_sensitivity.h"
#include "analysis/pruned_network.h"
#include "analysis/pruning_table.h"
#include "app/dialogue_steps.h"
#include "core/network.h"
#include "eval/original_performance.h"
#include "parallel/pool.h"
#include "parallel/threads.h"
#include "textio/channels.h"
#include "textio/console.h"

namespace vorlix {
namespace {

// The benchmarked network, its tables under their own names.
Network network;
int32_t& Nl = network.Nl;
auto& Nu = network.Nu;
auto& Ls = network.Ls;
auto& Wi = network.Wi;
auto& Wh = network.Wh;
auto& Th = network.Th;

constexpr int kPatterns = 100000;

class NullSink : public ConsoleSink {
 public:
  void Write(std::string_view) override {}
  void Flush() override {}
};

// The MaxMSE answer, given again for every run.
class MaxMseSource : public ConsoleSource {
 public:
  int Get() override { return pos < kAnswer.size() ? kAnswer[pos++] : -1; }
  std::size_t pos = 0;

 private:
  static constexpr std::string_view kAnswer = "0.5\n";
};

void MakeNetwork(const std::vector<int>& units, std::mt19937& rng) {
  Nl = static_cast<int32_t>(units.size());
  for (int k = 1; k <= Nl; ++k) Nu(k) = units[k - 1];
  for (int k = 2; k <= Nl; ++k) {
    Ls(k) = 1;
    int fanIn = 0;
    for (int j = 1; j < k; ++j) fanIn += Nu(j);
    std::uniform_real_distribution<float> weight(-3.0f / fanIn, 3.0f / fanIn);
    for (int i = 1; i <= Nu(k); ++i) {
      Th(k, i) = weight(rng);
      for (int l = 1; l <= Nu(1); ++l) Wi(k, i, l) = 3.0f * weight(rng);
      for (int j = 2; j < k; ++j) {
        for (int l = 1; l <= Nu(j); ++l) Wh(k, j, i, l) = 3.0f * weight(rng);
      }
    }
  }
}

void WriteStore(const std::string& path, std::mt19937& rng) {
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  OpenFile(kStoreChannel, path, FileStatus::kUnknown, FileForm::kUnformatted, OnError::kEndRun);
  std::vector<float> record(static_cast<std::size_t>(network.Nin() + network.Nout()));
  for (int p = 0; p < kPatterns; ++p) {
    for (float& v : record) v = value(rng);
    WriteRecord(kStoreChannel, {{record.data(), record.size() * sizeof(float)}});
  }
  RewindFile(kStoreChannel);
}

void WholeAnalysis(benchmark::State& state, std::vector<int> units) {
  char name[] = "/tmp/vorlix-bench-XXXXXX";
  const std::string dir = mkdtemp(name);
  NullSink sink;
  MaxMseSource answers;
  SetConsoleSink(&sink);
  SetConsoleSource(&answers);
  OpenFile(kReportChannel, dir + "/Vorlix.out", FileStatus::kUnknown, FileForm::kText,
           OnError::kEndRun);
  std::mt19937 rng(2024);
  MakeNetwork(units, rng);
  WriteStore(dir + "/junk1", rng);
  // The loaded network, kept aside because the pruned network replaces it.
  const auto loaded = std::make_unique<Network>(network);

  UnitStats stats;
  Pruning pruning;
  for (auto _ : state) {
    network = *loaded;
    answers.pos = 0;
    RewindFile(kStoreChannel);
    float maxMse = 0.0f;
    stats = OriginalPerformance(network, PatternSource::Store(kPatterns), maxMse);
    UnitFits fits = FitHiddenUnits(network, PatternSource::Store(kPatterns), stats);
    OutputSensitivity(network, fits);
    pruning = PruningTable(network, PatternSource::Store(kPatterns), stats, fits, maxMse);
    PrunedNetwork(network, stats, fits, pruning);
  }
  state.counters["hidden"] = static_cast<double>(stats.NhTotal);
  state.counters["rows"] = static_cast<double>(stats.NhTotal + 1 + (Nl - 2));
  state.counters["Nreq"] = static_cast<double>(pruning.Nreq);

  CloseAllChannels();
  SetConsoleSink(nullptr);
  SetConsoleSource(nullptr);
  std::filesystem::remove_all(dir);
}

BENCHMARK_CAPTURE(WholeAnalysis, four_layers_40_units, std::vector<int>{40, 40, 40, 40})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(WholeAnalysis, three_layers_40_units, std::vector<int>{40, 40, 40})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// The whole analysis of a network of the given units over `patterns` rows in
// memory, on one thread or (threads 0) every CPU; the counter peak_mb is the
// process's peak resident memory.
void WideInMemory(benchmark::State& state, std::vector<int> units, int patterns, int threads) {
  char name[] = "/tmp/vorlix-bench-XXXXXX";
  const std::string dir = mkdtemp(name);
  NullSink sink;
  MaxMseSource answers;
  SetConsoleSink(&sink);
  SetConsoleSource(&answers);
  OpenFile(kReportChannel, dir + "/Vorlix.out", FileStatus::kUnknown, FileForm::kText,
           OnError::kEndRun);
  SetThreadCount(threads > 0 ? threads : AvailableCpus());
  std::mt19937 rng(2024);
  MakeNetwork(units, rng);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> inputs(static_cast<std::size_t>(patterns) * network.Nin());
  std::vector<float> targets(static_cast<std::size_t>(patterns) * network.Nout());
  for (float& v : inputs) v = value(rng);
  for (float& v : targets) v = value(rng);
  const PatternSource rows =
      PatternSource::Rows(inputs.data(), network.Nin(), targets.data(), network.Nout(), patterns);
  const auto loaded = std::make_unique<Network>(network);

  UnitStats stats;
  Pruning pruning;
  for (auto _ : state) {
    network = *loaded;
    answers.pos = 0;
    float maxMse = 0.0f;
    stats = OriginalPerformance(network, rows, maxMse);
    UnitFits fits = FitHiddenUnits(network, rows, stats);
    OutputSensitivity(network, fits);
    pruning = PruningTable(network, rows, stats, fits, maxMse);
    PrunedNetwork(network, stats, fits, pruning);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["threads"] = ThreadCount();
  state.counters["rows"] = static_cast<double>(stats.NhTotal + 1 + (Nl - 2));
  state.counters["peak_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  SetThreadCount(1);
  CloseAllChannels();
  SetConsoleSink(nullptr);
  SetConsoleSource(nullptr);
  std::filesystem::remove_all(dir);
}

// Two hidden layers of 64, 128 and 256 units (64 inputs, 8 outputs, 100000
// patterns) on every CPU, for the growth with the width; the widest on one
// thread over a tenth of the patterns (the time grows with the patterns).
BENCHMARK_CAPTURE(WideInMemory, w64_all_cpus, std::vector<int>{64, 64, 64, 8}, 100000, 0)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(WideInMemory, w128_all_cpus, std::vector<int>{64, 128, 128, 8}, 100000, 0)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(WideInMemory, w256_all_cpus, std::vector<int>{64, 256, 256, 8}, 100000, 0)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(WideInMemory, w256_one_thread_10000, std::vector<int>{64, 256, 256, 8}, 10000, 1)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
}  // namespace vorlix
