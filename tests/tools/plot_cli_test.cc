// plot_cli_test.cc: the vorlix-plot executable: its arguments, its output
// file, and its errors (one line, exit code 1, no output file touched).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_vorlix.h"
#include "temp_dir.h"

namespace {
namespace fs = std::filesystem;
using vorlix::testing::ReadFileBytes;
using vorlix::testing::ReadTestData;

// The result of one run. An exit code of -1 means the command did not exit by itself, for instance
// because a signal ended it.
struct PlotRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// A fresh folder holding a copy of the small run's report as Vorlix.out.
class PlotCli : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_);
    Write("Vorlix.out", ReadTestData("tools/small_run.out"));
  }

  // Binary mode keeps the report's CR LF line ends as they are. The stream is a temporary and
  // closes at the end of the statement, so the file is complete before a run reads it.
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) { return ReadFileBytes((dir_ / name).string()); }

  // Runs vorlix-plot in the folder; its output streams go to files outside it.
  PlotRun Plot(const std::string& args) {
    // Appending to the path gives work.stdout beside the folder work, not inside it. Files() would
    // otherwise list the captured streams.
    fs::path out = dir_.string() + ".stdout";
    fs::path err = dir_.string() + ".stderr";
    // The paths are quoted, but args goes to the shell as it is and is split there into words.
    // Running inside the folder lets tests use bare file names, which then appear the same way in
    // the messages.
    std::string cmd = "cd '" + dir_.string() + "' && '" VORLIX_PLOT_EXE "' " + args + " >'" +
                      out.string() + "' 2>'" + err.string() + "'";
    int status = std::system(cmd.c_str());
    // std::system returns a wait status, from which the exit code must be extracted. Both streams
    // are read here, before the files are removed below.
    PlotRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFileBytes(out.string()),
              ReadFileBytes(err.string())};
    fs::remove(out);
    fs::remove(err);
    return r;
  }

  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    // A directory is listed in no fixed order. Sorting is by byte, so "Vorlix.out" comes before
    // "chart.svg" in the expected lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Must stay declared before dir_, whose initializer uses it; members are initialized in the
  // order of their declaration.
  vorlix::testing::TempDir root_;
  // The run's folder; its output streams go to files beside it.
  fs::path dir_ = root_ / "work";
};

// Without -o the chart takes the report's name with the ending .svg. The checks with rfind(text,
// 0) == 0 here and below mean "starts with".
TEST_F(PlotCli, WritesTheChartBesideTheReport) {
  PlotRun r = Plot("Vorlix.out");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Files(), (std::vector<std::string>{"Vorlix.out", "Vorlix.svg"}));
  std::string svg = Read("Vorlix.svg");
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
  EXPECT_EQ(svg.find("max-mse"), std::string::npos);
}

// An existing chart is replaced, and the exact file list shows that nothing else is left in the
// folder. The options may also come before the report.
TEST_F(PlotCli, NamedOutputAndMaxMse) {
  Write("chart.svg", "old chart");
  PlotRun r = Plot("--max-mse 0.02 -o chart.svg Vorlix.out");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Files(), (std::vector<std::string>{"Vorlix.out", "chart.svg"}));
  EXPECT_NE(Read("chart.svg").find("class=\"max-mse\" data-mse=\"0.02\""), std::string::npos);
}

TEST_F(PlotCli, MaxMseJoinedByAnEqualsSign) {
  PlotRun apart = Plot("--max-mse 0.02 -o -  Vorlix.out");
  PlotRun joined = Plot("--max-mse=0.02 -o - Vorlix.out");
  EXPECT_EQ(joined.exit_code, 0) << joined.err;
  EXPECT_EQ(joined.err, "");
  EXPECT_NE(joined.out.find("class=\"max-mse\" data-mse=\"0.02\""), std::string::npos);
  // Comparing the whole output shows that the spelling of the option leaves no trace in the chart.
  EXPECT_EQ(joined.out, apart.out);
}

