// main.cc: entry point of vorlix; the command-line arguments serve only as
// filenames for blank filename answers.
#include "app/run.h"
#include "textio/channels.h"
#include "textio/runend.h"
#include "textio/stop_signals.h"

int main(int argc, char** argv) {
  vorlix::KeepStandardDescriptorsOpen();
  vorlix::InstallStopHandlers();
  vorlix::EnableFaultTraps();
  vorlix::SetCommandLineNames(argc, argv);
  vorlix::RunSequence();
}
