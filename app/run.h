// run.h: the run driver, one fixed sequence of steps from the report file's
// open to the stop.
#pragma once

namespace vorlix {

/// Runs the whole dialogue and analysis; never returns (the run ends with
/// StopRun, an error stop or a diagnostic).
[[noreturn]] void RunSequence();

}  // namespace vorlix
