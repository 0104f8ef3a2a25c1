// child_process.h: runs a piece of code that ends the process in a forked
// child with its own working directory and captured standard streams.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

#include "file_bytes.h"
#include "temp_dir.h"
#include "textio/console.h"
#include "textio/console_input.h"

namespace vorlix::testing {

/// What a child left: its standard output and error, and its exit code
/// (-1 when it did not exit normally; 99 when the body returned).
struct ChildResult {
  std::string out;
  std::string err;
  int exitCode = -1;
  /// The signal that ended the child, or 0.
  int signal = 0;
};

/// Runs body in a forked child working in dir, with stdin fed from input
/// (or, when stdinFd is given, that descriptor, such as a terminal) and the
/// console on its real standard output.
inline ChildResult RunInChild(const std::string& dir, std::string_view input,
                              const std::function<void()>& body, int stdinFd = -1) {
  TempDir streams;
  WriteFileBytes(streams / "in", input);
  pid_t pid = fork();
  if (pid == 0) {
    int in = stdinFd >= 0 ? stdinFd : open((streams / "in").c_str(), O_RDONLY);
    int out = open((streams / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open((streams / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (chdir(dir.c_str()) != 0) _exit(98);
    SetConsoleSink(nullptr);
    SetConsoleSource(nullptr);
    body();
    _exit(99);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ChildResult result;
  result.out = ReadFileBytes(streams / "out");
  result.err = ReadFileBytes(streams / "err");
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

}  // namespace vorlix::testing
