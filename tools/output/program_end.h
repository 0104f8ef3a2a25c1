// program_end.h: how a companion program ends on a stop signal (SIGINT,
// SIGTERM, SIGHUP) or when memory runs out, with the temporary files of its
// outputs removed and no old file changed.
#pragma once

#include <string>

namespace vorlix::tool_output {

/// Call first in main. Names the program in its last lines ("NAME: stopped
/// by SIGTERM", "NAME: out of memory"); ignores SIGXFSZ and SIGPIPE, so
/// that a write over the file-size limit or into a closed pipe fails with
/// its error instead of ending the process; catches the stop signals,
/// except those the process was started with ignored. A stop signal removes
/// the temporary files of the outputs, says so in one line on standard
/// error and ends the process by that signal.
void StartProgram(const char* name);

/// Writes "NAME: out of memory" on standard error and returns 1, the exit
/// code; for main's handler of std::bad_alloc, once the outputs are gone.
int OutOfMemory();

/// While one lives, the stop signals are held back (blocked) in the
/// process; a signal that arrives meanwhile is acted on when it ends.
class HeldStopSignals {
 public:
  HeldStopSignals();
  HeldStopSignals(const HeldStopSignals&) = delete;
  HeldStopSignals& operator=(const HeldStopSignals&) = delete;
  ~HeldStopSignals();

  /// True when a stop signal is waiting to be acted on.
  bool Pending() const;
};

/// From now on stop signals are held back for good: the outputs are in
/// place and the command finishes.
void HoldStopSignalsToTheEnd();

/// The temporary files that a stop signal removes: Track returns a slot
/// for path (a copy is kept), Forget clears it. Both with the stop signals
/// held back, so that the handler sees a whole table.
int TrackTemporary(const std::string& path);
void ForgetTemporary(int slot);

}  // namespace vorlix::tool_output
