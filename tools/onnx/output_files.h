// output_files.h: a set of output files that appear complete, all of them,
// or not at all.
#pragma once

#include <string>
#include <vector>

namespace vorlix::onnx_tool {

/// Each target is first written as a temporary file in its own folder; Commit
/// renames them over their targets once all are complete. Whatever is not
/// committed is removed when the set is destroyed.
class OutputFiles {
 public:
  OutputFiles() = default;
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;
  ~OutputFiles();

  /// Makes the (empty) temporary file of a target and returns its path, or
  /// "" with the reason in *err.
  std::string Add(const std::string& target, std::string* err);

  /// Writes bytes to a temporary file made by Add.
  bool Write(const std::string& temporary, const std::string& bytes, std::string* err);

  /// Gives each temporary file the permissions its target has (or a new file
  /// would get) and renames it over the target.
  bool Commit(std::string* err);

 private:
  struct File {
    std::string target;
    std::string temporary;
  };
  std::vector<File> files_;
};

/// True when both paths name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace vorlix::onnx_tool
