// fault_runs_test.cc: the real executable under faults from outside: closed
// standard streams, a console that goes away, stop signals at a prompt, at
// the pause and during the analysis, the pattern store damaged during the
// run, a report and the pattern store on a full device, a second run in
// the same folder, and pause replies that are piped or typed. Each case checks the diagnostic, the
// end, the report so far and what is left on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "record_bytes.h"
#include "run_vorlix.h"
#include "same_bytes.h"
#include "temp_dir.h"
#include "terminal.h"
#include "vorlix_process.h"

namespace vorlix::testing {
namespace {
namespace fs = std::filesystem;

constexpr int kClosed = VorlixProcess::kClosed;

// ---- The cases' files and expected bytes -----------------------------------

// The small3 golden case: a 2-3-1 network with 8 patterns.
const std::vector<std::string> kSmallInputs = {"net.str", "net.dat", "net.wts"};
const std::vector<std::string> kDeadInputs = {"dead.str", "dead.dat", "dead.wts"};

std::string Golden(const std::string& file) { return ReadTestData(file); }

void CopyInputs(const TempDir& dir, const std::string& caseName,
                const std::vector<std::string>& names) {
  for (const std::string& name : names) dir.Put(name, Golden(caseName + "/" + name));
}

// The regular files of a folder.
std::set<std::string> FileNames(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file()) names.insert(entry.path().filename().string());
  return names;
}

std::set<std::string> With(std::vector<std::string> names, std::vector<std::string> more) {
  names.insert(names.end(), more.begin(), more.end());
  return {names.begin(), names.end()};
}

// The bytes up to (without) the first occurrence of marker.
std::string Before(const std::string& text, const std::string& marker) {
  std::size_t at = text.find(marker);
  EXPECT_NE(at, std::string::npos) << marker;
  return text.substr(0, at);
}

// The bytes up to and including the first occurrence of marker.
std::string Through(const std::string& text, const std::string& marker) {
  return Before(text, marker) + marker;
}

// The lines before the first line that holds marker.
std::string LinesBefore(const std::string& text, const std::string& marker) {
  std::size_t at = text.find(marker);
  EXPECT_NE(at, std::string::npos) << marker;
  return text.substr(0, text.rfind('\n', at) + 1);
}

// The bytes up to and including the line end of the line holding marker.
std::string ThroughLine(const std::string& text, const std::string& marker) {
  std::size_t at = text.find("\r\n", text.find(marker));
  return text.substr(0, at + 2);
}

// The store of small3/net.dat: 2 inputs and 1 output a line (the fourth value
// of each line is not read).
std::string SmallStore() {
  std::vector<std::vector<float>> patterns;
  std::string data = Golden("small3/net.dat");
  for (std::size_t at = 0; at < data.size();) {
    std::size_t end = data.find('\n', at);
    const char* p = data.c_str() + at;
    char* next = nullptr;
    std::vector<float> pattern;
    for (int v = 0; v < 3; ++v, p = next) pattern.push_back(std::strtof(p, &next));
    patterns.push_back(pattern);
    at = end + 1;
  }
  return RecordFileBytes(patterns);
}

const std::string kSmallAnswers = Golden("small3/answers.txt");
// The small3 answers up to the weights prompt.
const std::string kSmallToWeights = "net.str\nnet.dat\n0\n2 3\n";
const std::string kWeightsPrompt = "Enter filename containing weights ; ";

void ExpectSmallRunComplete(const TempDir& dir) {
  EXPECT_EQ(dir.Read("Vorlix.out"), Golden("small3/expected/Vorlix.out"));
  EXPECT_EQ(dir.Read("small.str"), Golden("small3/expected/small.str"));
  EXPECT_EQ(dir.Read("small.wts"), Golden("small3/expected/small.wts"));
  EXPECT_EQ(FileNames(dir.path()), With(kSmallInputs, {"Vorlix.out", "small.str", "small.wts"}));
}

std::string SignalLine(const char* name) {
  return std::string("Vorlix: stopped by ") + name + "\r\n";
}

// ---- Closed standard streams ------------------------------------------------

struct ClosedStreamCase {
  const char* what;
  bool closeIn, closeOut, closeErr;
  std::string answers;
  int exitCode;
  std::string out;  // checked when standard output is open
  std::string err;  // checked when standard error is open
  std::string report;
  std::map<std::string, std::string> left;  // files besides the inputs
};

// A closed stream is /dev/null for the run: no file of the run takes its
// number, so the console and the diagnostics never land in a file.
TEST(FaultRunsTest, ClosedStandardStreamsAreNotTheRunsFiles) {
  const std::string report = Golden("small3/expected/Vorlix.out");
  const std::string console = Golden("small3/expected/stdout");
  const ClosedStreamCase cases[] = {
      {"standard output closed: the run completes",
       false,
       true,
       false,
       kSmallAnswers,
       0,
       "",
       "",
       report,
       {{"small.str", Golden("small3/expected/small.str")},
        {"small.wts", Golden("small3/expected/small.wts")}}},
      {"standard error closed: the answers end at the data prompt",
       false,
       false,
       true,
       "net.str\n",
       1,
       Through(console, "Enter feature data filename ; ") + "\r\n",
       "",
       LinesBefore(report, "Feature data filename"),
       {{"junk1", "K\x82"}}},
      {"standard input closed: the first read meets its end",
       true,
       false,
       false,
       "",
       1,
       Through(console, "Enter the network structure filename ; ") + "\r\n",
       "\r\nrun-time error F6501: READ(CON)\r\n- end of file encountered\r\n",
       LinesBefore(report, "Network structure filename"),
       {}},
  };
  for (const ClosedStreamCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TempDir streams;
    CopyInputs(dir, "small3", kSmallInputs);
    streams.Put("in", c.answers);
    VorlixProcess run(dir.path(), c.closeIn ? kClosed : OpenForChild(streams / "in", false),
                      c.closeOut ? kClosed : OpenForChild(streams / "out", true),
                      c.closeErr ? kClosed : OpenForChild(streams / "err", true));
    ProcessEnd end = run.Wait();
    EXPECT_FALSE(end.signalled);
    EXPECT_EQ(end.code, c.exitCode);
    if (!c.closeOut) {
      EXPECT_EQ(streams.Read("out"), c.out);
    }
    if (!c.closeErr) {
      EXPECT_EQ(streams.Read("err"), c.err);
    }
    EXPECT_EQ(dir.Read("Vorlix.out"), c.report);
    std::vector<std::string> left = {"Vorlix.out"};
    for (const auto& [name, bytes] : c.left) {
      left.push_back(name);
      EXPECT_EQ(dir.Read(name), bytes) << name;
    }
    EXPECT_EQ(FileNames(dir.path()), With(kSmallInputs, left));
  }
}

// ---- A console that goes away -----------------------------------------------

// As `vorlix < answers | head -c 50`: the reader takes 50 bytes and goes; the
// run goes on without its console, saves its files and ends as it would.
TEST(FaultRunsTest, LostConsoleIsNotTheRunsError) {
  TempDir dir;
  TempDir streams;
  CopyInputs(dir, "small3", kSmallInputs);
  Pipe answers;
  Pipe console;
  VorlixProcess run(dir.path(), answers.read, console.write, OpenForChild(streams / "err", true));
  answers.CloseRead();
  console.CloseWrite();
  std::string head(50, '\0');
  for (std::size_t got = 0; got < head.size();) {
    ssize_t n = read(console.read, head.data() + got, head.size() - got);
    ASSERT_GT(n, 0);
    got += static_cast<std::size_t>(n);
  }
  console.CloseRead();
  answers.Send(kSmallAnswers);
  answers.CloseWrite();
  ProcessEnd end = run.Wait();

  EXPECT_EQ(head, Golden("small3/expected/stdout").substr(0, 50));
  EXPECT_FALSE(end.signalled) << "ended by signal " << end.code;
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(streams.Read("err"), "");
  ExpectSmallRunComplete(dir);
}

// ---- Stop signals -------------------------------------------------------------

struct StopSignal {
  int number;
  const char* name;
};
constexpr StopSignal kStopSignals[] = {
    {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

// Waiting for an answer that a pipe held open has not sent: the files are
// closed as at an error stop, with no stop message, and the signal ends the
// process.
TEST(FaultRunsTest, StopSignalAtAPromptClosesTheFiles) {
  const std::string report = Golden("small3/expected/Vorlix.out");
  const std::string console = Golden("small3/expected/stdout");
  for (const StopSignal& s : kStopSignals) {
    SCOPED_TRACE(s.name);
    TempDir dir;
    TempDir streams;
    CopyInputs(dir, "small3", kSmallInputs);
    Pipe answers;
    VorlixProcess run(dir.path(), answers.read, OpenForChild(streams / "out", true),
                      OpenForChild(streams / "err", true));
    answers.Send(kSmallToWeights);
    ASSERT_TRUE(WaitForText(streams / "out", kWeightsPrompt));
    run.Signal(s.number);
    ProcessEnd end = run.Wait();

    EXPECT_TRUE(end.signalled);
    EXPECT_EQ(end.code, s.number);
    EXPECT_EQ(streams.Read("err"), SignalLine(s.name));
    EXPECT_EQ(streams.Read("out"), Through(console, kWeightsPrompt) + "\r\n");
    EXPECT_EQ(dir.Read("Vorlix.out"), LinesBefore(report, "Input weight filename"));
    EXPECT_EQ(dir.Read("junk1"), SmallStore());
    EXPECT_EQ(FileNames(dir.path()), With(kSmallInputs, {"Vorlix.out", "junk1"}));
  }
}

// Stopped at a prompt, the run is sent SIGINT and then SIGTERM; when it
// goes on, the first of the two ends it.
TEST(FaultRunsTest, TheFirstOfTwoStopSignalsWins) {
  TempDir dir;
  TempDir streams;
  CopyInputs(dir, "small3", kSmallInputs);
  Pipe answers;
  VorlixProcess run(dir.path(), answers.read, OpenForChild(streams / "out", true),
                    OpenForChild(streams / "err", true));
  answers.Send(kSmallToWeights);
  ASSERT_TRUE(WaitForText(streams / "out", kWeightsPrompt));
  run.Signal(SIGSTOP);
  ASSERT_TRUE(run.WaitUntilStopped());
  run.Signal(SIGINT);
  run.Signal(SIGTERM);
  run.Signal(SIGCONT);
  ProcessEnd end = run.Wait();

  EXPECT_TRUE(end.signalled);
  EXPECT_EQ(end.code, SIGINT) << "exit status 128 + " << end.code;
  EXPECT_EQ(streams.Read("err"), SignalLine("SIGINT"));
  EXPECT_EQ(FileNames(dir.path()), With(kSmallInputs, {"Vorlix.out", "junk1"}));
}

// Started with SIGHUP ignored (as under nohup), the run keeps ignoring it.
TEST(FaultRunsTest, SignalIgnoredAtTheStartStaysIgnored) {
  TempDir dir;
  TempDir streams;
  CopyInputs(dir, "small3", kSmallInputs);
  Pipe answers;
  VorlixProcess run(dir.path(), answers.read, OpenForChild(streams / "out", true),
                    OpenForChild(streams / "err", true), SIGHUP);
  answers.Send(kSmallToWeights);
  ASSERT_TRUE(WaitForText(streams / "out", kWeightsPrompt));
  run.Signal(SIGHUP);
  answers.Send(kSmallAnswers.substr(kSmallToWeights.size()));
  answers.CloseWrite();
  ProcessEnd end = run.Wait();

  EXPECT_FALSE(end.signalled);
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(streams.Read("err"), "");
  EXPECT_EQ(streams.Read("out"), Golden("small3/expected/stdout"));
  ExpectSmallRunComplete(dir);
}

// At the "Singular matrix." pause in the middle of the fits (dead_unit: a
// hidden unit whose net input never changes), before its reply comes.
TEST(FaultRunsTest, StopSignalAtThePauseClosesTheFiles) {
  const std::string report = Golden("dead_unit/expected/Vorlix.out");
  const std::string console = Golden("dead_unit/expected/stdout");
  for (const StopSignal& s : kStopSignals) {
    SCOPED_TRACE(s.name);
    TempDir dir;
    TempDir streams;
    CopyInputs(dir, "dead_unit", kDeadInputs);
    Pipe answers;
    VorlixProcess run(dir.path(), answers.read, OpenForChild(streams / "out", true),
                      OpenForChild(streams / "err", true));
    answers.Send("dead.str\ndead.dat\n9\n0 0\ndead.wts\n0.02\n");
    ASSERT_TRUE(WaitForText(streams / "out", "Singular matrix.\r\n"));
    run.Signal(s.number);
    ProcessEnd end = run.Wait();

    EXPECT_TRUE(end.signalled);
    EXPECT_EQ(end.code, s.number);
    EXPECT_EQ(streams.Read("err"), SignalLine(s.name));
    EXPECT_EQ(streams.Read("out"), Through(console, "Singular matrix.\r\n") + "\r\n");
    // The first operation's report lines; the fits write none.
    EXPECT_EQ(dir.Read("Vorlix.out"), ThroughLine(report, "Original sigmoid net training error"));
    const std::string store = dir.Read("junk1");
    EXPECT_EQ(store.size(), 1u + 9u * (4u * 4u + 2u) + 1u);
    EXPECT_EQ(FileNames(dir.path()), With(kDeadInputs, {"Vorlix.out", "junk1"}));
  }
}

// The store damaged by another program while the run waits at the MaxMSE
// prompt, after the first pass has read it: the fits' pass, reading it
// again, ends the run with the diagnostic of the damaged record, after the
// lines written so far.
TEST(FaultRunsTest, StoreDamagedAtThePromptEndsTheRunAtTheFits) {
  const std::string report = Golden("small3/expected/Vorlix.out");
  const std::string console = Golden("small3/expected/stdout");
  // 8 records of 3 reals, each framed in 14 bytes, after the header byte.
  constexpr off_t kFramed = 14;
  const struct {
    const char* what;
    off_t cutAt;     // the store cut to these bytes, or
    off_t changeAt;  // the byte changed (when cutAt is 0)
    std::string err;
  } cases[] = {
      {"cut in the fifth record", 1 + 4 * kFramed + 5, 0,
       "\r\nrun-time error F6501: READ(junk1)\r\n- end of file encountered\r\n"},
      {"third record's closing byte changed", 0, 1 + 3 * kFramed - 1,
       "\r\nrun-time error F6419: READ(junk1)\r\n- invalid unformatted file\r\n"},
      {"header byte changed", 0, 0,
       "\r\nrun-time error F6419: READ(junk1)\r\n- invalid unformatted file\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TempDir streams;
    CopyInputs(dir, "small3", kSmallInputs);
    Pipe answers;
    VorlixProcess run(dir.path(), answers.read, OpenForChild(streams / "out", true),
                      OpenForChild(streams / "err", true));
    answers.Send(kSmallToWeights + "net.wts\n");
    ASSERT_TRUE(WaitForText(streams / "out", "Enter the max acceptable MSE for the pruned net ; "));
    const int fd = open((dir / "junk1").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    if (c.cutAt > 0) {
      ASSERT_EQ(ftruncate(fd, c.cutAt), 0);
    } else {
      ASSERT_EQ(pwrite(fd, "x", 1, c.changeAt), 1);
    }
    close(fd);
    answers.Send("0.03\nsmall.str\nsmall.wts\n");
    ProcessEnd end = run.Wait();

    EXPECT_FALSE(end.signalled);
    EXPECT_EQ(end.code, 1);
    EXPECT_EQ(streams.Read("err"), c.err);
    EXPECT_EQ(streams.Read("out"), ThroughLine(console, " hidden unit           3 has var1 < 0"));
    EXPECT_EQ(dir.Read("Vorlix.out"), ThroughLine(report, "Original sigmoid net training error"));
    EXPECT_EQ(FileNames(dir.path()), With(kSmallInputs, {"Vorlix.out", "junk1"}));
  }
}

// A network and store large enough that the analysis lasts well beyond
// the moment the signal is sent: 40 inputs, two hidden layers of 40 units,
// 1 output, 100000 patterns of values that decimal text gives exactly.
struct LargeCase {
  std::string structure = "4\r\n40 40 40 1\r\n1 2 3\r\n";
  std::string data;
  std::string weights;
  std::string store;
};

LargeCase MakeLargeCase() {
  LargeCase c;
  constexpr int kPatterns = 100000;
  std::vector<std::vector<float>> patterns;
  patterns.reserve(kPatterns);
  c.data.reserve(kPatterns * 41 * 6);
  unsigned state = 12345;
  auto next = [&state] { return state = state * 1103515245u + 12345u; };
  for (int p = 0; p < kPatterns; ++p) {
    std::vector<float> pattern;
    for (int v = 0; v < 41; ++v) {
      const int eighths = static_cast<int>((next() >> 16) % 17) - 8;  // -1 to 1 in steps of 1/8
      pattern.push_back(static_cast<float>(eighths) / 8.0f);
      c.data += std::to_string(eighths / 8.0).substr(0, eighths < 0 ? 6 : 5);
      c.data += v == 40 ? "\r\n" : " ";
    }
    patterns.push_back(pattern);
  }
  c.store = RecordFileBytes(patterns);
  // Weights 1600 + 1600 + 40, thresholds 40 + 40 + 1, small enough to keep
  // every unit in its sigmoid's working range.
  c.weights = "\x4b";
  for (int r = 0; r < 1600 + 1600 + 40 + 40 + 40 + 1; ++r) {
    const float w = static_cast<float>(static_cast<int>((next() >> 16) % 201) - 100) / 400.0f;
    c.weights += '\x04';
    c.weights.append(reinterpret_cast<const char*>(&w), 4);
    c.weights += '\x04';
  }
  c.weights += '\x82';
  return c;
}

TEST(FaultRunsTest, StopSignalDuringTheAnalysisClosesTheFiles) {
  const LargeCase large = MakeLargeCase();
  // One thread makes the analysis last longest.
  setenv("VORLIX_THREADS", "1", 1);
  for (const StopSignal& s : kStopSignals) {
    SCOPED_TRACE(s.name);
    TempDir dir;
    TempDir streams;
    dir.Put("big.str", large.structure);
    dir.Put("big.dat", large.data);
    dir.Put("big.wts", large.weights);
    streams.Put("in", "big.str\nbig.dat\n0\n0 0\nbig.wts\n0.0001\nout.str\nout.wts\n");
    VorlixProcess run(dir.path(), OpenForChild(streams / "in", false),
                      OpenForChild(streams / "out", true), OpenForChild(streams / "err", true));
    // Written through at once, after the first pass over the store.
    ASSERT_TRUE(WaitForText(dir / "Vorlix.out", " First Operation"));
    run.Signal(s.number);
    ProcessEnd end = run.Wait();

    EXPECT_TRUE(end.signalled);
    EXPECT_EQ(end.code, s.number);
    EXPECT_EQ(streams.Read("err"), SignalLine(s.name));
    const std::string report = dir.Read("Vorlix.out");
    const std::string head = LinesBefore(Golden("small3/expected/Vorlix.out"), "Network structure");
    EXPECT_EQ(report.substr(0, head.size()), head);
    EXPECT_EQ(report.substr(report.size() - 2), "\r\n") << "a report record cut short";
    EXPECT_EQ(report.find("Required number of hidden units"), std::string::npos)
        << "the analysis was over before the signal came";
    EXPECT_TRUE(dir.Read("junk1") == large.store) << "the store is not the patterns' records";
    EXPECT_EQ(FileNames(dir.path()),
              With({"big.str", "big.dat", "big.wts"}, {"Vorlix.out", "junk1"}));
  }
}

// A report that is a FIFO whose reader has stopped reading: the write
// waits, and a stop signal ends the run all the same, with the report's
// records so far whole in the FIFO.
TEST(FaultRunsTest, StopSignalWhileAReportWriteWaits) {
  const std::string golden = Golden("small3/expected/Vorlix.out");
  const std::string head = LinesBefore(golden, "Input weight filename");
  const std::string echo = ThroughLine(golden.substr(head.size()), "Input weight filename");
  std::string nope = echo;
  nope.replace(nope.find("net.wts "), 8, "nope.wts");
  std::string answers = kSmallToWeights;
  std::string report = head;
  for (int i = 0; i < 2000; ++i) {  // about 110 kB of report, more than a FIFO holds
    answers += "nope.wts\n";
    report += nope;
  }
  TempDir dir;
  TempDir streams;
  CopyInputs(dir, "small3", kSmallInputs);
  ASSERT_EQ(mkfifo((dir / "Vorlix.out").c_str(), 0644), 0);
  const int reader = open((dir / "Vorlix.out").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  streams.Put("in", answers);
  VorlixProcess run(dir.path(), OpenForChild(streams / "in", false),
                    OpenForChild(streams / "out", true), OpenForChild(streams / "err", true));
  // Full (its last page of room too small for a record, as far as the
  // count stays put): the run waits to write its next record.
  const int fullFrom = fcntl(reader, F_GETPIPE_SZ) - 4096;
  int held = 0;
  for (int tries = 0, still = 0; tries < 1200 && still < 4; ++tries) {
    usleep(50000);
    int now = 0;
    ASSERT_EQ(ioctl(reader, FIONREAD, &now), 0);
    still = now == held && now > fullFrom ? still + 1 : 0;
    held = now;
  }
  ASSERT_GT(held, fullFrom) << "the FIFO never filled";
  run.Signal(SIGTERM);
  ProcessEnd end = run.Wait();

  EXPECT_TRUE(end.signalled);
  EXPECT_EQ(end.code, SIGTERM);
  EXPECT_EQ(streams.Read("err"), SignalLine("SIGTERM"));
  std::string got(static_cast<std::size_t>(held), '\0');
  ASSERT_EQ(read(reader, got.data(), got.size()), held);
  close(reader);
  EXPECT_TRUE(got == report.substr(0, got.size())) << "not the report's first records";
  EXPECT_EQ(got.substr(got.size() - 2), "\r\n") << "a record cut short";
  EXPECT_EQ(dir.Read("junk1"), SmallStore());
  EXPECT_EQ(FileNames(dir.path()), With(kSmallInputs, {"junk1"}));
}

// ---- A report on a full device ----------------------------------------------

// A tmpfs mount of its own in a temporary folder, unmounted afterwards.
class SmallDevice {
 public:
  SmallDevice() {
    mounted_ = mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=64k") == 0;
    error_ = errno;
  }
  ~SmallDevice() {
    if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  std::string Why() const { return std::strerror(error_); }
  const TempDir& dir() const { return dir_; }
  // Fills the device up to `free` pages, with a filler file.
  void LeavePages(unsigned long free) const {
    struct statvfs fs;
    ASSERT_EQ(statvfs(dir_.path().c_str(), &fs), 0);
    ASSERT_GE(fs.f_bavail, free);
    dir_.Put("filler", std::string((fs.f_bavail - free) * fs.f_bsize, 'f'));
    ASSERT_EQ(statvfs(dir_.path().c_str(), &fs), 0);
    ASSERT_EQ(fs.f_bavail, free);
  }

 private:
  TempDir dir_;
  bool mounted_ = false;
  int error_ = 0;
};

// Runs in dir, the standard streams the files in, out and err of streams,
// and expects the end of a failed run: exit code 1.
void ExpectFailedRun(const TempDir& dir, const TempDir& streams) {
  VorlixProcess run(dir.path(), OpenForChild(streams / "in", false),
                    OpenForChild(streams / "out", true), OpenForChild(streams / "err", true));
  ProcessEnd end = run.Wait();
  EXPECT_FALSE(end.signalled);
  EXPECT_EQ(end.code, 1);
}

struct FullDeviceCase {
  const char* what;
  unsigned long freePages;
  std::string answers;
  std::string report;  // all the report bytes the device takes
  bool storeLeft;
};

// Each report record is written as it comes, so the write that finds the
// device full ends the run there with 6422, before anything else is done.
TEST(FaultRunsTest, ReportWriteOnAFullDeviceEndsTheRunAtOnce) {
  const std::string golden = Golden("small3/expected/Vorlix.out");
  // Failed weights filenames, each echoed in the report, take it past its
  // first page (4096 bytes) while the store is complete.
  const std::string failed = LinesBefore(golden, "Input weight filename");
  const std::string echo = ThroughLine(golden.substr(failed.size()), "Input weight filename");
  std::string longReport = failed;
  std::string answers = kSmallToWeights;
  for (int i = 0; i < 100; ++i) {
    std::string line = echo;
    line.replace(line.find("net.wts "), 8, "nope.wts");
    longReport += line;
    answers += "nope.wts\n";
  }
  const FullDeviceCase cases[] = {
      {"full from the start", 0, kSmallAnswers, "", false},
      {"full past the report's first page", 2, answers, longReport.substr(0, 4096), true},
  };
  for (const FullDeviceCase& c : cases) {
    SCOPED_TRACE(c.what);
    SmallDevice device;
    if (!device.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << device.Why();
    const TempDir& dir = device.dir();
    TempDir streams;
    CopyInputs(dir, "small3", kSmallInputs);
    device.LeavePages(c.freePages);
    streams.Put("in", c.answers);
    ExpectFailedRun(dir, streams);
    EXPECT_EQ(streams.Read("err"),
              "\r\nrun-time error F6422: WRITE(Vorlix.out)\r\n- no space left on device\r\n");
    EXPECT_EQ(streams.Read("out").find("Stop - Program terminated."), std::string::npos);
    EXPECT_EQ(dir.Read("Vorlix.out"), c.report);
    if (c.storeLeft) {
      EXPECT_EQ(dir.Read("junk1"), SmallStore());
    }
    std::vector<std::string> left = {"filler", "Vorlix.out"};
    if (c.storeLeft) left.push_back("junk1");
    EXPECT_EQ(FileNames(dir.path()), With(kSmallInputs, left));
  }
}

// The store on a full device: its big writes reserve their blocks first,
// and where the device cannot take them all, the write takes what fits, as
// it would without: the run ends there with 6422 and the store is left
// with the bytes the device took.
TEST(FaultRunsTest, StoreWriteOnAFullDeviceEndsTheRun) {
  SmallDevice device;
  if (!device.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << device.Why();
  const TempDir& dir = device.dir();
  TempDir streams;
  // 8000 patterns for the small3 network, from a data file off the device:
  // a store of 112 KB, all written by the rewind that ends the load.
  std::vector<std::vector<float>> patterns;
  std::string data;
  for (int p = 0; p < 8000; ++p) {
    const std::vector<float> pattern = {static_cast<float>(p % 7) * 0.25f - 1.0f,
                                        static_cast<float>(p % 5) * 0.5f,
                                        static_cast<float>(p % 3) * 0.125f};
    for (float v : pattern) data += std::to_string(v) + " ";
    data += "\n";
    patterns.push_back(pattern);
  }
  streams.Put("big.dat", data);
  CopyInputs(dir, "small3", {"net.str"});
  // The report's records so far take one page, the store the other two.
  device.LeavePages(3);
  streams.Put("in", "net.str\n" + (streams / "big.dat") + "\n0\n");
  ExpectFailedRun(dir, streams);
  EXPECT_EQ(streams.Read("err"),
            "\r\nrun-time error F6422: REWIND(junk1)\r\n- no space left on device\r\n");
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  EXPECT_EQ(dir.Read("junk1"), RecordFileBytes(patterns).substr(0, 2 * page));
  EXPECT_EQ(FileNames(dir.path()),
            std::set<std::string>({"net.str", "filler", "Vorlix.out", "junk1"}));
}

// ---- Two runs in one folder -------------------------------------------------

// While one run holds the folder, a second ends at once and touches
// nothing; once the first has ended, the next run goes ahead.
TEST(FaultRunsTest, SecondRunInTheSameFolderEndsAtOnce) {
  TempDir dir;
  TempDir streams;
  CopyInputs(dir, "small3", kSmallInputs);
  Pipe answers;
  VorlixProcess first(dir.path(), answers.read, OpenForChild(streams / "out", true),
                      OpenForChild(streams / "err", true));
  answers.Send(kSmallToWeights);
  ASSERT_TRUE(WaitForText(streams / "out", kWeightsPrompt));
  const std::string reportBefore = dir.Read("Vorlix.out");
  const std::string storeBefore = dir.Read("junk1");

  streams.Put("in2", kSmallAnswers);
  VorlixProcess second(dir.path(), OpenForChild(streams / "in2", false),
                       OpenForChild(streams / "out2", true), OpenForChild(streams / "err2", true));
  ProcessEnd secondEnd = second.Wait();
  EXPECT_FALSE(secondEnd.signalled);
  EXPECT_EQ(secondEnd.code, 1);
  EXPECT_EQ(streams.Read("err2"), "Vorlix: another run is using junk1 in this folder\r\n");
  EXPECT_EQ(streams.Read("out2"), "");
  EXPECT_EQ(dir.Read("Vorlix.out"), reportBefore);
  EXPECT_EQ(dir.Read("junk1"), storeBefore);
  EXPECT_EQ(FileNames(dir.path()), With(kSmallInputs, {"Vorlix.out", "junk1"}));

  answers.Send(kSmallAnswers.substr(kSmallToWeights.size()));
  answers.CloseWrite();
  ProcessEnd firstEnd = first.Wait();
  EXPECT_EQ(firstEnd.code, 0);
  EXPECT_EQ(streams.Read("out"), Golden("small3/expected/stdout"));
  ExpectSmallRunComplete(dir);

  VorlixProcess third(dir.path(), OpenForChild(streams / "in2", false),
                      OpenForChild(streams / "out3", true), OpenForChild(streams / "err3", true));
  EXPECT_EQ(third.Wait().code, 0);
  EXPECT_EQ(streams.Read("err3"), "");
  ExpectSmallRunComplete(dir);
}

// ---- Pause replies ------------------------------------------------------------

// The first of dead_unit's pause replies is a command. Piped, it only
// continues the run; typed at a terminal, it runs, with the signal actions
// the run was started with (SIGPIPE and SIGXFSZ not ignored). The run's
// bytes are the same either way.
TEST(FaultRunsTest, PauseRunsACommandOnlyFromATerminal) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals on this machine";
  std::string answers = Golden("dead_unit/answers.txt");
  const std::string firstReply = "dead.wts\n0.02\n\n";
  ASSERT_NE(answers.find(firstReply), std::string::npos);
  answers.replace(answers.find(firstReply), firstReply.size(),
                  "dead.wts\n0.02\ntouch X; grep SigIgn /proc/self/status > ignored\n");
  for (bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "typed at a terminal" : "piped");
    TempDir dir;
    TempDir streams;
    CopyInputs(dir, "dead_unit", kDeadInputs);
    streams.Put("in", answers);
    Terminal terminal;
    if (typed) terminal.Type(answers);
    VorlixProcess run(dir.path(), typed ? terminal.Slave() : OpenForChild(streams / "in", false),
                      OpenForChild(streams / "out", true), OpenForChild(streams / "err", true));
    ProcessEnd end = run.Wait();

    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(streams.Read("out"), Golden("dead_unit/expected/stdout"));
    EXPECT_EQ(streams.Read("err"), "");
    EXPECT_EQ(dir.Read("Vorlix.out"), Golden("dead_unit/expected/Vorlix.out"));
    EXPECT_EQ(fs::exists(dir / "X"), typed);
    if (typed) {
      const std::string ignored = dir.Read("ignored");
      ASSERT_EQ(ignored.substr(0, 8), "SigIgn:\t");
      const unsigned long long mask = std::stoull(ignored.substr(8), nullptr, 16);
      EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << ignored;
      EXPECT_EQ(mask & (1ull << (SIGXFSZ - 1)), 0u) << ignored;
    }
  }
}

// A command typed at the pause that is longer than 128 characters is not
// run, not even its first 128 characters: the console says so on the line
// after the pause and the run goes on as if the reply were empty.
TEST(FaultRunsTest, PauseRunsNoCommandLongerThan128Characters) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals on this machine";
  std::string answers = Golden("dead_unit/answers.txt");
  const std::string firstReply = "dead.wts\n0.02\n\n";
  ASSERT_NE(answers.find(firstReply), std::string::npos);
  // 129 characters, of which the first 128 would make X.
  const std::string command = "touch X; : " + std::string(118, 'a');
  ASSERT_EQ(command.size(), 129u);
  answers.replace(answers.find(firstReply), firstReply.size(), "dead.wts\n0.02\n" + command + "\n");
  for (bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "typed at a terminal" : "piped");
    TempDir dir;
    TempDir streams;
    CopyInputs(dir, "dead_unit", kDeadInputs);
    streams.Put("in", answers);
    Terminal terminal;
    if (typed) terminal.Type(answers);
    VorlixProcess run(dir.path(), typed ? terminal.Slave() : OpenForChild(streams / "in", false),
                      OpenForChild(streams / "out", true), OpenForChild(streams / "err", true));
    ProcessEnd end = run.Wait();

    std::string expected = Golden("dead_unit/expected/stdout");
    const std::string pause = "Singular matrix.\r\n";
    ASSERT_NE(expected.find(pause), std::string::npos);
    if (typed)
      expected.insert(expected.find(pause) + pause.size(),
                      " Reply longer than 128 characters: not run\r\n");
    EXPECT_EQ(end.code, 0);
    EXPECT_TRUE(SameBytes(streams.Read("out"), expected));
    EXPECT_EQ(streams.Read("err"), "");
    EXPECT_EQ(dir.Read("Vorlix.out"), Golden("dead_unit/expected/Vorlix.out"));
    EXPECT_FALSE(fs::exists(dir / "X"));
  }
}

}  // namespace
}  // namespace vorlix::testing
