// runend_test.cc: the bytes and exit codes of every end of the run and the
// arithmetic-fault diagnostics.
#include "textio/runend.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <new>
#include <ostream>
#include <string>
#include <thread>

#include "child_process.h"
#include "textio/channels.h"
#include "textio/console.h"
#include "textio/stop_signals.h"

namespace vorlix {
namespace {

using testing::ChildResult;
using testing::ReadFileBytes;
using testing::RunInChild;
using testing::TempDir;
using testing::WriteFileBytes;

// The stop line with its own line end. Tests that call ShowRecord before the stop expect one more
// "\r\n" after it, while a run that showed nothing ends with exactly these bytes.
const std::string kStop = "Stop - Program terminated.\r\n";

// Leaves an unformatted file with one written record and a text file with
// one line open on their channels, so the end of the run must close them.
void OpenTwoFiles() {
  OpenFile(40, "Vorlix.out", FileStatus::kUnknown, FileForm::kText, OnError::kEndRun);
  WriteTextRecord(40, " report", RecordEnd::kLine);
  OpenFile(3, "junk1", FileStatus::kNew, FileForm::kUnformatted, OnError::kEndRun);
  float v = 1.0f;
  WriteRecord(3, {{&v, sizeof v}});
}

void ExpectTwoFilesClosed(const TempDir& dir) {
  // The leading blank is still in the file: WriteTextRecord keeps the first character of a record,
  // which ShowRecord takes off on the console.
  EXPECT_EQ(ReadFileBytes(dir / "Vorlix.out"), " report\r\n");
  // The length 8 is passed because the data holds zero bytes, at which a plain C string would end.
  // The bytes 00 00 80 3f are 1.0f in little-endian order.
  EXPECT_EQ(ReadFileBytes(dir / "junk1"), std::string("\x4b\x04\x00\x00\x80\x3f\x04\x82", 8));
}

TEST(StopRunTest, NormalRunEndsWithTwoLineEndsAndExitCodeZero) {
  TempDir dir;
  ChildResult r = RunInChild(dir.path(), "", [] {
    OpenTwoFiles();
    // ShowRecord does not print the first character of a record, so "  last line" comes out with
    // one blank.
    ShowRecord("  last line", RecordEnd::kLine);
    StopRun();
  });
  EXPECT_EQ(r.out, " last line\r\n" + kStop + "\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  ExpectTwoFilesClosed(dir);
}

TEST(StopRunTest, NothingOpenOnTheConsoleGivesOneLineEnd) {
  TempDir dir;
  ChildResult r = RunInChild(dir.path(), "", [] { StopRun(); });
  EXPECT_EQ(r.out, kStop);
  EXPECT_EQ(r.exitCode, 0);
}

TEST(StopRunTest, AfterAPromptTheStopStartsOnANewLine) {
  TempDir dir;
  ChildResult r = RunInChild(dir.path(), "", [] {
    // A prompt leaves its line open, so the stop must first write "\r\n"; the blank after the
    // semicolon stays in the output.
    ShowRecord(" Enter ; ", RecordEnd::kPrompt);
    StopRun();
  });
  EXPECT_EQ(r.out, "Enter ; \r\n" + kStop + "\r\n");
}

TEST(ErrorStopTest, SameTextWithExitCodeOne) {
  TempDir dir;
  ChildResult r = RunInChild(dir.path(), "", [] {
    OpenTwoFiles();
    ShowRecord(" Too many layers", RecordEnd::kLine);
    ErrorStop();
  });
  EXPECT_EQ(r.out, "Too many layers\r\n" + kStop + "\r\n");
  EXPECT_EQ(r.exitCode, 1);
  ExpectTwoFilesClosed(dir);
}

struct DiagnosticCase {
  int number;
  IoOp op;
  const char* name;
  std::string err;
};

TEST(RuntimeErrorTest, DiagnosticOnStandardErrorThenEndOfRun) {
  const DiagnosticCase cases[] = {
      {6501, IoOp::kRead, "CON",
       "\r\nrun-time error F6501: READ(CON)\r\n- end of file encountered\r\n"},
      {6416, IoOp::kOpen, "net.str",
       "\r\nrun-time error F6416: OPEN(net.str)\r\n- file not found\r\n"},
      {6422, IoOp::kWrite, "Vorlix.out",
       "\r\nrun-time error F6422: WRITE(Vorlix.out)\r\n- no space left on device\r\n"},
      {6421, IoOp::kClose, "w.dat",
       "\r\nrun-time error F6421: CLOSE(w.dat)\r\n- write refused\r\n"},
      {6419, IoOp::kRewind, "junk1",
       "\r\nrun-time error F6419: REWIND(junk1)\r\n- invalid unformatted file\r\n"},
  };
  for (const DiagnosticCase& c : cases) {
    SCOPED_TRACE(c.number);
    TempDir dir;
    ChildResult r = RunInChild(dir.path(), "", [&] {
      OpenTwoFiles();
      ShowRecord(" open line", RecordEnd::kLine);
      // No StopRun follows, because RuntimeError itself must close both files and end the child
      // with code 1. Standard output then holds the ended record but no stop line, and the
      // diagnostic goes to standard error.
      RuntimeError(c.number, c.op, c.name);
    });
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "open line\r\n");
    EXPECT_EQ(r.exitCode, 1);
    ExpectTwoFilesClosed(dir);
  }
}

// ---- Arithmetic faults ------------------------------------------------------

volatile float vZero = 0.0f;
// The operands are volatile so that the compiler cannot compute the results in advance: the fault
// must happen while the child runs. Storing into vSink keeps the operation from being dropped as
// unused.
volatile float vOne = 1.0f;
volatile float vBig = FLT_MAX;
volatile float vTiny = 1e-30f;
volatile float vSink = 0.0f;

struct FaultCase {
  const char* what;
  // A plain function pointer is enough, since the lambdas in the table capture nothing and use
  // only the namespace-scope variables above.
  void (*fault)();
  std::string err;
};

TEST(FaultTrapTest, FaultsEndTheRunWithTheMathDiagnostic) {
  const std::string invalid =
      "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n";
  const std::string divide =
      "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n";
  const std::string overflow =
      "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n";
  // Zero divided by zero counts as invalid and not as a division by zero, which needs a nonzero
  // finite dividend. The square root takes -vOne, so its argument is also unknown at compile time.
  const FaultCase cases[] = {
      {"1/0", [] { vSink = vOne / vZero; }, divide},
      {"0/0", [] { vSink = vZero / vZero; }, invalid},
      {"sqrt(-1)", [] { vSink = std::sqrt(-vOne); }, invalid},
      {"FLT_MAX * 2", [] { vSink = vBig * 2.0f; }, overflow},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ChildResult r = RunInChild(dir.path(), "", [&] {
      // The traps are set inside the child, so the test process itself keeps running without them.
      EnableFaultTraps();
      OpenTwoFiles();
      ShowRecord(" before", RecordEnd::kLine);
      c.fault();
      // Reached only if the fault did not interrupt. The stop line and exit code 0 would then fail
      // the checks below.
      StopRun();
    });
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "before\r\n");
    EXPECT_EQ(r.exitCode, 1);
    ExpectTwoFilesClosed(dir);
  }
}

TEST(FaultTrapTest, OrderedComparisonWithNaNIsInvalid) {
  TempDir dir;
  ChildResult r = RunInChild(dir.path(), "", [] {
    // The quiet NaN is made before the traps are on. Making or copying it is not the fault under
    // test; the "<" below is, because an ordered comparison raises invalid even for a quiet NaN.
    volatile float nan = std::nanf("");
    EnableFaultTraps();
    if (nan < vOne) vSink = 1.0f;
    StopRun();
  });
  EXPECT_EQ(r.err, "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n");
  EXPECT_EQ(r.exitCode, 1);
}

TEST(FaultTrapTest, UnderflowAndInexactResultsDoNotInterrupt) {
  TempDir dir;
  ChildResult r = RunInChild(dir.path(), "", [] {
    EnableFaultTraps();
    vSink = vTiny * vTiny;          // underflow to zero
    vSink = vOne / 3.0f;            // inexact
    vSink = FLT_MIN * vOne / 4.0f;  // gradual underflow
    // FLT_MIN / 4 is 2^-128, which binary32 can hold as a subnormal number. If the traps also
    // switched on flushing to zero, vSink would be 0 here and the run would end with code 1 in
    // place of 0.
    if (vSink == 0.0f) ErrorStop();
    StopRun();
  });
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kStop);
  EXPECT_EQ(r.exitCode, 0);
}

