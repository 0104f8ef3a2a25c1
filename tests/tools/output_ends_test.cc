// output_ends_test.cc: the companion programs' outputs when a command does
// not end well: a file over the file-size limit or a rename that fails in
// the middle of vorlix-onnx's set of files, a stop signal while reading an
// input or writing an output, and memory that runs out. Each leaves every
// old file as it was and no temporary file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "file_bytes.h"
#include "run_vorlix.h"
#include "temp_dir.h"
#include "tool_process.h"

namespace vorlix::testing {
namespace {

const std::string kOldStructure = "old structure\n";
const std::string kOldWeights = "old weights";
const std::string kOldData = "old data\n";

std::vector<std::string> ImportWithData(const std::string& data) {
  return {OnnxProgram(), "import", OnnxData("one_hidden.onnx"), "-o", "net", "--data", data};
}

// The size of the weights file the import writes, to see it complete.
std::size_t ImportedWeightsSize() {
  return ReadFileBytes(OnnxData("expected/one_hidden.wts")).size();
}

void PutOldNetworkFiles(const TempDir& dir) {
  dir.Put("net.str", kOldStructure);
  dir.Put("net.wts", kOldWeights);
}

void ExpectOldNetworkFiles(const TempDir& dir) {
  EXPECT_EQ(dir.Read("net.str"), kOldStructure);
  EXPECT_EQ(dir.Read("net.wts"), kOldWeights);
}

class OnnxSet : public ::testing::Test {
 protected:
  void SetUp() override {
    if (OnnxProgram().empty()) GTEST_SKIP() << "vorlix-onnx is not built";
  }
  TempDir dir_;
};

// The structure file fits under the limit, the weights file does not: the
// write fails (SIGXFSZ ignored) with the writers' diagnostic, and the new
// structure file is not put beside the old weights.
TEST_F(OnnxSet, AFileOverTheSizeLimitLeavesEveryOldFile) {
  PutOldNetworkFiles(dir_);
  dir_.Put("net.dat", kOldData);
  const ToolEnd end = RunTool(ImportWithData(OnnxData("one_hidden.csv")), dir_.path(),
                              {.address_space = 0, .file_size = 100});
  EXPECT_EQ(end.err, "vorlix-onnx: net.wts: write refused\n");
  EXPECT_FALSE(end.signalled);
  EXPECT_EQ(end.code, 1);
  ExpectOldNetworkFiles(dir_);
  EXPECT_EQ(dir_.Read("net.dat"), kOldData);
  EXPECT_EQ(NamesIn(dir_.path()), (std::vector<std::string>{"net.dat", "net.str", "net.wts"}));
}

// The data goes to a FIFO, written in place before the renames; while the
// command waits for its reader, the test removes the weights' temporary
// file, so that the second rename fails after the first has succeeded: the
// old structure file comes back.
TEST_F(OnnxSet, AFailedRenameTakesTheFirstBack) {
  PutOldNetworkFiles(dir_);
  ASSERT_EQ(mkfifo((dir_ / "net.dat").c_str(), 0600), 0);
  ToolProcess import(ImportWithData(OnnxData("one_hidden.csv")), dir_.path());
  const std::string temporary = AwaitHiddenFile(dir_.path(), ".net.wts.", ImportedWeightsSize());
  ASSERT_NE(temporary, "");
  ASSERT_EQ(unlink(temporary.c_str()), 0);
  const int reader = open((dir_ / "net.dat").c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  std::string data;
  char buffer[4096];
  for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;)
    data.append(buffer, static_cast<std::size_t>(n));
  close(reader);
  const ToolEnd end = import.Wait();
  EXPECT_EQ(end.err, "vorlix-onnx: net.wts: No such file or directory\n");
  EXPECT_EQ(end.code, 1);
  ExpectOldNetworkFiles(dir_);
  EXPECT_EQ(NamesIn(dir_.path()), (std::vector<std::string>{"net.dat", "net.str", "net.wts"}));
  // Written in place, the data cannot be taken back.
  EXPECT_EQ(data, ReadFileBytes(OnnxData("expected/one_hidden.dat")));
}

// ---- stop signals -----------------------------------------------------------

enum class Moment {
  kReadingInput,    // blocked reading an input from a FIFO the test holds open
  kWritingInPlace,  // the temporary files complete, blocked on an output FIFO
};

struct StopCase {
  const char* name;
  bool onnx;
  int signal;
  const char* signal_name;
  Moment moment;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

const StopCase kStopCases[] = {
    {"onnx_reading_data", true, SIGTERM, "SIGTERM", Moment::kReadingInput},
    {"onnx_writing_data", true, SIGINT, "SIGINT", Moment::kWritingInPlace},
    {"plot_reading_report", false, SIGHUP, "SIGHUP", Moment::kReadingInput},
};

class StopSignal : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopSignal, RemovesTheTemporaryFilesAndEndsByTheSignal) {
  const StopCase& c = GetParam();
  if (c.onnx && OnnxProgram().empty()) GTEST_SKIP() << "vorlix-onnx is not built";
  const TempDir dir;
  std::vector<std::string> names;
  std::vector<std::string> command;
  if (c.onnx) {
    PutOldNetworkFiles(dir);
    names = {"in.fifo", "net.str", "net.wts"};
    if (c.moment == Moment::kReadingInput) {
      ASSERT_EQ(mkfifo((dir / "in.fifo").c_str(), 0600), 0);
      command = ImportWithData("in.fifo");
    } else {
      ASSERT_EQ(mkfifo((dir / "net.dat").c_str(), 0600), 0);
      names = {"net.dat", "net.str", "net.wts"};
      command = ImportWithData(OnnxData("one_hidden.csv"));
    }
  } else {
    dir.Put("chart.svg", "old chart");
    ASSERT_EQ(mkfifo((dir / "in.fifo").c_str(), 0600), 0);
    names = {"chart.svg", "in.fifo"};
    command = {PlotProgram(), "in.fifo", "-o", "chart.svg"};
  }

