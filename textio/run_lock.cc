// run_lock.cc: one lock per process, on a regular file of the working
// folder, checked to be the file that still has the name once it is held.
#include "textio/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "textio/runend.h"

namespace vorlix {
namespace {

int lockFd = -1;
std::string lockName;
bool createdHere = false;
bool connected = false;

// Opens path as a regular file for reading and writing, never through a
// symbolic link; creates it when absent, and replaces anything else of
// that name, and a file with other hard links, whose other names then keep
// their bytes. Returns the descriptor, or -1 with errno set.
int OpenRegular(const std::string& path, bool& created) {
  for (;;) {
    created = false;
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && errno == EEXIST) continue;  // made meanwhile: open it
      created = fd >= 0;
      return fd;
    }
    struct stat st;
    bool other =
        fd < 0 ? errno == ELOOP : fstat(fd, &st) == 0 && (!S_ISREG(st.st_mode) || st.st_nlink > 1);
    if (!other) return fd;
    if (fd >= 0) ::close(fd);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
  }
}

bool SameFile(int fd, const std::string& path) {
  struct stat held;
  struct stat named;
  return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

int LockFile(std::string_view name) {
  std::string path(name);
  for (;;) {
    bool created = false;
    int fd = OpenRegular(path, created);
    if (fd < 0) return OpenErrorNumber(errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      return kLockHeld;
    }
    // The run that held it may have removed the name as it ended: a lock
    // on a file without the name keeps nobody out.
    if (!SameFile(fd, path)) {
      ::close(fd);
      continue;
    }
    lockFd = fd;
    lockName = path;
    createdHere = created;
    SetRunEndStep(RunEndStep::kRemoveUnusedFile, RemoveUnusedLockedFile);
    return 0;
  }
}

int OpenLockedFile(int channel, std::string_view name, FileForm form) {
  if (lockFd < 0) {
    int status = LockFile(name);
    if (status != 0) return status;
  }
  int status = ConnectDescriptor(channel, lockName, lockFd, form);
  if (status == 0) connected = true;
  return status;
}

void RemoveUnusedLockedFile() {
  if (lockFd >= 0 && createdHere && !connected) ::unlink(lockName.c_str());
}

}  // namespace vorlix
