// temp_dir.h: a fresh folder for one test under the system's temporary
// folder, removed with everything in it; optionally the working directory
// while it lives.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "file_bytes.h"

namespace vorlix::testing {

/// A new, empty directory, removed with its contents when the object goes.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorlix-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  /// The path of a file in the directory.
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

  /// The bytes of a file in the directory ("" when it is missing).
  std::string Read(std::string_view name) const { return ReadFileBytes(*this / name); }
  /// Writes a file in the directory, replacing one of that name.
  void Put(std::string_view name, std::string_view bytes) const {
    WriteFileBytes(*this / name, bytes);
  }

 private:
  std::string path_;
};

/// A TempDir that is the process's working directory for its lifetime;
/// the previous one is restored before the directory is removed.
class WorkingDir : public TempDir {
 public:
  WorkingDir() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path());
  }
  ~WorkingDir() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
  }

 private:
  std::filesystem::path previous_;
};

}  // namespace vorlix::testing
