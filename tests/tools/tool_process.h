// tool_process.h: the real companion programs (vorlix-plot, vorlix-onnx)
// started in a test's folder, with resource limits, to be signalled and
// waited for.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace vorlix::testing {

/// The executables (vorlix-onnx "" when it is not built).
std::string PlotProgram();
std::string OnnxProgram();

/// An ONNX fixture (tests/data/onnx/NAME).
std::string OnnxData(const std::string& name);

/// Caps for the child: RLIMIT_AS and RLIMIT_FSIZE in bytes, 0 for none.
struct ToolLimits {
  rlim_t address_space = 0;
  rlim_t file_size = 0;
};

/// How a program ended and what it wrote on its standard streams.
struct ToolEnd {
  std::string out;
  std::string err;
  bool signalled = false;
  int code = -1;  // exit code, or the signal's number
};

class ToolProcess {
 public:
  /// Starts argv (argv[0] a path) in dir, standard input /dev/null; it is
  /// ended by SIGALRM after two minutes.
  ToolProcess(const std::vector<std::string>& argv, const std::string& dir, ToolLimits limits = {});
  /// Kills and reaps a child still running.
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  void Signal(int signal) const;
  /// Sends signal every 100 ms until the child has ended, then waits for
  /// it: a signal that arrives while a sanitizer's runtime holds signals
  /// back (between two of its calls) may otherwise wait for a read that
  /// never returns.
  ToolEnd SignalUntilEnded(int signal);
  ToolEnd Wait();

 private:
  TempDir capture_;
  pid_t pid_ = -1;
};

ToolEnd RunTool(const std::vector<std::string>& argv, const std::string& dir,
                ToolLimits limits = {});

/// Every name in a folder, hidden ones too, sorted.
std::vector<std::string> NamesIn(const std::string& folder);

/// Waits (up to a minute) until a hidden file whose name starts with
/// prefix holds size bytes; its path, or "" when none does.
std::string AwaitHiddenFile(const std::string& folder, const std::string& prefix, std::size_t size);

}  // namespace vorlix::testing
