// netfiles_load_bench.cc: LoadPatterns on a feature data file of 100000
// patterns of 40 inputs and 40 outputs: the dialogue, the conversion of
// the text and the writing of the pattern store.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/network.h"
#include "netfiles/patterns.h"
#include "textio/channels.h"
#include "textio/console.h"
#include "textio/console_input.h"

namespace vorlix {
namespace {

constexpr int kPatterns = 100000;
constexpr int kInputs = 40;
constexpr int kOutputs = 40;

class NullSink : public ConsoleSink {
 public:
  void Write(std::string_view) override {}
  void Flush() override {}
};

// The answers to the data prompt, the count prompt and the viewer.
class Answers : public ConsoleSource {
 public:
  int Get() override {
    return next_ < kText.size() ? static_cast<unsigned char>(kText[next_++]) : -1;
  }

 private:
  static constexpr std::string_view kText = "features.dat\n0\n0 0\n";
  std::size_t next_ = 0;
};

// A working directory holding the data file: values in [-10, 10) with six
// decimals, one pattern per line, CR LF line ends; the report file is open.
struct WorkDir {
  WorkDir() {
    char pattern[] = "/tmp/vorlix_load_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    dir = pattern;
    std::filesystem::current_path(dir);
    std::FILE* f = std::fopen("features.dat", "wb");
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
    OpenFile(kReportChannel, "Vorlix.out", FileStatus::kUnknown, FileForm::kText, OnError::kEndRun);
  }
  ~WorkDir() {
    CloseAllChannels();
    std::filesystem::remove_all(dir);
  }

  std::string dir;
  int64_t bytes = 0;
};

void BM_LoadPatterns(benchmark::State& state) {
  static WorkDir work;
  NullSink sink;
  SetConsoleSink(&sink);
  int32_t nin = kInputs;
  int32_t nout = kOutputs;
  for (auto _ : state) {
    Answers answers;
    SetConsoleSource(&answers);
    int32_t nv = 0;
    LoadPatterns(nin, nv, nout);
    if (nv != kPatterns) std::abort();
  }
  SetConsoleSource(nullptr);
  SetConsoleSink(nullptr);
  state.SetBytesProcessed(state.iterations() * work.bytes);
  state.SetItemsProcessed(state.iterations() * kPatterns);
}
BENCHMARK(BM_LoadPatterns)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlix
