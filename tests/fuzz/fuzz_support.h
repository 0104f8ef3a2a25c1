// fuzz_support.h: what every parser harness shares: the size cap, the
// program's floating-point traps around each run, a console fed from the
// input, a channel reading the input, and the detection of an end of the run.
#pragma once

#include <fcntl.h>
#include <fenv.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "console_fakes.h"
#include "textio/channels.h"
#include "textio/console.h"
#include "textio/console_input.h"
#include "textio/runend.h"

namespace vorlix::fuzz {

/// Inputs beyond this size are passed over: the parsers' logic shows in
/// small inputs, and large ones only cost memory and time.
inline constexpr std::size_t kMaxInput = 4096;

/// Thrown in place of an end of the run.
struct EndOfRun {};

/// Console output that is thrown away. Every end of the run flushes the
/// console first thing, before it writes its diagnostic and exits; so a
/// flush beyond the ones a call may make itself (one per console read
/// statement) throws EndOfRun instead, which a harness catches where it
/// expects the run to end. Anywhere else it ends the fuzzer as a crash,
/// with the input kept.
class GuardSink : public ConsoleSink {
 public:
  void Write(std::string_view) override {}
  void Flush() override {
    if (allowed_ == 0) throw EndOfRun{};
    --allowed_;
  }
  void Allow(int flushes) { allowed_ = flushes; }

 private:
  int allowed_ = 0;
};

/// Console input from the bytes of one fuzz input.
inline testing::StringSource& Console() {
  static testing::StringSource source;
  return source;
}

inline GuardSink& Sink() {
  static GuardSink sink;
  return sink;
}

// The traps the program runs with, found once at start.
inline int& TrapSet() {
  static int traps = 0;
  return traps;
}

/// Sets up what the program sets up at start: its floating-point traps.
/// Their signal is handed back to the sanitizers, so a trap is reported
/// with a stack and the input is kept; the traps themselves are switched on
/// only around each call of the code under test (see TrapScope), so the
/// fuzzer's own arithmetic never meets them.
inline void Initialize() {
  struct sigaction previous {};
  sigaction(SIGFPE, nullptr, &previous);
  EnableFaultTraps();
  TrapSet() = fegetexcept();
  sigaction(SIGFPE, &previous, nullptr);
  fedisableexcept(FE_ALL_EXCEPT);
  SetConsoleSource(&Console());
  SetConsoleSink(&Sink());
}

/// The program's traps, on for the life of the object.
class TrapScope {
 public:
  TrapScope() {
    feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(TrapSet());
  }
  ~TrapScope() { fedisableexcept(FE_ALL_EXCEPT); }
  TrapScope(const TrapScope&) = delete;
  TrapScope& operator=(const TrapScope&) = delete;
};

/// Connects a file holding the given bytes to the channel. The file is
/// removed once open (the channel keeps reading it), so nothing is left.
inline void OpenInput(int channel, std::string_view bytes, FileForm form) {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("vorlix-fuzz-" + std::to_string(getpid())))
          .string();
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  int status = OpenFile(channel, path, FileStatus::kOld, form, OnError::kReturnStatus);
  unlink(path.c_str());
  if (status != 0) std::abort();
}

}  // namespace vorlix::fuzz
