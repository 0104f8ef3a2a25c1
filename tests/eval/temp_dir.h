// temp_dir.h: a fresh working directory for one test, removed afterwards,
// and the writing of a pattern store in it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/network.h"
#include "textio/channels.h"

namespace vorlix::testing {

/// Makes a new directory the working directory for its lifetime.
class TempDir {
 public:
  TempDir() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorlix-eval-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    std::filesystem::current_path(path_);
  }
  ~TempDir() {
    CloseAllChannels();
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// The bytes of a file in the directory.
  static std::string Read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

/// One pattern: Nin inputs and Nout desired outputs.
struct Pattern {
  std::vector<float> x;
  std::vector<float> dout;
};

/// Writes the pattern store junk1 on its channel and rewinds it.
inline void WriteStore(const std::vector<Pattern>& patterns) {
  ASSERT_EQ(OpenFile(kStoreChannel, "junk1", FileStatus::kNew, FileForm::kUnformatted,
                     OnError::kReturnStatus),
            0);
  for (const Pattern& p : patterns) {
    WriteRecord(kStoreChannel, {{p.x.data(), sizeof(float) * p.x.size()},
                                {p.dout.data(), sizeof(float) * p.dout.size()}});
  }
  RewindFile(kStoreChannel);
}

}  // namespace vorlix::testing
