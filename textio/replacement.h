// replacement.h: new versions of files, each written beside its target and
// renamed over it once complete, a set of them together, so that the files
// appear complete or not at all, and all new or all old.
// The channels' own helper; the program opens outputs through channels.h.
#pragma once

#include <sys/stat.h>

#include <span>
#include <string>

namespace vorlix {

/// The new file and the path it is renamed to; place is that path with its
/// folder resolved ("/real/folder/name"), which tells when two names are the
/// same name in the same folder.
struct Replacement {
  std::string temp;
  std::string target;
  std::string place;
};

/// The path with its folder resolved (symlinks followed), as Replacement's
/// place; "" when the folder cannot be resolved.
std::string PlaceOf(const std::string& path);

/// Creates the new version of path, which is absent (old is null) or the
/// regular file old describes (symlinks followed to the file they lead to):
/// a file made by mkstemp in the target's folder, with the old file's
/// permission bits and group, or a new file's permission bits under the
/// umask. Returns its descriptor, or -1 with errno set and nothing created.
int CreateReplacement(const std::string& path, const struct stat* old, Replacement& r);

/// Writes the new file out (fsync) and closes it. Returns 0, or the errno
/// of the step that failed; the new file is then removed.
int FinishReplacement(int fd, const Replacement& r);

/// Where putting a set in place failed: the index of the replacement and
/// the errno (index -1 when every file went in place).
struct PlacingFailure {
  int index = -1;
  int error = 0;
};

/// Renames finished replacements over their targets in order. Each old
/// target is first kept under a temporary link beside it, removed only
/// once the last rename has succeeded. When a link or a rename fails, each
/// target already renamed gets its old file back (or is removed where there
/// was none) and every new file is removed: every target is as it was.
PlacingFailure PutInPlace(std::span<const Replacement> set);

/// Closes (fd -1: already closed) and removes the new file; the target
/// stays as it was.
void DiscardReplacement(int fd, const Replacement& r);

}  // namespace vorlix
