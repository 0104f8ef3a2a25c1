// output_files.cc: temporary files made with mkstemp beside their targets,
// renamed over them at the end, removed on any failure.
#include "tools/onnx/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorlix::onnx_tool {
namespace {

// Add records each target with its temporary in files_. Write looks the path up there to name the
// target in errors, Commit takes entries out as their renames succeed, and the destructor unlinks
// the temporaries still listed. The order is Add, then Write with the path Add returned, then
// Commit.
std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads errno, so it has to run before close or any other call that may change it.
std::string Failure(const std::string& path) { return path + ": " + std::strerror(errno); }

// The permission bits of a new file under the process's umask.
mode_t NewFileMode() {
  // umask can only be read by setting it, so the old mask is put back at once. With mask 022 the
  // result is 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputFiles::~OutputFiles() {
  for (const File& f : files_) ::unlink(f.temporary.c_str());
}

std::string OutputFiles::Add(const std::string& target, std::string* err) {
  struct stat st {};
  // A target that does not exist yet passes; a directory or device is refused, since a rename
  // would replace the device itself.
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    *err = target + ": not a regular file";
    return "";
  }
  std::string folder = Folder(target);
  // Staying in the target's folder keeps the later rename within one file system. "out/m.onnx"
  // gives "out/.m.onnx.XXXXXX", and "/m.onnx" gives "/.m.onnx.XXXXXX" without a doubled slash.
  std::string pattern = (folder == "/" ? "" : folder) + "/." + BaseName(target) + ".XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    *err = Failure(target);
    return "";
  }
  ::close(fd);
  files_.push_back({target, pattern});
  return pattern;
}

bool OutputFiles::Write(const std::string& temporary, const std::string& bytes, std::string* err) {
  // Failures name the target, as the user knows it.
  std::string target = temporary;
  for (const File& f : files_)
    if (f.temporary == temporary) target = f.target;
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    *err = Failure(target);
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that makes no progress counts as a failure, or the loop might never end.
    if (n <= 0) {
      *err = Failure(target);
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a delayed write error only at close.
  if (::close(fd) != 0) {
    *err = Failure(target);
    return false;
  }
  return true;
}

bool OutputFiles::Commit(std::string* err) {
  for (const File& f : files_) {
    struct stat st {};
    // mkstemp creates files as 0600, so the mode must be set here. Doing this for all files before
    // the first rename means a chmod failure leaves every target untouched.
    const mode_t mode = ::stat(f.target.c_str(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
    if (::chmod(f.temporary.c_str(), mode) != 0) {
      *err = Failure(f.target);
      return false;
    }
  }
  while (!files_.empty()) {
    const File& f = files_.back();
    if (::rename(f.temporary.c_str(), f.target.c_str()) != 0) {
      *err = Failure(f.target);
      return false;
    }
    // Once renamed, the temporary path must leave the list, or the destructor would try to unlink
    // it.
    files_.pop_back();
  }
  return true;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  // Device and inode together identify a file, so links to it match as well. If either path cannot
  // be examined the answer is false.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace vorlix::onnx_tool
