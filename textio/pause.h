// pause.h: the pause of a run, which shows a message and may run the reply
// typed at a terminal as a command.
#pragma once

#include <string_view>

namespace vorlix {

/// Shows the message and reads a reply line; when the console is a
/// terminal, runs a reply of two or more characters through /bin/sh -c
/// with the signal actions the run started with, waiting for it. End of
/// input is an empty reply.
void PauseRun(std::string_view message);

}  // namespace vorlix
