// main.cc: entry point of vorlix. "--help" or "--version" as the only
// argument prints the usage or the version and ends the program, touching
// no file; otherwise the command-line arguments serve only as filenames for
// blank filename answers, and VORLIX_THREADS is its one setting.
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "app/run.h"
#include "parallel/pool.h"
#include "parallel/threads.h"
#include "textio/channels.h"
#include "textio/runend.h"
#include "textio/stop_signals.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: vorlix [NAME ...]\r\n"
    "       vorlix --help | --version\r\n"
    "\r\n"
    "Measures a trained multilayer perceptron (one or two sigmoid hidden layers,\r\n"
    "linear outputs) on its training patterns, tabulates its error for every\r\n"
    "number of kept hidden units and saves the smallest network within the\r\n"
    "error you allow. The answers are read from standard input, one a line,\r\n"
    "in this order:\r\n"
    "  1. the network structure file\r\n"
    "  2. the feature data file\r\n"
    "  3. the number of patterns to read (0 for all)\r\n"
    "  4. the first and last pattern to show (0 0 for none)\r\n"
    "  5. the weights file\r\n"
    "  6. the maximum acceptable MSE\r\n"
    "  7. the new structure file\r\n"
    "  8. the new weights file\r\n"
    "Each NAME is used, in order, for a filename answer left blank (a file\r\n"
    "named --help is given as ./--help).\r\n"
    "\r\n"
    "Files written in the working folder: the report Vorlix.out, the scratch\r\n"
    "file junk1 (removed at the end of a complete run) and the two new files.\r\n"
    "\r\n"
    "VORLIX_THREADS=N (1 to 256) sets the number of threads; unset, a run uses\r\n"
    "one for every CPU available to it.\r\n"
    "\r\n"
    "The manual: man vorlix (in the source tree: man -l doc/vorlix.1).\r\n";

constexpr std::string_view kVersion = "Vorlix version 1.104\r\n";

// A warning line on standard error, where nothing may stop the run.
void WriteLine(const std::string& line) {
  [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, line.data(), line.size());
}

// Writes all of text to standard output; 0 when it went, else 1.
int Print(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 1;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) {
    const std::string_view only = argv[1];
    if (only == "--help") return Print(kUsage);
    if (only == "--version") return Print(kVersion);
  }
  vorlix::EndRunOnAllocationFailure();
  vorlix::KeepStandardDescriptorsOpen();
  vorlix::InstallStopHandlers();
  vorlix::EnableFaultTraps();
  std::string warning;
  const int threads =
      vorlix::ChooseThreadCount(getenv("VORLIX_THREADS"), vorlix::AvailableCpus(), &warning);
  if (!warning.empty()) WriteLine(warning);
  // The workers take the traps of this thread, so they are made after them,
  // and allocate from its memory arena.
  vorlix::UseOneMemoryArena();
  vorlix::SetThreadCount(threads, [](int wanted, int started) {
    WriteLine(vorlix::ThreadStartWarning(wanted, started));
  });
  vorlix::SetCommandLineNames(argc, argv);
  vorlix::RunSequence();
}
