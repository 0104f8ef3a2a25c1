// tool_process.cc: fork and exec of a companion program with its limits.
#include "tool_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace vorlix::testing {

// Starts a companion program in a child process, captures its two output streams in files and
// reports how it ended. The constructor forks, and the child sets up streams, folder, limits and
// signals before it execs. The parent keeps the pid, which Wait reaps and clears; RunTool joins
// both steps. The folder helpers let a caller watch the files a running child makes.
std::string PlotProgram() { return VORLIX_PLOT_EXE; }
std::string OnnxProgram() { return VORLIX_ONNX_EXE; }
std::string OnnxData(const std::string& name) { return std::string(VORLIX_ONNX_DATA) + "/" + name; }

ToolProcess::ToolProcess(const std::vector<std::string>& argv, const std::string& dir,
                         ToolLimits limits) {
  const std::string outPath = capture_ / "stdout";
  const std::string errPath = capture_ / "stderr";
  std::vector<std::string> args = argv;
  std::vector<char*> raw;
  // The pointers refer into args, which must stay unchanged until execv. Both are built before the
  // fork, so the child allocates nothing for them.
  for (auto& a : args) raw.push_back(a.data());
  raw.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ != 0) return;
  const int in = open("/dev/null", O_RDONLY);
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // _exit leaves the exit handlers and stdio buffers copied from the parent alone. A failed setup
  // or exec thus shows as exit code 127.
  if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(127);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  for (const auto& [resource, cap] :
       {std::pair{RLIMIT_AS, limits.address_space}, std::pair{RLIMIT_FSIZE, limits.file_size}}) {
    const rlimit r{cap, cap};
    if (cap != 0 && setrlimit(resource, &r) != 0) _exit(127);
  }
  // The test's own signal mask and actions are not the program's start.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // A pending alarm survives execv, so the limit holds for the new program.
  alarm(120);
  execv(raw[0], raw.data());
  _exit(127);
}

ToolProcess::~ToolProcess() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

void ToolProcess::Signal(int signal) const { kill(pid_, signal); }

ToolEnd ToolProcess::SignalUntilEnded(int signal) {
  for (;;) {
    Signal(signal);
    // The child stays a zombie (WNOWAIT) until Wait reaps it, so its
    // number is not taken by another process meanwhile.
    siginfo_t info{};
    // With WNOHANG, waitid also returns 0 while the child runs; only si_pid tells the two apart.
    info.si_pid = 0;
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid_)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return Wait();
}

ToolEnd ToolProcess::Wait() {
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Cleared before the reads, so the destructor does not kill or wait for a reaped pid.
  pid_ = -1;
  ToolEnd end;
  end.out = capture_.Read("stdout");
  end.err = capture_.Read("stderr");
  end.signalled = WIFSIGNALED(status);
  // A child killed by SIGKILL gives code 9 with signalled true; exit(3) gives 3 with it false.
  end.code = end.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
  return end;
}

ToolEnd RunTool(const std::vector<std::string>& argv, const std::string& dir, ToolLimits limits) {
  ToolProcess p(argv, dir, limits);
  return p.Wait();
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string AwaitHiddenFile(const std::string& folder, const std::string& prefix,
                            std::size_t size) {
  for (int i = 0; i < 6000; ++i) {
    for (const std::string& name : NamesIn(folder)) {
      struct stat st {};
      const std::string path = folder + "/" + name;
      // The size must match exactly. A file removed since the listing fails stat and is passed
      // over.
      if (name.rfind(prefix, 0) == 0 && stat(path.c_str(), &st) == 0 &&
          static_cast<std::size_t>(st.st_size) == size)
        return path;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

}  // namespace vorlix::testing
