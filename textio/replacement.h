// replacement.h: a new version of a file, written beside it and renamed
// over it once complete, so that the file appears complete or not at all.
// The channels' own helper; the program opens outputs through channels.h.
#pragma once

#include <sys/stat.h>

#include <string>

namespace vorlix {

/// The new file and the path it is renamed to.
struct Replacement {
  std::string temp;
  std::string target;
};

/// Creates the new version of path, which is absent (old is null) or the
/// regular file old describes (symlinks followed to the file they lead to):
/// a file made by mkstemp in the target's folder, with the old file's
/// permission bits and group, or a new file's permission bits under the
/// umask. Returns its descriptor, or -1 with errno set and nothing created.
int CreateReplacement(const std::string& path, const struct stat* old, Replacement& r);

/// Writes the new file out, closes it and renames it over its target.
/// Returns 0, or the errno of the step that failed; the new file is then
/// removed and the target is as it was.
int CommitReplacement(int fd, const Replacement& r);

/// Closes and removes the new file; the target stays as it was.
void DiscardReplacement(int fd, const Replacement& r);

}  // namespace vorlix
