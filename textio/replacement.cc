// replacement.cc: new versions of files made with mkstemp beside their
// targets and renamed over them when complete.
#include "textio/replacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace vorlix {
namespace {

// The folder of a path, "." for a bare name.
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The permission bits a file created now with mode 0666 gets.
mode_t NewFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Ends with the descriptor closed and the new file removed, keeping errno.
int Abandon(int fd, const Replacement& r) {
  int e = errno;
  ::close(fd);
  ::unlink(r.temp.c_str());
  errno = e;
  return -1;
}

}  // namespace

int CreateReplacement(const std::string& path, const struct stat* old, Replacement& r) {
  r.target = path;
  if (old != nullptr) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (real == nullptr) return -1;
    r.target = real.get();
  }
  r.temp = FolderOf(r.target) + "/.vorlix-XXXXXX";
  int fd = ::mkostemp(r.temp.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  mode_t mode = NewFileMode();
  if (old != nullptr) {
    mode = old->st_mode & 07777;
    // The group is kept where the user may give it; a file shared through
    // its group stays shared. Where not, the new file has the user's group.
    struct stat made;
    if (::fstat(fd, &made) == 0 && made.st_gid != old->st_gid) {
      [[maybe_unused]] int kept = ::fchown(fd, static_cast<uid_t>(-1), old->st_gid);
    }
  }
  if (::fchmod(fd, mode) != 0) return Abandon(fd, r);
  return fd;
}

int CommitReplacement(int fd, const Replacement& r) {
  int e = 0;
  if (::fsync(fd) != 0) e = errno;
  if (::close(fd) != 0 && errno != EINTR && e == 0) e = errno;
  if (e == 0 && ::rename(r.temp.c_str(), r.target.c_str()) != 0) e = errno;
  if (e != 0) ::unlink(r.temp.c_str());
  return e;
}

void DiscardReplacement(int fd, const Replacement& r) {
  ::close(fd);
  ::unlink(r.temp.c_str());
}

}  // namespace vorlix
