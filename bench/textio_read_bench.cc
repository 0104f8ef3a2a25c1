// textio_read_bench.cc: converting a feature data file of 100000 patterns of
// 80 values (76 MB of text), one free-form read per pattern.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "textio/channels.h"
#include "textio/text_read.h"

namespace vorlix {
namespace {

constexpr int kChannel = 2;
constexpr int kPatterns = 100000;
constexpr int kInputs = 40;
constexpr int kOutputs = 40;

// Writes the data file once per run: values in [-10, 10) with six
// decimals, one pattern per line, CR LF line ends.
struct DataFile {
  DataFile() {
    char pattern[] = "/tmp/vorlix_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    dir = pattern;
    path = dir + "/features.dat";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    uint64_t state = 12345;
    for (int p = 0; p < kPatterns; ++p) {
      for (int v = 0; v < kInputs + kOutputs; ++v) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        double x = static_cast<double>(state >> 11) * 0x1p-53 * 20.0 - 10.0;
        std::fprintf(f, " %.6f", x);
      }
      std::fputs("\r\n", f);
    }
    bytes = static_cast<int64_t>(std::ftell(f));
    std::fclose(f);
  }
  ~DataFile() { std::filesystem::remove_all(dir); }

  std::string dir, path;
  int64_t bytes = 0;
};

void BM_ReadFeatureData(benchmark::State& state) {
  static DataFile data;
  float x[kInputs];
  float dout[kOutputs];
  for (auto _ : state) {
    if (OpenFile(kChannel, data.path, FileStatus::kOld, FileForm::kText, OnError::kReturnStatus) !=
        0)
      std::abort();
    int patterns = 0;
    while (ReadFreeForm(kChannel, {Target::Reals(x, kInputs), Target::Reals(dout, kOutputs)},
                        OnError::kReturnStatus) == 0) {
      ++patterns;
    }
    CloseFile(kChannel);
    if (patterns != kPatterns) std::abort();
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(dout);
  }
  state.SetBytesProcessed(state.iterations() * data.bytes);
  state.SetItemsProcessed(state.iterations() * kPatterns);
}
BENCHMARK(BM_ReadFeatureData)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlix
