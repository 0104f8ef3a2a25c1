// output_set.cc: temporary files made with mkstemp beside the files they
// replace, in-memory files (memfd) for outputs written in place, and the
// commit: fsync, writes in place, hard links that keep the old files, the
// renames and, when one fails, the renames taken back.
#include "tools/output/output_set.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "tools/output/program_end.h"

namespace vorlix::tool_output {
namespace {

std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name in the folder of path, hidden, ending in the XXXXXX of mkstemp.
std::string HiddenPattern(const std::string& path, const char* tag) {
  const std::string folder = Folder(path);
  return (folder == "/" ? "" : folder) + "/." + BaseName(path) + tag + "XXXXXX";
}

// The permission bits of a new file under the process's umask.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Why a name that exists cannot be an output, or "" when it can.
const char* RefusedKind(mode_t mode) {
  if (S_ISREG(mode) || S_ISFIFO(mode) || S_ISCHR(mode)) return "";
  if (S_ISDIR(mode)) return "it is a folder";
  if (S_ISBLK(mode)) return "it is a block device";
  if (S_ISSOCK(mode)) return "it is a socket";
  return "not a file that can be written";
}

bool WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Makes a hard link to target under a new hidden name beside it, its name
// in *backup ("" when there is no target), or false with errno set.
bool KeepOldFile(const std::string& target, std::string* backup) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = HiddenPattern(target, ".old.");
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(name.c_str());
    if (::link(target.c_str(), name.c_str()) == 0) {
      *backup = name;
      return true;
    }
    if (errno == ENOENT) {
      backup->clear();
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

}  // namespace

OutputSet::~OutputSet() {
  for (File& f : files_) Discard(f);
}

void OutputSet::Discard(File& f) {
  if (f.fd >= 0) ::close(f.fd);
  f.fd = -1;
  // Removed before it leaves the table, so that a stop signal between the
  // two finds nothing left.
  if (!f.target.empty() && !f.staging.empty()) ::unlink(f.staging.c_str());
  f.staging.clear();
  ForgetTemporary(f.slot);
  f.slot = -1;
}

std::string OutputSet::ShownName(int i) const {
  return files_[i].name == "-" ? "standard output" : files_[i].name;
}

int OutputSet::Add(const std::string& name, std::string* err) {
  File f;
  f.name = name;
  struct stat st {};
  bool inPlace = name == "-";
  if (!inPlace && ::stat(name.c_str(), &st) == 0) {
    if (const char* refused = RefusedKind(st.st_mode); *refused != '\0') {
      *err = name + ": " + refused;
      return -1;
    }
    inPlace = !S_ISREG(st.st_mode);
    struct stat link {};
    if (!inPlace && ::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      // The file the link leads to is replaced; the link stays.
      std::unique_ptr<char, decltype(&std::free)> real(::realpath(name.c_str(), nullptr),
                                                       &std::free);
      if (real == nullptr) {
        *err = name + ": " + std::strerror(errno);
        return -1;
      }
      f.target = real.get();
    } else if (!inPlace) {
      f.target = name;
    }
    f.replaces = !inPlace;
    f.mode = st.st_mode & 07777;
    f.gid = st.st_gid;
  } else if (!inPlace) {
    const int why = errno;
    struct stat link {};
    if (why == ENOENT && ::lstat(name.c_str(), &link) == 0) {
      *err = name + ": a symbolic link to a missing file";
      return -1;
    }
    if (why != ENOENT) {
      *err = name + ": " + std::strerror(why);
      return -1;
    }
    f.target = name;
    f.mode = NewFileMode();
  }

  // Entered before its staging file exists, so that the file is never
  // outside the set (a failed allocation included).
  files_.push_back(f);
  File& added = files_.back();
  const std::string shown = ShownName(static_cast<int>(files_.size()) - 1);
  if (inPlace) {
    added.fd = ::memfd_create("vorlix-output", MFD_CLOEXEC);
    if (added.fd >= 0) added.staging = "/proc/self/fd/" + std::to_string(added.fd);
  } else {
    // Made and entered in the stop signals' table as one step.
    const HeldStopSignals held;
    std::string temporary = HiddenPattern(added.target, ".");
    added.fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (added.fd >= 0) {
      added.staging = temporary;
      added.slot = TrackTemporary(temporary);
      if (added.slot < 0) errno = EMFILE;
    }
  }
  if (added.fd < 0 || (!inPlace && added.slot < 0)) {
    *err = shown + ": " + std::strerror(errno);
    Discard(added);
    files_.pop_back();
    return -1;
  }
  return static_cast<int>(files_.size()) - 1;
}

bool OutputSet::Write(int i, std::string_view bytes, std::string* err) {
  const File& f = files_[i];
  std::size_t done = 0;
  bool ok = ::ftruncate(f.fd, 0) == 0;
  while (ok && done < bytes.size()) {
    const ssize_t n =
        ::pwrite(f.fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  if (!ok) *err = ShownName(i) + ": " + std::strerror(errno);
  return ok;
}

bool OutputSet::CopyInPlace(int i, std::string* err) {
  const File& f = files_[i];
  const bool standardOutput = f.name == "-";
  // A FIFO's open waits for its reader; a stop signal meanwhile ends the
  // run as anywhere before the renames.
  const int out = standardOutput ? STDOUT_FILENO : ::open(f.name.c_str(), O_WRONLY | O_CLOEXEC);
  bool ok = out >= 0;
  char buffer[65536];
  for (off_t at = 0; ok;) {
    const ssize_t n = ::pread(f.fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = WriteAll(out, buffer, static_cast<std::size_t>(n));
    at += n;
  }
  if (!standardOutput && out >= 0 && ::close(out) != 0 && ok && errno != EINTR) ok = false;
  if (!ok) *err = ShownName(i) + ": " + std::strerror(errno);
  return ok;
}

bool OutputSet::Commit(std::string* err) {
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const File& f = files_[i];
    if (f.target.empty()) continue;
    bool ok = ::fchmod(f.fd, f.mode) == 0;
    if (ok && f.replaces) {
      // The group is kept where the user may give it, as vorlix keeps it.
      struct stat made {};
      if (::fstat(f.fd, &made) == 0 && made.st_gid != f.gid) {
        [[maybe_unused]] const int kept = ::fchown(f.fd, static_cast<uid_t>(-1), f.gid);
      }
    }
    if (!ok || ::fsync(f.fd) != 0) {
      *err = ShownName(static_cast<int>(i)) + ": " + std::strerror(errno);
      return false;
    }
  }
  for (std::size_t i = 0; i < files_.size(); ++i)
    if (files_[i].target.empty() && !CopyInPlace(static_cast<int>(i), err)) return false;

  HeldStopSignals held;
  // A stop signal that came meanwhile is acted on as this function returns
  // (the end of held lets it in, and its handler ends the process).
  if (held.Pending()) return false;
  HoldStopSignalsToTheEnd();
  return RenameAll(err);
}

bool OutputSet::RenameAll(std::string* err) {
  std::vector<std::size_t> renamed;
  for (std::size_t i = 0; i < files_.size(); ++i)
    if (!files_[i].target.empty()) renamed.push_back(i);
  // One rename replaces one file whole; more need the old files kept until
  // the last has succeeded.
  std::vector<std::string> backups(files_.size());
  auto dropBackups = [&] {
    for (const std::string& b : backups)
      if (!b.empty()) ::unlink(b.c_str());
  };
  if (renamed.size() > 1) {
    for (std::size_t i : renamed) {
      if (!KeepOldFile(files_[i].target, &backups[i])) {
        *err = ShownName(static_cast<int>(i)) + ": " + std::strerror(errno);
        dropBackups();
        return false;
      }
    }
  }
  for (std::size_t k = 0; k < renamed.size(); ++k) {
    File& f = files_[renamed[k]];
    if (::rename(f.staging.c_str(), f.target.c_str()) == 0) continue;
    *err = ShownName(static_cast<int>(renamed[k])) + ": " + std::strerror(errno);
    // The old files go back; a name that was new goes.
    for (std::size_t j = k; j-- > 0;) {
      File& back = files_[renamed[j]];
      const std::string& old = backups[renamed[j]];
      if (old.empty()) {
        ::unlink(back.target.c_str());
      } else if (::rename(old.c_str(), back.target.c_str()) == 0) {
        backups[renamed[j]].clear();
      }
    }
    dropBackups();
    return false;
  }
  for (std::size_t i : renamed) {
    // Renamed: nothing of this output is left to remove.
    files_[i].staging.clear();
    Discard(files_[i]);
  }
  dropBackups();
  // The renames themselves reach the device.
  std::set<std::string> folders;
  for (std::size_t i : renamed) folders.insert(Folder(files_[i].target));
  for (const std::string& folder : folders) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    [[maybe_unused]] const int synced = ::fsync(fd);
    ::close(fd);
  }
  return true;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace vorlix::tool_output
