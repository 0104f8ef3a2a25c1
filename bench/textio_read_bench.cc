// textio_read_bench.cc: converting a feature data file of 100000 patterns of
// 80 values, one free-form read per pattern: values with six decimals (76
// MB of text), and with all the digits of their binary64 as numpy writes
// them by default (204 MB).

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

// Writes a data file once per run: values in [-10, 10) in the given
// format, one pattern per line, CR LF line ends.
struct DataFile {
  explicit DataFile(const char* format) {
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
        std::fputc(' ', f);
        std::fprintf(f, format, x);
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

const char* const kFormats[] = {"%.6f", "%.18e"};

void BM_ReadFeatureData(benchmark::State& state) {
  static DataFile files[] = {DataFile(kFormats[0]), DataFile(kFormats[1])};
  const DataFile& data = files[state.range(0)];
  state.SetLabel(kFormats[state.range(0)]);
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
BENCHMARK(BM_ReadFeatureData)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlix
