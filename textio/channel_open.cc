// channel_open.cc: connecting a file to a channel with the program's open
// rules: the status, files another channel holds, what is not a regular
// file, replacements and the run's own names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "textio/channel_state.h"
#include "textio/errors.h"
#include "textio/replacement.h"
#include "textio/runend.h"

namespace vorlix {

using namespace channel_internal;

namespace {

constexpr std::size_t kMaxNameLength = 259;

// The name and errno of the last open that failed.
std::string failedOpenName;
int failedOpenError = 0;

int ErrorForErrno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case ENXIO:  // a FIFO written with no reader, a device without its driver
      return kAccessDenied;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EEXIST:
      return kFileAlreadyExists;
    case ENOSPC:
    case EDQUOT:
      return kNoSpace;
    default:
      return kInvalidName;
  }
}

bool RefusedAccess(int e) { return e == EACCES || e == EPERM || e == EROFS || e == ETXTBSY; }

// Opens for reading and writing; when that is refused, for reading only;
// then for writing only. flags adds O_CREAT, O_EXCL, O_NOFOLLOW.
int OpenWithFallback(const std::string& path, int flags) {
  int fd = -1;
  for (int access : {O_RDWR, O_RDONLY, O_WRONLY}) {
    fd = ::open(path.c_str(), access | flags | O_CLOEXEC, 0666);
    if (fd >= 0 || !RefusedAccess(errno)) break;
  }
  return fd;
}

bool ParentDirectoryExists(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Opens what is not a regular file (a FIFO, a device) in the one direction
// the run uses it: read-only for a file that is read, so that a FIFO ends
// when its writer does; write-only for an output, refused at once (ENXIO)
// when a FIFO has no reader instead of waiting for one. A FIFO read waits
// for its writer; a stop signal meanwhile fails the open.
int OpenOneWay(const std::string& path, FileStatus status) {
  const int flags = status == FileStatus::kOld ? O_RDONLY : O_WRONLY | O_NONBLOCK;
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd >= 0 && (flags & O_NONBLOCK) != 0)
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Whether an output may be saved as a replacement: its target is absent
// (not even a dangling symlink, which the open in place refuses, nor a name
// that cannot be looked up, too long or through a loop of links) or a
// regular file that an open for writing gets. Any other target is opened
// in place, with the refusals and failures of that open.
bool Replaceable(const std::string& path, bool exists) {
  if (!exists) {
    struct stat link;
    return lstat(path.c_str(), &link) != 0 && errno == ENOENT;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// How an output is written: in place, as a replacement of its target, or
// in place under a name of the run's own that is never another file's.
enum class Writing { kInPlace, kReplace, kOwnName };

// Removes a name that is a symbolic link or a file with other hard links,
// so that the run's own file of that name is made anew and never written
// through to another file or name. False with errno set when it cannot be.
bool Unalias(const std::string& path) {
  struct stat link;
  if (lstat(path.c_str(), &link) != 0) return true;
  const bool alias = S_ISLNK(link.st_mode) || (S_ISREG(link.st_mode) && link.st_nlink > 1);
  return !alias || ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

int Connect(int channel, const std::string& path, FileStatus status, FileForm form,
            Writing writing) {
  if (channel < 1 || channel > kMaxChannel) return kInvalidName;
  if (path.size() > kMaxNameLength || path.find('\0') != std::string::npos) {
    errno = path.size() > kMaxNameLength ? ENAMETOOLONG : EINVAL;
    return kInvalidName;
  }
  if (writing == Writing::kOwnName && !Unalias(path)) return ErrorForErrno(errno);
  // The run's own name is never followed through a link another process
  // puts there meanwhile.
  const int nofollow = writing == Writing::kOwnName ? O_NOFOLLOW : 0;
  struct stat st;
  bool exists = stat(path.c_str(), &st) == 0;
  int holder = ChannelOf(path, exists ? &st : nullptr, exists ? "" : PlaceOf(path));
  if (holder != 0 && holder != channel) return kAlreadyConnected;
  Channel& ch = channels[channel];
  if (ch.connected) {
    if (holder == channel) return 0;
    CloseFile(channel, Disposition::kKeep);
  }

  // Anything but a regular file or a folder is opened one way (it cannot be
  // created); otherwise each step is one atomic open, so that a file another
  // process creates meanwhile is opened as existing, never refused as
  // existing (a dangling symbolic link stays refused as existing).
  int fd = -1;
  bool created = false;
  Replacement replacement;
  if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    if (status == FileStatus::kNew) return kFileAlreadyExists;
    fd = OpenOneWay(path, status);
  } else if (writing == Writing::kReplace && Replaceable(path, exists)) {
    fd = CreateReplacement(path, exists ? &st : nullptr, replacement);
  } else {
    if (status != FileStatus::kNew) {
      fd = OpenWithFallback(path, nofollow);
      if (fd < 0 && errno == ENOENT && status == FileStatus::kOld)
        return ParentDirectoryExists(path) ? kFileNotFound : kPathNotFound;
    }
    if (status == FileStatus::kNew || (fd < 0 && errno == ENOENT)) {
      fd = OpenWithFallback(path, O_CREAT | O_EXCL | nofollow);
      created = fd >= 0;
      if (fd < 0 && errno == EEXIST && status == FileStatus::kUnknown) {
        fd = OpenWithFallback(path, nofollow);
        if (fd < 0 && errno == ENOENT) errno = EEXIST;
      }
    }
  }
  if (fd < 0) return ErrorForErrno(errno);
  const bool replacing = !replacement.temp.empty();
  // A replacement holds its target, when there is one, as far as other
  // opens are concerned.
  struct stat opened = st;
  bool regular = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
  if (!(replacing && exists)) st = opened;

  ch.connected = true;
  ch.name = path;
  ch.form = form;
  ch.fd = fd;
  ch.regular = regular;
  ch.device = st.st_dev;
  ch.inode = st.st_ino;
  ch.replacement = replacement;
  CloseAtRunEnd();
  PositionAtStart(ch);
  // A replacement is a new file: a close without writes still gives it
  // its header and end marker.
  ch.written = created || replacing;
  return 0;
}

// Connects as Connect does, remembering what a failure met.
int ConnectNamed(int channel, std::string_view name, FileStatus status, FileForm form,
                 Writing writing) {
  std::string path = FormName(channel, name);
  int result = Connect(channel, path, status, form, writing);
  if (result != 0) {
    failedOpenError = errno;
    failedOpenName = path;
  }
  return result;
}

}  // namespace

int OpenFile(int channel, std::string_view name, FileStatus status, FileForm form,
             OnError onError) {
  int result = ConnectNamed(channel, name, status, form, Writing::kInPlace);
  if (result != 0 && onError == OnError::kEndRun) RuntimeError(result, IoOp::kOpen, failedOpenName);
  return result;
}

int OpenOwnFile(int channel, std::string_view name, FileForm form, OnError onError) {
  int result = ConnectNamed(channel, name, FileStatus::kUnknown, form, Writing::kOwnName);
  if (result != 0 && onError == OnError::kEndRun) RuntimeError(result, IoOp::kOpen, failedOpenName);
  return result;
}

OpenFailure LastOpenFailure() { return {failedOpenName, failedOpenError}; }

int ConnectDescriptor(int channel, std::string_view name, int fd, FileForm form) {
  if (channel < 1 || channel > kMaxChannel) return kInvalidName;
  Channel& ch = channels[channel];
  if (ch.connected) CloseFile(channel, Disposition::kKeep);
  int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return ErrorForErrno(errno);
  struct stat st {};
  if (fstat(own, &st) != 0 || !CutOff(own, 0)) {
    int number = WriteErrorNumber(errno);
    ::close(own);
    return number;
  }
  ch.connected = true;
  ch.name = std::string(name);
  ch.form = form;
  ch.fd = own;
  ch.regular = true;
  ch.device = st.st_dev;
  ch.inode = st.st_ino;
  CloseAtRunEnd();
  PositionAtStart(ch);
  ch.written = true;
  return 0;
}

int OpenErrorNumber(int e) { return ErrorForErrno(e); }

int WriteErrorNumber(int e) { return (e == ENOSPC || e == EDQUOT) ? kNoSpace : kWriteRefused; }

bool FileExists(std::string_view name) {
  std::string path(TrimBlanks(name));
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  if (ChannelOf(path, nullptr) != 0) return true;
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

int OpenReplacement(int channel, std::string_view name, FileForm form) {
  return ConnectNamed(channel, name, FileStatus::kUnknown, form, Writing::kReplace);
}

}  // namespace vorlix