// The small run kept 3 units: a max MSE that its table meets first at
// another row warns, in one line, and the chart is still drawn.
TEST_F(PlotCli, WarnsWhenTheRequiredNumberDoesNotFitTheMaxMse) {
  const std::string tail = ": the report is from another run or another maximum MSE\n";
  struct Case {
    const char* max_mse;
    std::string err;
  };
  // The report says 3 units, and the row for 3 has .0187000. With 0.013 that row and the next,
  // .0131000, are too large, so the first to fit is .0123457 with 5 units. Below all rows, as with
  // 1e-3, the number expected is that of the whole network, 5. The message repeats the limit as it
  // was typed.
  const std::vector<Case> cases = {
      {"0.02", ""},
      {"0.0187", ""},  // the row's shown MSE itself: either side of it
      {"0.013",
       "vorlix-plot: warning: the first row within --max-mse 0.013 has Nh = 5, but the report's "
       "required number of hidden units is 3" +
           tail},
      {"1e-3",
       "vorlix-plot: warning: no row is within --max-mse 1e-3, but the report's required number "
       "of hidden units is 3, not 5" +
           tail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_mse);
    PlotRun r = Plot(std::string("Vorlix.out -o chart.svg --max-mse ") + c.max_mse);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, c.err);
    // The warning changes nothing in the chart: the ring stays at the report's number.
    EXPECT_NE(Read("chart.svg").find("class=\"nreq\" data-nh=\"3\""), std::string::npos);
  }
}

// The label of the required number adds its row's units in each hidden
// layer where the network has two.
TEST_F(PlotCli, RequiredNumberLabelCountsBothLayers) {
  Write("one_layer.out", ReadTestData("diabetes/expected/Vorlix.out"));
  // The tags around the text make it a match of the whole label, so "Nreq = 16" followed by a sum
  // in brackets would fail.
  for (auto [report, label] : {std::pair{"Vorlix.out", ">Nreq = 3 (2 + 1)</text>"},
                               std::pair{"one_layer.out", ">Nreq = 16</text>"}}) {
    SCOPED_TRACE(report);
    PlotRun r = Plot(std::string(report) + " -o -");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(label), std::string::npos);
  }
}

TEST_F(PlotCli, DashWritesToStandardOutput) {
  PlotRun r = Plot("Vorlix.out -o -");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("<?xml", 0), 0u);
  // A dash must not be taken for a file name, nor may the default Vorlix.svg be written as well.
  EXPECT_EQ(Files(), (std::vector<std::string>{"Vorlix.out"}));
}

TEST_F(PlotCli, HelpPrintsUsage) {
  // The last case has an unknown option ahead of --help: the request for help wins over the error.
  for (const char* args : {"--help", "-h", "Vorlix.out --bogus --help"}) {
    SCOPED_TRACE(args);
    PlotRun r = Plot(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.rfind("Usage: vorlix-plot REPORT [--max-mse X] [-o FILE]\n", 0), 0u);
    EXPECT_EQ(r.err, "");
  }
}

// Each case must give exactly one line on the error stream, nothing on standard output, and leave
// the folder as it was.
TEST_F(PlotCli, ErrorsAreOneLineAndLeaveNoFile) {
  struct Case {
    const char* args;
    const char* err;  // the whole message after "vorlix-plot: "
  };
  Write("notes.txt", "just some notes\n");
  Write("empty.out", "");
  Write("notable.out", ReadTestData("tools/small_run.out").substr(0, 44));  // banner line only
  std::string nan_row = ReadTestData("tools/small_run.out");
  // Both texts are 15 characters long, so the columns after the MSE do not move and the value
  // itself is the one thing wrong with the row.
  nan_row.replace(nan_row.find("       .0187000"), 15, "            nan");
  Write("nan.out", nan_row);
  fs::create_directory(dir_ / "folder.out");
  // In the case of -0.1 the word after the option counts as its value although it starts with a
  // dash. The last case names the report by another path, so comparing the two names as text would
  // not notice that they are the same file.
  const std::vector<Case> cases = {
      {"", "no report file given (see --help)"},
      {"Vorlix.out notes.txt -o out.svg", "more than one report file given"},
      {"Vorlix.out --width 3 -o out.svg", "unknown option '--width' (see --help)"},
      {"Vorlix.out -o", "-o needs a value"},
      {"Vorlix.out -o out.svg --max-mse", "--max-mse needs a value"},
      {"Vorlix.out -o out.svg --max-mse abc", "--max-mse needs a positive number, not 'abc'"},
      {"Vorlix.out -o out.svg --max-mse 0", "--max-mse needs a positive number, not '0'"},
      {"Vorlix.out -o out.svg --max-mse -0.1", "--max-mse needs a positive number, not '-0.1'"},
      {"Vorlix.out -o out.svg --max-mse 0.1x", "--max-mse needs a positive number, not '0.1x'"},
      {"Vorlix.out -o out.svg --max-mse=nan", "--max-mse needs a positive number, not 'nan'"},
      {"Vorlix.out -o out.svg --max-mse=", "--max-mse needs a positive number, not ''"},
      {"missing.out -o out.svg", "cannot read missing.out: No such file or directory"},
      {"folder.out -o out.svg", "cannot read folder.out: it is a folder"},
      {"notes.txt -o out.svg", "notes.txt: not a Vorlix report file"},
      {"empty.out -o out.svg", "empty.out: not a Vorlix report file"},
      {"notable.out -o out.svg", "notable.out: no original MSE line"},
      {"nan.out -o out.svg", "nan.out: line 34: the MSE \"nan\" is not a finite number"},
      {"Vorlix.out -o no/such/dir/out.svg",
       "cannot write no/such/dir/out.svg: No such file or directory"},
      {"Vorlix.out -o ./Vorlix.out", "the chart would replace the report Vorlix.out"},
  };
  // Taken after all the input files are written, so any difference later comes from the runs.
  const std::vector<std::string> before = Files();
  const std::string report = Read("Vorlix.out");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    PlotRun r = Plot(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, std::string("vorlix-plot: ") + c.err + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(Read("Vorlix.out"), report);
  }
}