// work that ends by an exception (a failed allocation on a worker) leaves
// no catch behind: a later fault on the thread ends the run, it does not
// jump back into the finished call.
TEST(FaultTrapTest, AnExceptionOutOfCaughtWorkLeavesLaterFaultsToEndTheRun) {
  TempDir dir;
  ChildResult r = RunInChild(dir.path(), "", [] {
    EnableFaultTraps();
    try {
      CatchArithmeticFaults([] { throw std::bad_alloc(); });
    } catch (const std::bad_alloc&) {
      ShowRecord(" thrown", RecordEnd::kLine);
    }
    vSink = vOne / vZero;
    StopRun();
  });
  EXPECT_EQ(r.err, "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n");
  EXPECT_EQ(r.out, "thrown\r\n");
  EXPECT_EQ(r.exitCode, 1);
}

// ---- Running out of memory --------------------------------------------------

// More than any address space holds, read at run time.
volatile std::size_t vImpossibleBytes = std::size_t{1} << 47;

void AllocateTooMuch() {
  char* volatile never = new char[vImpossibleBytes];
  delete[] never;
}

TEST(OutOfMemoryTest, AFailedAllocationEndsTheRunAsARunTimeErrorDoes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator reports an impossible allocation instead of failing it";
#endif
  TempDir dir;
  ChildResult r = RunInChild(dir.path(), "", [] {
    EndRunOnAllocationFailure();
    OpenTwoFiles();
    ShowRecord(" open line", RecordEnd::kLine);
    AllocateTooMuch();
    StopRun();
  });
  EXPECT_EQ(r.err, "Vorlix: out of memory\r\n");
  EXPECT_EQ(r.out, "open line\r\n");
  EXPECT_EQ(r.exitCode, 1);
  ExpectTwoFilesClosed(dir);
}

