// arithmetic_faults_test.cc: faults caught as values under armed traps, the
// caller's floating-point environment given back, and the handler chained
// to the one a host program installed before it.
#include "textio/arithmetic_faults.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <cfloat>
#include <cmath>

#include "child_process.h"

namespace vorlix {
namespace {

using testing::ChildResult;
using testing::RunInChild;
using testing::TempDir;

volatile float vZero = 0.0f;
volatile float vOne = 1.0f;
volatile float vBig = FLT_MAX;
volatile float vSink = 0.0f;

struct CaughtCase {
  const char* what;
  void (*fault)();
  ArithmeticFault expected;
};

const CaughtCase kCaught[] = {
    {"1/0", [] { vSink = vOne / vZero; }, ArithmeticFault::kDivideByZero},
    {"0/0", [] { vSink = vZero / vZero; }, ArithmeticFault::kInvalid},
    {"sqrt(-1)", [] { vSink = std::sqrt(-vOne); }, ArithmeticFault::kInvalid},
    {"FLT_MAX * 2", [] { vSink = vBig * 2.0f; }, ArithmeticFault::kOverflow},
    {"none", [] { vSink = vOne / 3.0f; }, ArithmeticFault::kNone},
};

TEST(ArithmeticFaultsTest, ArmedFaultsComeBackAsValues) {
  for (const CaughtCase& c : kCaught) {
    SCOPED_TRACE(c.what);
    const ArmedTraps armed;
    EXPECT_EQ(CatchArithmeticFaults(c.fault), c.expected);
    // Armed again after a fault: the next one is caught too.
    EXPECT_EQ(CatchArithmeticFaults([] { vSink = vOne / vZero; }), ArithmeticFault::kDivideByZero);
  }
}

TEST(ArithmeticFaultsTest, AFaultGoesToTheInnermostCatch) {
  const ArmedTraps armed;
  ArithmeticFault inner = ArithmeticFault::kNone;
  const ArithmeticFault outer = CatchArithmeticFaults([&] {
    inner = CatchArithmeticFaults([] { vSink = vBig * 2.0f; });
    vSink = vOne / vZero;
  });
  EXPECT_EQ(inner, ArithmeticFault::kOverflow);
  EXPECT_EQ(outer, ArithmeticFault::kDivideByZero);
}

// A host thread computing with its traps off, rounding upward, flush to
// zero and a flag of its own raised gets all of that back, whatever its
// armed computation met; inside, the default environment holds.
TEST(ArithmeticFaultsTest, TheCallersEnvironmentComesBack) {
  fedisableexcept(FE_ALL_EXCEPT);
  fesetround(FE_UPWARD);
  _mm_setcsr(_mm_getcsr() | _MM_FLUSH_ZERO_ON);
  feclearexcept(FE_ALL_EXCEPT);
  vSink = vOne / 3.0f;  // inexact, the host's own flag
  fenv_t before;
  fegetenv(&before);
  const unsigned csrBefore = _mm_getcsr();
  {
    const ArmedTraps armed;
    EXPECT_EQ(fegetround(), FE_TONEAREST);
    EXPECT_EQ(fegetexcept(), kTrappedFaults);
    EXPECT_EQ(_mm_getcsr() & _MM_FLUSH_ZERO_ON, 0u);
    EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), 0);
    EXPECT_EQ(CatchArithmeticFaults([] { vSink = vBig * 2.0f; }), ArithmeticFault::kOverflow);
    vSink = FLT_MIN / 4.0f * vOne;  // underflow, not trapped
  }
  EXPECT_EQ(fegetround(), FE_UPWARD);
  EXPECT_EQ(fegetexcept(), 0);
  EXPECT_EQ(_mm_getcsr(), csrBefore);
  EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), FE_INEXACT);
  fesetenv(&before);
  fesetround(FE_TONEAREST);
  _mm_setcsr(_mm_getcsr() & ~_MM_FLUSH_ZERO_ON);
  feclearexcept(FE_ALL_EXCEPT);
}

void HostHandler(int, siginfo_t* info, void*) {
  const char line[] = "host handler\n";
  [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, line, sizeof line - 1);
  _exit(info->si_code == FPE_FLTDIV ? 42 : 43);
}

// A host that has its own SIGFPE handler keeps it for the faults no catch
// takes; caught ones never reach it.
TEST(ArithmeticFaultsTest, UncaughtFaultsGoToTheHandlerBefore) {
  TempDir dir;
  ChildResult r = RunInChild(dir.path(), "", [] {
    struct sigaction host {};
    host.sa_sigaction = HostHandler;
    host.sa_flags = SA_SIGINFO;
    sigemptyset(&host.sa_mask);
    sigaction(SIGFPE, &host, nullptr);
    const ArmedTraps armed;
    if (CatchArithmeticFaults([] { vSink = vBig * 2.0f; }) != ArithmeticFault::kOverflow) _exit(1);
    vSink = vOne / vZero;
  });
  EXPECT_EQ(r.out, "host handler\n");
  EXPECT_EQ(r.exitCode, 42);
}

// With no handler before it, an uncaught fault ends the process as an
// untrapped program's SIGFPE does.
TEST(ArithmeticFaultsTest, UncaughtFaultsWithoutAHandlerBeforeEndBySigfpe) {
  TempDir dir;
  ChildResult r = RunInChild(dir.path(), "", [] {
    const ArmedTraps armed;
    vSink = vOne / vZero;
  });
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // The sanitizer's runtime takes the signal's default action over: it
  // reports the deadly signal and ends the process.
  EXPECT_NE(r.err.find("FPE"), std::string::npos) << r.err;
  EXPECT_NE(r.exitCode, 99);
#else
  EXPECT_EQ(r.signal, SIGFPE);
#endif
}

}  // namespace
}  // namespace vorlix