  ToolProcess process(command, dir.path());
  int writer = -1;
  if (c.moment == Moment::kReadingInput) {
    // Opened once the program opens the FIFO to read it; held open, empty.
    writer = open((dir / "in.fifo").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
  } else {
    ASSERT_NE(AwaitHiddenFile(dir.path(), ".net.wts.", ImportedWeightsSize()), "");
  }
  const ToolEnd end = process.SignalUntilEnded(c.signal);
  if (writer >= 0) close(writer);

  const std::string program = c.onnx ? "vorlix-onnx" : "vorlix-plot";
  EXPECT_EQ(end.err, program + ": stopped by " + c.signal_name + "\n");
  EXPECT_TRUE(end.signalled);
  EXPECT_EQ(end.code, c.signal);
  EXPECT_EQ(NamesIn(dir.path()), names);
  if (c.onnx) {
    ExpectOldNetworkFiles(dir);
  } else {
    EXPECT_EQ(dir.Read("chart.svg"), "old chart");
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, StopSignal, ::testing::ValuesIn(kStopCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- memory exhaustion ------------------------------------------------------

struct MemoryCase {
  const char* name;
  bool onnx;
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

const MemoryCase kMemoryCases[] = {{"plot", false}, {"onnx", true}};

// A report of the small run whose pruning table repeats one row `rows`
// times: tens of megabytes of chart.
std::string LongReport(std::size_t rows) {
  const std::string report = ReadTestData("tools/small_run.out");
  const std::size_t first = report.find("       .4812500");
  const std::size_t after = report.find("   \r\n  Performance after");
  std::string text = report.substr(0, first);
  for (std::size_t i = 0; i < rows; ++i) text += "       .0123457    3        2       5\r\n";
  return text + report.substr(after);
}

class OutOfMemory : public ::testing::TestWithParam<MemoryCase> {};

// The cap is found for the command on a small input (the least whole
// megabyte it runs in, libraries loaded); the same cap then meets an
// input that needs many megabytes more.
TEST_P(OutOfMemory, OneLineExitOneNothingWritten) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space cap cannot be combined with a sanitizer's shadow memory";
#endif
  const MemoryCase& c = GetParam();
  if (c.onnx && OnnxProgram().empty()) GTEST_SKIP() << "vorlix-onnx is not built";
  const TempDir dir;
  std::vector<std::string> small;
  std::vector<std::string> large;
  std::vector<std::string> names;
  if (c.onnx) {
    std::string rows;
    for (int i = 0; i < 100000; ++i) rows += "0.123456789,0.25,0,0,0,0,0\n";
    dir.Put("large.csv", rows);
    dir.Put("net.str", kOldStructure);
    small = {OnnxProgram(), "import", OnnxData("one_hidden.onnx"), "-o", "small"};
    large = ImportWithData("large.csv");
    names = {"large.csv", "net.str"};
  } else {
    dir.Put("large.out", LongReport(200000));
    dir.Put("chart.svg", "old chart");
    small = {PlotProgram(), TestDataPath("tools/small_run.out"), "-o", "small.svg"};
    large = {PlotProgram(), "large.out", "-o", "chart.svg"};
    names = {"chart.svg", "large.out"};
  }
  rlim_t cap = 0;
  for (rlim_t megabytes = 4; megabytes <= 512 && cap == 0; ++megabytes) {
    const TempDir scratch;
    const ToolEnd end = RunTool(small, scratch.path(), {.address_space = megabytes << 20});
    if (!end.signalled && end.code == 0) cap = (megabytes + 2) << 20;
  }
  ASSERT_NE(cap, 0u) << "the small command does not run in 512 MB";

  const ToolEnd end = RunTool(large, dir.path(), {.address_space = cap});
  const std::string program = c.onnx ? "vorlix-onnx" : "vorlix-plot";
  EXPECT_EQ(end.err, program + ": out of memory\n") << "under " << (cap >> 20) << " MB";
  EXPECT_FALSE(end.signalled);
  EXPECT_EQ(end.code, 1);
  EXPECT_EQ(end.out, "");
  EXPECT_EQ(NamesIn(dir.path()), names);
  EXPECT_EQ(dir.Read(c.onnx ? "net.str" : "chart.svg"), c.onnx ? kOldStructure : "old chart");
}

INSTANTIATE_TEST_SUITE_P(Programs, OutOfMemory, ::testing::ValuesIn(kMemoryCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorlix::testing
