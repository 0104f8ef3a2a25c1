// runend.cc: the ends of a run (stop, error stop, run-time diagnostic,
// arithmetic fault), each closing every channel, and the pause.
#include "textio/runend.h"

#include <fenv.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "textio/channels.h"
#include "textio/console.h"

namespace vorlix {
namespace {

struct ErrorText {
  int number;
  std::string_view description;
};

constexpr ErrorText kErrorTexts[] = {
    {6100, "integer value out of range"},
    {6101, "invalid integer value"},
    {6102, "real value out of range"},
    {6103, "invalid real value"},
    {6104, "real value out of single precision range"},
    {6302, "misplaced # in integer value"},
    {6303, "base out of range in integer value"},
    {6405, "read after end of file"},
    {6407, "console line too long"},
    {6412, "invalid file name"},
    {6413, "file already connected to another unit"},
    {6414, "access denied"},
    {6415, "file already exists"},
    {6416, "file not found"},
    {6417, "too many open files"},
    {6418, "path not found"},
    {6419, "invalid unformatted file"},
    {6421, "write refused"},
    {6422, "no space left on device"},
    {6501, "end of file encountered"},
    {6502, "repeat count below 1"},
    {6503, "multiple repeat counts"},
    {6504, "quoted or parenthesized value for numeric item"},
    {6508, "record too short"},
};

constexpr std::size_t kPauseReplyChars = 128;

void WriteStandardError(std::string_view text) {
  while (!text.empty()) {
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

// Every end of the run: channels closed with keep in ascending order, an
// open console line ended, the console flushed, and nothing else runs.
[[noreturn]] void EndRun(int exitCode) {
  CloseAllChannels();
  EndOpenLine();
  FlushConsole();
  _exit(exitCode);
}

void StopMessage() {
  EndOpenLine();
  WriteConsoleBytes("Stop - Program terminated.\r\n");
}

// The whole text of each arithmetic-fault diagnostic, so the handler
// builds nothing.
constexpr std::string_view kInvalidText =
    "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n";
constexpr std::string_view kDivideText =
    "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n";
constexpr std::string_view kOverflowText =
    "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n";

void ArithmeticFault(int, siginfo_t* info, void*) {
  std::string_view text = kInvalidText;
  switch (info->si_code) {
    case FPE_FLTDIV:
    case FPE_INTDIV:
      text = kDivideText;
      break;
    case FPE_FLTOVF:
    case FPE_INTOVF:
      text = kOverflowText;
      break;
    default:
      break;
  }
  FlushConsole();
  WriteStandardError(text);
  EndRun(1);
}

}  // namespace

std::string_view ErrorDescription(int number) {
  for (const ErrorText& e : kErrorTexts)
    if (e.number == number) return e.description;
  return "";
}

void StopRun() {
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

void InvalidOperation() {
  FlushConsole();
  WriteStandardError(kInvalidText);
  EndRun(1);
}

void PauseRun(std::string_view message) {
  EndOpenLine();
  WriteConsoleBytes(message);
  WriteConsoleBytes("\r\n");
  FlushConsole();
  std::string reply;
  if (!ReadReplyLine(reply, kPauseReplyChars)) reply.clear();
  while (!reply.empty() && (reply.back() == ' ' || reply.back() == '\t')) reply.pop_back();
  if (reply.size() < 2) return;

  FlushConsole();
  pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", reply.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child < 0) return;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

void EnableFaultTraps() {
  struct sigaction action {};
  action.sa_sigaction = ArithmeticFault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, nullptr);
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
}

}  // namespace vorlix
