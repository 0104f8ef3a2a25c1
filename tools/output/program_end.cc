// program_end.cc: the stop signals' handler, which removes the temporary
// files of a fixed table, writes the last line and ends the process by the
// signal, all with async-signal-safe calls only; and the end when memory
// runs out.
#include "tools/output/program_end.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vorlix::tool_output {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSlots = 16;

const char* programName = "";
int holdDepth = 0;
bool heldForGood = false;

// Written only with the stop signals blocked; the handler reads it.
char* volatile temporaries[kSlots] = {};

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kStopSignals) sigaddset(&set, s);
  return set;
}

const char* SignalName(int signal) {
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

// Appends text to a fixed buffer, cut where it is full.
void Append(char* buffer, std::size_t size, std::size_t* used, const char* text) {
  while (*text != '\0' && *used + 1 < size) buffer[(*used)++] = *text++;
}

void WriteAll(const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDERR_FILENO, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Runs with every stop signal blocked (sa_mask) and never returns.
void OnStopSignal(int signal) {
  for (int i = 0; i < kSlots; ++i)
    if (const char* path = temporaries[i]; path != nullptr) ::unlink(path);
  char line[160];
  std::size_t used = 0;
  Append(line, sizeof line, &used, programName);
  Append(line, sizeof line, &used, ": stopped by ");
  Append(line, sizeof line, &used, SignalName(signal));
  line[used++] = '\n';
  WriteAll(line, used);
  // The signal's default action ends the process, so that its parent sees
  // it: raised while blocked, delivered once unblocked.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  _exit(128 + signal);
}

void Ignore(int signal) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(signal, &ignore, nullptr);
}

}  // namespace

void StartProgram(const char* name) {
  programName = name;
  Ignore(SIGXFSZ);
  Ignore(SIGPIPE);
  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  stop.sa_mask = StopSignalSet();
  for (const int signal : kStopSignals) {
    struct sigaction start {};
    sigaction(signal, nullptr, &start);
    if (start.sa_handler != SIG_IGN) sigaction(signal, &stop, nullptr);
  }
}

int OutOfMemory() {
  char line[160];
  std::size_t used = 0;
  Append(line, sizeof line, &used, programName);
  Append(line, sizeof line, &used, ": out of memory");
  line[used++] = '\n';
  WriteAll(line, used);
  return 1;
}

HeldStopSignals::HeldStopSignals() {
  if (holdDepth++ == 0) {
    const sigset_t set = StopSignalSet();
    sigprocmask(SIG_BLOCK, &set, nullptr);
  }
}

HeldStopSignals::~HeldStopSignals() {
  if (--holdDepth == 0 && !heldForGood) {
    const sigset_t set = StopSignalSet();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
  }
}

bool HeldStopSignals::Pending() const {
  sigset_t pending;
  sigpending(&pending);
  for (int s : kStopSignals)
    if (sigismember(&pending, s) == 1) return true;
  return false;
}

void HoldStopSignalsToTheEnd() {
  heldForGood = true;
  const sigset_t set = StopSignalSet();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

int TrackTemporary(const std::string& path) {
  const HeldStopSignals held;
  for (int i = 0; i < kSlots; ++i) {
    if (temporaries[i] != nullptr) continue;
    char* copy = ::strdup(path.c_str());
    if (copy == nullptr) throw std::bad_alloc();
    temporaries[i] = copy;
    return i;
  }
  return -1;
}

void ForgetTemporary(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  const HeldStopSignals held;
  char* path = temporaries[slot];
  temporaries[slot] = nullptr;
  std::free(path);
}

}  // namespace vorlix::tool_output
