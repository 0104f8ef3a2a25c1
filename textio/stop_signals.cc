// stop_signals.cc: the standard descriptors, the stop signals' handler (a
// flag and a byte down a pipe, nothing else) and the waits that a stop
// signal interrupts without a race: the pipe wakes a poll that began after
// the signal came.
#include "textio/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace vorlix {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kOutputWaitMilliseconds = 1000;

volatile sig_atomic_t pendingSignal = 0;
int wakeRead = -1;
int wakeWrite = -1;
bool handlersInstalled = false;
bool holding = false;
pthread_t mainThread;

// What the process started with, for a command run by the pause.
struct sigaction startPipe;
struct sigaction startFileSize;
struct sigaction startStop[3];
sigset_t startMask;

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kStopSignals) sigaddset(&set, s);
  return set;
}

// Async-signal-safe: records the first signal and wakes a waiting poll.
void OnStopSignal(int signal) {
  int saved = errno;
  if (pendingSignal == 0) pendingSignal = signal;
  char byte = 0;
  ssize_t n = ::write(wakeWrite, &byte, 1);
  static_cast<void>(n);  // a full pipe is already awake
  errno = saved;
}

void DrainWakePipe() {
  char bytes[64];
  while (::read(wakeRead, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

void KeepStandardDescriptorsOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is fd itself, as the lower ones are open.
    ::open("/dev/null", O_RDWR);
  }
}

void InstallStopHandlers() {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
  wakeRead = wake[0];
  wakeWrite = wake[1];
  mainThread = pthread_self();
  pthread_sigmask(SIG_SETMASK, nullptr, &startMask);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &startPipe);
  // A write past the file-size limit then fails (EFBIG) and ends the run
  // with its diagnostic, instead of killing it with a new file left behind.
  sigaction(SIGXFSZ, &ignore, &startFileSize);

  // No SA_RESTART: a blocking read or wait returns EINTR, so the main
  // thread sees the signal there.
  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  stop.sa_mask = StopSignalSet();
  for (int i = 0; i < 3; ++i) {
    sigaction(kStopSignals[i], nullptr, &startStop[i]);
    if (startStop[i].sa_handler != SIG_IGN) sigaction(kStopSignals[i], &stop, nullptr);
  }
  handlersInstalled = true;
}

void BlockStopSignalsInThisThread() {
  sigset_t set = StopSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool StopSignalPending() { return pendingSignal != 0; }

int StopSignalToActOn() {
  if (holding || !handlersInstalled || !pthread_equal(pthread_self(), mainThread)) return 0;
  return pendingSignal;
}

int WaitForInputOrStopSignal(int fd) {
  if (!handlersInstalled) return 0;
  for (;;) {
    if (int signal = StopSignalToActOn(); signal != 0) return signal;
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0 && fds[1].revents != 0) {
      DrainWakePipe();
      if (StopSignalToActOn() != 0) continue;
    }
    return 0;  // input, its end or an error: the read tells which
  }
}

bool WaitForOutput(int fd) {
  pollfd out = {fd, POLLOUT, 0};
  return ::poll(&out, 1, kOutputWaitMilliseconds) > 0 && (out.revents & POLLOUT) != 0;
}

void HoldStopSignals() {
  holding = true;
  if (!handlersInstalled) return;
  sigset_t set = StopSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void RestoreStartSignals() {
  if (!handlersInstalled) return;
  sigaction(SIGPIPE, &startPipe, nullptr);
  sigaction(SIGXFSZ, &startFileSize, nullptr);
  for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &startStop[i], nullptr);
  pthread_sigmask(SIG_SETMASK, &startMask, nullptr);
}

}  // namespace vorlix