// The report comes through a pipe, 300 MB of it lines the chart does not
// read (one line of 200 MB among a million short ones), while the address
// space is limited to 64 MB: the reader keeps only what the chart needs.
TEST_F(PlotCli, ReadsAHugeReportInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer build needs more address space than the limit under test";
#endif
  const std::string report = ReadTestData("tools/small_run.out");
  // Splits the report at the table's heading. The bulk goes in between, so the reader must get
  // past all of it before it meets the first row.
  const size_t table = report.find("       MSE        Nh1");
  // ulimit -v counts in units of 1024 bytes, so 65536 is 64 MB. With exec the program takes the
  // shell's place, and pclose reports the program's own exit status.
  std::string cmd = "cd '" + dir_.string() +
                    "' && ulimit -v 65536 && exec '" VORLIX_PLOT_EXE
                    "' /dev/stdin -o chart.svg 2>err.txt";
  // A reader that gave up must fail the test, not stop it by SIGPIPE.
  auto old_pipe_action = std::signal(SIGPIPE, SIG_IGN);
  std::FILE* plot = popen(cmd.c_str(), "w");
  ASSERT_NE(plot, nullptr);
  std::fwrite(report.data(), 1, table, plot);
  const std::string mib(1 << 20, 'x');
  // These 200 writes hold no line end and so form a single line, closed by the CR LF below. A
  // reader that stores whole lines would run out of address space here.
  for (int i = 0; i < 200; ++i) std::fwrite(mib.data(), 1, mib.size(), plot);
  std::fputs("\r\n", plot);
  // Builds a block of 1000 lines once, so that the loop below needs one write for each block and
  // not for each line.
  const std::string lines = [] {
    std::string s;
    for (int i = 0; i < 1000; ++i) s += " Input weight filename: no.wts                     \r\n";
    return s;
  }();
  for (size_t written = 0; written < (100u << 20); written += lines.size())
    std::fwrite(lines.data(), 1, lines.size(), plot);
  std::fwrite(report.data() + table, 1, report.size() - table, plot);
  // Closes the pipe, which ends the report, and waits for the program; the chart can be read only
  // after that.
  int status = pclose(plot);
  // Comes before the assertion, which may leave the test, so that later tests get the former
  // signal handling back.
  std::signal(SIGPIPE, old_pipe_action);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Read("err.txt");
  std::string svg = Read("chart.svg");
  EXPECT_NE(svg.find("class=\"nreq\" data-nh=\"3\""), std::string::npos);
  // The structure file is named ahead of the bulk, so it must have been kept while all of that was
  // skipped.
  EXPECT_NE(svg.find("structure file small.str"), std::string::npos);
}

// The old chart must survive with its contents, which means the output is not opened for writing
// before the report has been accepted.
TEST_F(PlotCli, FailedRunKeepsAnOldChart) {
  Write("chart.svg", "old chart");
  Write("notes.txt", "just some notes\n");
  PlotRun r = Plot("notes.txt -o chart.svg");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(Read("chart.svg"), "old chart");
}

TEST_F(PlotCli, OutputOntoAFolderFailsWithoutLeftovers) {
  // A folder that bears the output's name makes the write fail at its target, after the report was
  // read without error.
  fs::create_directory(dir_ / "chart.svg");
  PlotRun r = Plot("Vorlix.out -o chart.svg");
  EXPECT_EQ(r.exit_code, 1);
  // Checks the start of the message and leaves the system's reason open. The file list below shows
  // that no partly written chart stays behind.
  EXPECT_EQ(r.err.rfind("vorlix-plot: cannot write chart.svg: ", 0), 0u) << r.err;
  EXPECT_EQ(Files(), (std::vector<std::string>{"Vorlix.out", "chart.svg"}));
}

}  // namespace
