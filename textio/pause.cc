// pause.cc: the pause: its message, the reply read from the console, and the
// command a reply typed at a terminal runs, waited for with the stop signal
// checked.
#include "textio/pause.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "textio/console.h"
#include "textio/console_input.h"
#include "textio/runend.h"
#include "textio/stop_signals.h"

namespace vorlix {
namespace {

constexpr std::size_t kPauseReplyChars = 128;

}  // namespace

void PauseRun(std::string_view message) {
  EndOpenLine();
  WriteConsoleBytes(message);
  WriteConsoleBytes("\r\n");
  FlushConsole();
  std::string reply;
  bool cut = false;
  if (!ReadReplyLine(reply, kPauseReplyChars, &cut)) reply.clear();
  while (!reply.empty() && (reply.back() == ' ' || reply.back() == '\t')) reply.pop_back();
  // Only a reply typed at a terminal is a command: piped answers are meant
  // for the prompts, whatever line the pause takes.
  if (reply.size() < 2 || !ConsoleIsTerminal()) return;
  // A command cut short is not the command typed: none is run.
  if (cut) {
    WriteConsoleBytes(" Reply longer than 128 characters: not run\r\n");
    return;
  }

  FlushConsole();
  pid_t child = fork();
  if (child == 0) {
    RestoreStartSignals();
    execl("/bin/sh", "sh", "-c", reply.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child < 0) return;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) CheckStopSignal();
}

}  // namespace vorlix