// On another thread the failure is thrown there (for the thread pool to
// hand to the main thread); the run goes on until the main thread acts.
TEST(OutOfMemoryTest, OnAnotherThreadTheFailureIsThrownThere) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator reports an impossible allocation instead of failing it";
#endif
  TempDir dir;
  ChildResult r = RunInChild(dir.path(), "", [] {
    EndRunOnAllocationFailure();
    bool thrown = false;
    std::thread other([&] {
      try {
        AllocateTooMuch();
      } catch (const std::bad_alloc&) {
        thrown = true;
      }
    });
    other.join();
    ShowRecord(thrown ? " thrown" : " not thrown", RecordEnd::kLine);
    StopRun();
  });
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "thrown\r\n" + kStop + "\r\n");
  EXPECT_EQ(r.exitCode, 0);
}

// A stop signal that arrives after the run's last check point (while a save
// is written, or in the closing notice) still ends the run as the signal
// asks: the saved file is not put in place and no stop line is written.
struct LateSignalCase {
  const char* name;
  // The call that must notice the recorded signal. If it returned or stopped normally, the child
  // would not die of SIGTERM.
  void (*end)();
};
void PrintTo(const LateSignalCase& c, std::ostream* os) { *os << c.name; }

class LateStopSignalTest : public ::testing::TestWithParam<LateSignalCase> {};

TEST_P(LateStopSignalTest, EndsTheRunAsTheSignalAsks) {
  TempDir dir;
  WriteFileBytes(dir / "p.str", "old\r\n");
  ChildResult r = RunInChild(dir.path(), "", [] {
    InstallStopHandlers();
    // OpenReplacement writes to a new file, and "p.str" keeps its old bytes until the channel is
    // closed. A failed ASSERT leaves only this lambda, and the checks on the signal then fail in
    // the parent.
    ASSERT_EQ(OpenReplacement(41, "p.str", FileForm::kText), 0);
    WriteTextRecord(41, "new", RecordEnd::kLine);
    raise(SIGTERM);  // the handler only records it
    GetParam().end();
  });
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(r.err, "Vorlix: stopped by SIGTERM\r\n");
  EXPECT_EQ(r.out.find("Stop - Program terminated."), std::string::npos);
  EXPECT_EQ(ReadFileBytes(dir / "p.str"), "old\r\n");
  // One file means that only the target is left, so the unfinished replacement was removed before
  // the process died.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
    ++files;
  EXPECT_EQ(files, 1) << "the new file was left beside the target";
}

INSTANTIATE_TEST_SUITE_P(AfterTheLastCheckPoint, LateStopSignalTest,
                         ::testing::Values(LateSignalCase{"CloseOfASave", [] { CloseFile(41); }},
                                           LateSignalCase{"StopRun", [] { StopRun(); }}),
                         [](const ::testing::TestParamInfo<LateSignalCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace vorlix
