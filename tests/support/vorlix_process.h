// vorlix_process.h: the real vorlix executable started in a folder with
// the standard streams a test chooses (files, pipes the test holds, a
// terminal, or closed), to be signalled and waited for.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace vorlix::testing {

/// A pipe whose two ends close with the object; neither end reaches a
/// child unless it is given as one of its standard streams.
struct Pipe {
  Pipe();
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  /// Writes all the bytes to the write end.
  void Send(std::string_view bytes) const;
  void CloseRead();
  void CloseWrite();
  int read = -1;
  int write = -1;
};

/// How a process ended: its exit code, or the signal that ended it.
struct ProcessEnd {
  bool signalled = false;
  int code = -1;  // exit code, or the signal's number
};

/// Opens a file for a child's standard stream: stdin reads it, an output
/// creates it (mode 0644).
int OpenForChild(const std::string& path, bool output);

class VorlixProcess {
 public:
  /// Leaves a standard stream of the child closed.
  static constexpr int kClosed = -1;

  /// Starts vorlix in dir with in, out and err as its descriptors 0, 1
  /// and 2, and the signal `ignored` (when not 0) ignored, as nohup does
  /// for SIGHUP. The child is ended by SIGALRM after two minutes.
  VorlixProcess(const std::string& dir, int in, int out, int err, int ignored = 0);
  /// Kills and reaps a child still running.
  ~VorlixProcess();
  VorlixProcess(const VorlixProcess&) = delete;
  VorlixProcess& operator=(const VorlixProcess&) = delete;

  void Signal(int signal) const;
  /// Waits (up to a minute) until the child is stopped (by SIGSTOP);
  /// false if it never is.
  bool WaitUntilStopped() const;
  ProcessEnd Wait();

 private:
  pid_t pid_ = -1;
};

/// Waits (up to a minute) until the file holds the text; false if it never
/// does.
bool WaitForText(const std::string& path, std::string_view text);

}  // namespace vorlix::testing
