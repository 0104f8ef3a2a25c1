// runend.h: every way a run ends (the stop, the error stop, run-time
// diagnostics, arithmetic faults, a stop signal acted on). Fatal exits live
// here only. It uses the console's output and the record of the stop
// signals, which end nothing; what the files above must do at every end
// (close their files) they set here as steps, so that this file calls none
// of them by name.
#pragma once

#include <string_view>

#include "textio/arithmetic_faults.h"

namespace vorlix {

/// The operation named by a run-time diagnostic.
enum class IoOp { kOpen, kRead, kWrite, kClose, kRewind };

/// The steps of every end of the run that the layers above fill in, taken
/// in this order after the stop signals are held back and before the
/// console's open line is ended: the files closed, then a file that the run
/// made and never used removed.
enum class RunEndStep { kCloseFiles, kRemoveUnusedFile };

/// Sets what a step does at every end of the run from now on (a step not
/// set does nothing). Safe from any thread.
void SetRunEndStep(RunEndStep step, void (*action)());

/// Normal end: "Stop - Program terminated." CR LF, channels closed, exit 0.
[[noreturn]] void StopRun();

/// The same text as StopRun, but exit code 1: a run ended by an error.
[[noreturn]] void ErrorStop();

/// Writes the diagnostic "run-time error F<n>: <OP>(<name>)" and its
/// description to standard error, then ends the run with exit code 1.
[[noreturn]] void RuntimeError(int number, IoOp op, std::string_view name);

/// The end after a stop signal: the files closed as at an error stop (no
/// stop message), "Vorlix: stopped by SIGTERM" (the signal's name) on
/// standard error, then the signal's default action (exit status 128 + n).
[[noreturn]] void StopBySignal(int signal);

/// In the main thread, when a stop signal has arrived: ends the run as
/// that signal asks (StopBySignal). Otherwise, and once the end of the run
/// has begun, does nothing. Called where the run's state is whole: before
/// each record read and while waiting.
void CheckStopSignal();

/// Waits until fd has input (or its end, or an error) for a read; a stop
/// signal arriving meanwhile ends the run at once.
void WaitForInput(int fd);

/// Writes a line of the program's own on standard error and ends the run
/// with exit code 1.
[[noreturn]] void EndWithMessage(std::string_view line);

/// Writes a line of the program's own on standard error, after what the
/// console holds, and the run goes on.
void WriteNotice(std::string_view line);

/// Makes every failed allocation end the run as a run-time error does:
/// the files closed, "Vorlix: out of memory" on standard error, exit code
/// 1. On any thread but the main one the failure is thrown as
/// std::bad_alloc, for the thread pool to hand to the thread that started
/// the task, where it ends the run.
void EndRunOnAllocationFailure();

/// The end of a run that ran out of memory, as described above.
[[noreturn]] void OutOfMemory();

/// Ends the run with the MATH diagnostic of an invalid operation, as a
/// trapped one does, for a value found not to be a number before any
/// arithmetic meets it.
[[noreturn]] void InvalidOperation();

/// Makes invalid operations, division by zero and overflow interrupt the
/// run with the MATH diagnostic (exit code 1): the traps armed on the
/// calling thread and every fault that no catch takes (see
/// arithmetic_faults.h) ending the run.
void EnableFaultTraps();

/// Ends the run with the MATH diagnostic of the fault (not kNone), exactly
/// as if it had been trapped on the main thread.
[[noreturn]] void EndRunWithFault(ArithmeticFault fault);

}  // namespace vorlix
