// stop_signals.h: the process's standard descriptors and signal actions,
// set once at the start, and the stop signals (SIGINT, SIGTERM, SIGHUP),
// which the handler only records and the main thread acts on at safe points
// (CheckStopSignal and WaitForInput of runend.h). Nothing here ends the run.
#pragma once

namespace vorlix {

/// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so
/// that no file of the run takes a standard stream's number. Call first.
void KeepStandardDescriptorsOpen();

/// Ignores SIGPIPE (a lost console is not the run's error) and SIGXFSZ (a
/// write past the file-size limit fails as any refused write does), and
/// catches the stop signals, except those the process was started with
/// ignored. The
/// calling thread becomes the one that acts on them; call it before any
/// other thread starts.
void InstallStopHandlers();

/// Blocks the stop signals in the calling thread: every thread but the main
/// one calls this first, so that only the main thread receives them.
void BlockStopSignalsInThisThread();

/// True once a stop signal has arrived.
bool StopSignalPending();

/// The stop signal that has arrived when the calling thread is the one to
/// act on it now (the main thread, before the end of the run); else 0.
int StopSignalToActOn();

/// Waits until fd has input (or its end, or an error) for a read, or until
/// a stop signal arrives that StopSignalToActOn gives: returns that signal,
/// else 0. Without the stop handlers installed, returns 0 at once.
int WaitForInputOrStopSignal(int fd);

/// Waits at most a second until fd takes output; false when it does not.
bool WaitForOutput(int fd);

/// From the end of the run on, stop signals are held back and no longer
/// acted on.
void HoldStopSignals();

/// In a child process about to run a command: the signal actions and the
/// signal mask the process was started with.
void RestoreStartSignals();

}  // namespace vorlix
