// analysis_bench.cc: the whole analysis (original performance, fits, output
// sensitivity, pruning table, pruned network) on generated networks whose
// every layer is fed by all lower ones, over 100000 patterns in a real
// pattern store (the wide networks over patterns in memory are in
// whole_run_bench).
#include <benchmark/benchmark.h>
#include <stdlib.h>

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
#include "bench/bench_network.h"
#include "core/network.h"
#include "eval/original_performance.h"
#include "textio/channels.h"
#include "textio/console.h"
#include "textio/console_input.h"

namespace vorlix {
namespace {

// The benchmarked network.
Network network;
const int32_t& Nl = network.Nl;

// Times the analysis steps of the run sequence, without the file dialogue and the final save, on a
// random network. WholeAnalysis builds the network and the pattern store in a temporary directory,
// then lets the analyses work on the global tables. Console output is discarded and the one
// console answer comes from memory, so neither depends on a terminal.
constexpr int kPatterns = 100000;

class NullSink : public ConsoleSink {
 public:
  void Write(std::string_view) override {}
  void Flush() override {}
};

// The MaxMSE answer, given again for every run.
class MaxMseSource : public ConsoleSource {
 public:
  // Gives the four characters of the answer one by one, then -1 as end of input; resetting pos to
  // 0 makes the answer available again.
  int Get() override { return pos < kAnswer.size() ? kAnswer[pos++] : -1; }
  std::size_t pos = 0;

 private:
  static constexpr std::string_view kAnswer = "0.5\n";
};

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
  bench::MakeNetwork(network, units, rng);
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

}  // namespace
}  // namespace vorlix
