// output_set.h: the output files of one command, put in place all of them
// or none, by the one rule of the companion programs for an output name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorlix::tool_output {

/// The name "-" is standard output. Any other name is looked at with stat,
/// symbolic links followed: a FIFO or a character device is written in
/// place; an absent name or a regular file gets a temporary file in the
/// folder of the file it names (the file a symbolic link leads to), renamed
/// over it when every output of the set is complete; anything else (a
/// folder, a block device, a socket) is refused.
///
/// The bytes of each output go first to its staging file: the temporary
/// file, or for an output written in place a file in memory. Commit puts
/// them in place; whatever is not committed is removed when the set is
/// destroyed, and a stop signal removes it too.
class OutputSet {
 public:
  OutputSet() = default;
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;
  ~OutputSet();

  /// Adds an output and makes its (empty) staging file. Returns its index,
  /// or -1 with "NAME: reason" in *err.
  int Add(const std::string& name, std::string* err);

  /// A path of output i's staging file, for a writer that opens files by
  /// name.
  const std::string& StagingPath(int i) const { return files_[i].staging; }

  /// The output's name as the user knows it ("standard output" for "-").
  std::string ShownName(int i) const;

  /// Writes bytes as the whole content of output i's staging file.
  bool Write(int i, std::string_view bytes, std::string* err);

  /// Flushes each temporary file to the device (fsync) with the permission
  /// bits and group of the file it replaces, writes the outputs written in
  /// place, then renames the temporary files over their targets. Until the
  /// last rename has succeeded, each replaced file is kept under a
  /// temporary hard link; when a rename fails, the files already renamed
  /// are taken back (the old file returns, a new name goes). A stop signal
  /// before the renames ends the process with no old file changed; from
  /// the renames on it is held back to the end and the command finishes.
  /// False with "NAME: reason" when not every output was put in place.
  bool Commit(std::string* err);

 private:
  struct File {
    std::string name;       // as given
    std::string target;     // what is renamed over; "" for one written in place
    std::string staging;    // the temporary file, or the in-memory file's path
    int fd = -1;            // the staging file, open
    int slot = -1;          // in the stop signals' table of temporary files
    bool replaces = false;  // an existing file is replaced
    unsigned mode = 0;      // the permission bits the target gets
    unsigned gid = 0;       // the group of the file replaced
  };
  void Discard(File& f);
  bool CopyInPlace(int i, std::string* err);
  bool RenameAll(std::string* err);

  std::vector<File> files_;
};

/// True when both paths name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace vorlix::tool_output
