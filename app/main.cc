// main.cc: entry point of vorlix; the command-line arguments serve only as
// filenames for blank filename answers, and VORLIX_THREADS is its one
// setting.
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "app/run.h"
#include "parallel/pool.h"
#include "parallel/threads.h"
#include "textio/channels.h"
#include "textio/runend.h"
#include "textio/stop_signals.h"

int main(int argc, char** argv) {
  vorlix::KeepStandardDescriptorsOpen();
  vorlix::InstallStopHandlers();
  vorlix::EnableFaultTraps();
  std::string warning;
  const int threads =
      vorlix::ChooseThreadCount(getenv("VORLIX_THREADS"), vorlix::AvailableCpus(), &warning);
  if (!warning.empty()) {
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, warning.data(), warning.size());
  }
  // The workers take the traps of this thread, so they are made after them.
  vorlix::SetThreadCount(threads);
  vorlix::SetCommandLineNames(argc, argv);
  vorlix::RunSequence();
}
