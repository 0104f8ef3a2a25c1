// run_lock.h: the lock that keeps a second run out of a working folder: an
// exclusive lock on the pattern store's file, taken before the report opens
// and held until the process ends.
#pragma once

#include <string_view>

#include "textio/channels.h"

namespace vorlix {

/// LockFile's status when another process holds the lock.
inline constexpr int kLockHeld = 1;

/// Opens the file for reading and writing, created when absent and never
/// cut (anything of that name but a regular file, and a file with other
/// hard links, is removed and replaced),
/// and takes an exclusive lock on it without waiting, held until the
/// process ends. Returns 0, kLockHeld, or the open's error number.
int LockFile(std::string_view name);

/// Connects a channel to the locked file (locking name first when no lock
/// is held), cut to 0 bytes, as a new file. Returns as LockFile does.
int OpenLockedFile(int channel, std::string_view name, FileForm form);

/// At the end of the run: removes the locked file when this run created it
/// and never connected it to a channel.
void RemoveUnusedLockedFile();

}  // namespace vorlix
