// vorlix_process.cc: fork/exec of vorlix with chosen descriptors.
#include "vorlix_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "run_vorlix.h"

namespace vorlix::testing {

Pipe::Pipe() {
  int ends[2];
  // Both ends close at exec. Otherwise a child reading the pipe would hold a write end itself and
  // not see the end of input when the test closes its own.
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  read = ends[0];
  write = ends[1];
}

Pipe::~Pipe() {
  CloseRead();
  CloseWrite();
}

void Pipe::Send(std::string_view bytes) const {
  while (!bytes.empty()) {
    // The global write is named in full because the member write, a descriptor, hides it. One call
    // may take only part of the bytes, so the loop drops what was taken and goes on.
    ssize_t n = ::write(write, bytes.data(), bytes.size());
    if (n <= 0) throw std::runtime_error("write to pipe failed");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Pipe::CloseRead() {
  if (read >= 0) close(read);
  // The -1 keeps the destructor from closing the number again after it may have gone to another
  // file.
  read = -1;
}

void Pipe::CloseWrite() {
  if (write >= 0) close(write);
  write = -1;
}

int OpenForChild(const std::string& path, bool output) {
  int fd = output ? open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                  : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  return fd;
}

VorlixProcess::VorlixProcess(const std::string& dir, int in, int out, int err, int ignored) {
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ != 0) return;
  // Out of the way of 0..2 first, so that no dup2 overwrites a source.
  const int given[3] = {in, out, err};
  int moved[3];
  // F_DUPFD gives the lowest free number from 10 up, without close-on-exec. With in = 1 and out =
  // 0, a direct dup2(1, 0) would overwrite out before it was used.
  for (int i = 0; i < 3; ++i) moved[i] = given[i] < 0 ? -1 : fcntl(given[i], F_DUPFD, 10);
  for (int i = 0; i < 3; ++i) {
    if (moved[i] < 0) {
      close(i);
    } else {
      dup2(moved[i], i);
      close(moved[i]);
    }
  }
  if (chdir(dir.c_str()) != 0) _exit(127);
  // What a shell gives a command: default actions, nothing blocked.
  signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // An ignored signal stays ignored across exec, while a handler would not.
  if (ignored != 0) signal(ignored, SIG_IGN);
  alarm(120);
  execl(VORLIX_EXE, VORLIX_EXE, static_cast<char*>(nullptr));
  _exit(127);
}

VorlixProcess::~VorlixProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void VorlixProcess::Signal(int signal) const { kill(pid_, signal); }

ProcessEnd VorlixProcess::Wait() {
  int status = 0;
  // A signal that interrupts the wait does not end it.
  while (waitpid(pid_, &status, 0) < 0)
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  // Once reaped, the number may go to another process. The -1 keeps the destructor from killing
  // that one.
  pid_ = -1;
  ProcessEnd end;
  end.signalled = WIFSIGNALED(status);
  end.code = end.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
  return end;
}

bool VorlixProcess::WaitUntilStopped() const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  const std::string stat = "/proc/" + std::to_string(pid_) + "/stat";
  while (std::chrono::steady_clock::now() < deadline) {
    // "pid (name) state ...": the state follows the last ')'.
    std::ifstream in(stat);
    std::string line;
    std::getline(in, line);
    // The last ')' is sought because the name may hold one: in "12 (a) b) T 1" the state T is two
    // places after it.
    const std::size_t paren = line.rfind(')');
    if (paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'T')
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

bool WaitForText(const std::string& path, std::string_view text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    // The whole file is read afresh each round, so the text is found even when it arrives in
    // several writes.
    if (ReadFileBytes(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace vorlix::testing
