// replacement.cc: new versions of files made with mkstemp beside their
// targets and renamed over them, a set together, when complete.
#include "textio/replacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

namespace vorlix {
namespace {

// The folder of a path, "." for a bare name.
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path with symlinks followed ("" with errno set when it cannot be).
std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real == nullptr ? std::string() : std::string(real.get());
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

// A second name beside path for the file it names: a free name of the form
// ".vorlix-XXXXXX". "" with errno set when none can be made.
std::string KeepUnderTemporaryName(const std::string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    // mkstemp finds a free name; the link takes it, unless another process
    // took it first in between.
    std::string name = FolderOf(path) + "/.vorlix-XXXXXX";
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return "";
    ::close(fd);
    ::unlink(name.c_str());
    if (::link(path.c_str(), name.c_str()) == 0) return name;
    if (errno != EEXIST) return "";
  }
  errno = EEXIST;
  return "";
}

}  // namespace

std::string PlaceOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string folder = RealPath(FolderOf(path));
  if (folder.empty()) return "";
  return folder + (folder == "/" ? "" : "/") + path.substr(slash + 1);
}

int CreateReplacement(const std::string& path, const struct stat* old, Replacement& r) {
  r.target = path;
  if (old != nullptr) {
    r.target = RealPath(path);
    if (r.target.empty()) return -1;
  }
  r.place = PlaceOf(r.target);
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

int FinishReplacement(int fd, const Replacement& r) {
  int e = 0;
  if (::fsync(fd) != 0) e = errno;
  if (::close(fd) != 0 && errno != EINTR && e == 0) e = errno;
  if (e != 0) ::unlink(r.temp.c_str());
  return e;
}

PlacingFailure PutInPlace(std::span<const Replacement> set) {
  const std::size_t n = set.size();
  PlacingFailure failure;
  // The temporary name of each old target ("" where there is none).
  std::vector<std::string> kept(n);
  for (std::size_t i = 0; i < n && failure.index < 0; ++i) {
    struct stat st;
    if (::lstat(set[i].target.c_str(), &st) != 0) {
      if (errno != ENOENT) failure = {static_cast<int>(i), errno};
      continue;
    }
    kept[i] = KeepUnderTemporaryName(set[i].target);
    if (kept[i].empty()) failure = {static_cast<int>(i), errno};
  }
  std::size_t renamed = 0;
  while (failure.index < 0 && renamed < n) {
    if (::rename(set[renamed].temp.c_str(), set[renamed].target.c_str()) == 0)
      ++renamed;
    else
      failure = {static_cast<int>(renamed), errno};
  }
  if (failure.index < 0) {
    for (const std::string& name : kept)
      if (!name.empty()) ::unlink(name.c_str());
    return failure;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (i < renamed) {
      if (kept[i].empty())
        ::unlink(set[i].target.c_str());
      else
        ::rename(kept[i].c_str(), set[i].target.c_str());
    } else {
      ::unlink(set[i].temp.c_str());
      if (!kept[i].empty()) ::unlink(kept[i].c_str());
    }
  }
  return failure;
}

void DiscardReplacement(int fd, const Replacement& r) {
  if (fd >= 0) ::close(fd);
  ::unlink(r.temp.c_str());
}

}  // namespace vorlix
