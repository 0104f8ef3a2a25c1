// runend.cc: the ends of a run (stop, error stop, run-time diagnostic,
// arithmetic fault, stop signal), each taking the steps the layers above
// set.
#include "textio/runend.h"

#include <fenv.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <string>

#include "textio/console.h"
#include "textio/errors.h"
#include "textio/stop_signals.h"

namespace vorlix {
namespace {

// What each RunEndStep does, in the order of the steps.
std::atomic<void (*)()> runEndSteps[2] = {nullptr, nullptr};

void WriteStandardError(std::string_view text) {
  while (!text.empty()) {
    // A run that a signal stops does not wait on a stuck stream.
    if (StopSignalPending() && !WaitForOutput(STDERR_FILENO)) return;
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to tell it
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string_view OpName(IoOp op) {
  switch (op) {
    case IoOp::kOpen:
      return "OPEN";
    case IoOp::kRead:
      return "READ";
    case IoOp::kWrite:
      return "WRITE";
    case IoOp::kClose:
      return "CLOSE";
    case IoOp::kRewind:
      return "REWIND";
  }
  return "";
}

// Every end of the run: stop signals held back, the steps the layers above
// set (their files closed, an unused file of this run removed), an open
// console line ended and the console flushed.
void CloseRun() {
  HoldStopSignals();
  for (const auto& step : runEndSteps)
    if (void (*action)() = step.load(std::memory_order_acquire); action != nullptr) action();
  EndOpenLine();
  FlushConsole();
}

[[noreturn]] void EndRun(int exitCode) {
  CloseRun();
  _exit(exitCode);
}

std::string_view SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
  }
  return "a signal";
}

void StopMessage() {
  EndOpenLine();
  WriteConsoleBytes("Stop - Program terminated.\r\n");
}

// The new-handler of the run. Ending the run takes no memory of its own
// beyond what a run-time error takes; should that fail too, the line is
// already out and the process ends at once.
void OnAllocationFailure() {
  if (gettid() != getpid()) throw std::bad_alloc();
  static bool ending = false;
  if (ending) _exit(1);
  ending = true;
  OutOfMemory();
}

}  // namespace

void SetRunEndStep(RunEndStep step, void (*action)()) {
  runEndSteps[static_cast<int>(step)].store(action, std::memory_order_release);
}

void StopRun() {
  // A stop signal that came after the last check point (during the save or
  // the closing notice) still ends the run as that signal asks, not as a
  // complete run.
  CheckStopSignal();
  StopMessage();
  EndRun(0);
}

void ErrorStop() {
  StopMessage();
  EndRun(1);
}

void RuntimeError(int number, IoOp op, std::string_view name) {
  FlushConsole();
  std::string text = "\r\nrun-time error F" + std::to_string(number) + ": ";
  text += OpName(op);
  text += "(";
  text += name;
  text += ")\r\n- ";
  text += ErrorDescription(number);
  text += "\r\n";
  WriteStandardError(text);
  EndRun(1);
}

void StopBySignal(int signal) {
  CloseRun();
  std::string text = "Vorlix: stopped by ";
  text += SignalName(signal);
  text += "\r\n";
  WriteStandardError(text);
  // The signal's own default action ends the process, so that the parent
  // sees it: held back until it is unblocked, then delivered at once.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  _exit(128 + signal);
}

void CheckStopSignal() {
  if (int signal = StopSignalToActOn(); signal != 0) StopBySignal(signal);
}

void WaitForInput(int fd) {
  if (int signal = WaitForInputOrStopSignal(fd); signal != 0) StopBySignal(signal);
}

void EndWithMessage(std::string_view line) {
  WriteStandardError(line);
  WriteStandardError("\r\n");
  EndRun(1);
}

void WriteNotice(std::string_view line) {
  FlushConsole();
  WriteStandardError(std::string(line) + "\r\n");
}

void EndRunOnAllocationFailure() { std::set_new_handler(OnAllocationFailure); }

void OutOfMemory() {
  FlushConsole();
  WriteStandardError("Vorlix: out of memory\r\n");
  EndRun(1);
}

void InvalidOperation() {
  FlushConsole();
  WriteStandardError(kMathInvalidText);
  EndRun(1);
}

void EnableFaultTraps() {
  SetUncaughtArithmeticFault(EndRunWithFault);
  InstallArithmeticFaultHandler();
  feenableexcept(kTrappedFaults);
}

void EndRunWithFault(ArithmeticFault fault) {
  std::string_view text = kMathInvalidText;
  if (fault == ArithmeticFault::kDivideByZero) text = kMathDivideText;
  if (fault == ArithmeticFault::kOverflow) text = kMathOverflowText;
  FlushConsole();
  WriteStandardError(text);
  EndRun(1);
}

}  // namespace vorlix
