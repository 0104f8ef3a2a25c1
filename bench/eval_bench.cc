// eval_bench.cc: the blocked evaluation: a whole pass of the largest
// network (4 layers of 40 units, every layer fed by all lower ones) over
// 100000 patterns held in memory, and the throughput of each kernel on each
// instruction-set path.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/network.h"
#include "eval/block_eval.h"
#include "eval/block_paths.h"
#include "eval/evaluate_unit.h"
#include "eval/pattern_scan.h"
#include "parallel/pool.h"
#include "textio/channels.h"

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
constexpr int kBlocks = kPatterns / kBlock;

// The units of every layer of the benchmarked network.
constexpr int kUnits = 40;

PatternBlock block;

// The largest network, with weights that keep most sigmoids off their limits.
void LargestNetwork() {
  std::mt19937 gen(3);
  std::normal_distribution<float> weight(0.0f, 0.15f);
  Nl = 4;
  for (int k = 1; k <= 4; ++k) Nu(k) = 40;
  for (int k = 2; k <= 4; ++k) {
    Ls(k) = 1;
    for (int i = 1; i <= 40; ++i) {
      Th(k, i) = weight(gen);
      for (int l = 1; l <= 40; ++l) Wi(k, i, l) = weight(gen);
      for (int j = 2; j < k; ++j)
        for (int l = 1; l <= 40; ++l) Wh(k, j, i, l) = weight(gen);
    }
  }
}

// The inputs of every block of the pass, block after block.
const std::vector<float>& Inputs() {
  static const std::vector<float> inputs = [] {
    std::mt19937 gen(4);
    std::uniform_real_distribution<float> x(-2.0f, 2.0f);
    std::vector<float> v(static_cast<std::size_t>(kBlocks) * kUnits * kBlock);
    for (float& f : v) f = x(gen);
    return v;
  }();
  return inputs;
}

void EvaluateLayers(PatternBlock& block = vorlix::block) {
  for (int k = 2; k <= Nl; ++k) {
    BlockNetInputs(network, k, block);
    if (k < Nl)
      for (int i = 1; i <= Nu(k); ++i) BlockSigmoidUnit(k, i, block);
  }
}

bool Select(benchmark::State& state, BlockPath path) {
  if (!BlockPathAvailable(path)) {
    state.SkipWithError("path not supported here");
    return false;
  }
  SelectBlockPath(path);
  return true;
}

// One pass of the largest network over 100000 patterns in memory.
void BM_WholePass(benchmark::State& state) {
  LargestNetwork();
  if (!Select(state, static_cast<BlockPath>(state.range(0)))) return;
  const std::vector<float>& inputs = Inputs();
  for (auto _ : state) {
    for (int b = 0; b < kBlocks; ++b) {
      std::memcpy(block.x[1], &inputs[static_cast<std::size_t>(b) * kUnits * kBlock],
                  sizeof(float) * kUnits * kBlock);
      block.count = kBlock;
      EvaluateLayers();
    }
    benchmark::DoNotOptimize(block.net[4][40][0]);
  }
  state.SetItemsProcessed(state.iterations() * kPatterns);
}
BENCHMARK(BM_WholePass)
    ->Arg(static_cast<int>(BlockPath::kAvx2))
    ->Arg(static_cast<int>(BlockPath::kAvx512))
    ->Unit(benchmark::kMillisecond);

// The net inputs of one layer fed by 120 sources: 4800 multiply-adds a pattern.
void BM_NetInputsTopLayer(benchmark::State& state) {
  LargestNetwork();
  if (!Select(state, static_cast<BlockPath>(state.range(0)))) return;
  std::memcpy(block.x[1], Inputs().data(), sizeof(float) * kUnits * kBlock);
  EvaluateLayers();
  for (auto _ : state) {
    BlockNetInputs(network, 4, block);
    benchmark::DoNotOptimize(block.net[4][1][0]);
  }
  state.SetItemsProcessed(state.iterations() * kBlock * 4800);  // multiply-adds
}
BENCHMARK(BM_NetInputsTopLayer)
    ->Arg(static_cast<int>(BlockPath::kScalar))
    ->Arg(static_cast<int>(BlockPath::kAvx2))
    ->Arg(static_cast<int>(BlockPath::kAvx512));

// Sigmoids of a row of net inputs spread over [-12, 12].
void BM_SigmoidRow(benchmark::State& state) {
  if (!Select(state, static_cast<BlockPath>(state.range(0)))) return;
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> net(-12.0f, 12.0f);
  std::vector<float> nets(1024 * kBlock);
  for (float& f : nets) f = net(gen);
  std::size_t row = 0;
  for (auto _ : state) {
    std::memcpy(block.net[2][1], &nets[row * kBlock], sizeof(float) * kBlock);
    BlockSigmoidUnit(2, 1, block);
    benchmark::DoNotOptimize(block.act[2][1][0]);
    row = (row + 1) % 1024;
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_SigmoidRow)
    ->Arg(static_cast<int>(BlockPath::kScalar))
    ->Arg(static_cast<int>(BlockPath::kAvx2))
    ->Arg(static_cast<int>(BlockPath::kAvx512));

// The pass as the program makes it: rewind the pattern store and read it
// block by block (40 inputs, 40 outputs a record), then evaluate.
void BM_PassFromStore(benchmark::State& state) {
  LargestNetwork();
  SelectBlockPath(BestBlockPath());
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vorlix-eval-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  OpenFile(kStoreChannel, "junk1", FileStatus::kNew, FileForm::kUnformatted, OnError::kEndRun);
  const std::vector<float>& inputs = Inputs();
  for (int p = 0; p < kPatterns; ++p)
    WriteRecord(kStoreChannel, {{&inputs[static_cast<std::size_t>(p) * kUnits], 160},
                                {&inputs[static_cast<std::size_t>(p) * kUnits], 160}});
  PatternPipeline pipeline(PatternSource::Store(kPatterns), network, ThreadCount());
  for (auto _ : state) {
    pipeline.Scan([](PatternBlock& scanned, int, int) { EvaluateLayers(scanned); },
                  [](int) { return true; });
  }
  state.SetItemsProcessed(state.iterations() * kPatterns);
  CloseFile(kStoreChannel, Disposition::kDelete);
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PassFromStore)->Unit(benchmark::kMillisecond);

// Reading the store alone, for comparison with the pass above.
void BM_ReadStore(benchmark::State& state) {
  LargestNetwork();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vorlix-eval-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  OpenFile(kStoreChannel, "junk1", FileStatus::kNew, FileForm::kUnformatted, OnError::kEndRun);
  const std::vector<float>& inputs = Inputs();
  for (int p = 0; p < kPatterns; ++p)
    WriteRecord(kStoreChannel, {{&inputs[static_cast<std::size_t>(p) * kUnits], 160},
                                {&inputs[static_cast<std::size_t>(p) * kUnits], 160}});
  PatternPipeline pipeline(PatternSource::Store(kPatterns), network, ThreadCount());
  for (auto _ : state) {
    pipeline.Scan([](PatternBlock& scanned, int, int) { block.x[1][0] += scanned.x[1][0]; },
                  [](int) { return true; });
    benchmark::DoNotOptimize(block.x[1][0]);
  }
  state.SetItemsProcessed(state.iterations() * kPatterns);
  CloseFile(kStoreChannel, Disposition::kDelete);
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ReadStore)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlix
