// run_vorlix.h: runs the real vorlix executable in a fresh temporary
// working directory with piped answers, and captures what it leaves.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "file_bytes.h"

namespace vorlix::testing {

/// A finished run: console bytes, diagnostics, exit code, and every file
/// left in the working directory or its folders (relative path -> bytes).
struct RunResult {
  std::string out;
  std::string err;
  int exit_code = -1;
  std::map<std::string, std::string> files;
};

/// Input of a run: files placed in the working directory first (a name
/// with folders creates them), the bytes piped to standard input, the
/// command-line arguments and the environment variables.
struct RunInput {
  std::map<std::string, std::string> files;
  std::string stdin_bytes;
  std::vector<std::string> args;
  /// Called with the working directory after the files are placed and
  /// before the run (links, FIFOs, mounts, helper processes).
  std::function<void(const std::string& work)> before = nullptr;
  /// Called with the working directory after the run and the collection of
  /// its files, before the directory is removed (unmounts, helpers).
  std::function<void(const std::string& work)> after = nullptr;
  /// A cap on the run's address space in bytes (RLIMIT_AS); 0 for none.
  std::size_t address_space_limit = 0;
  /// Environment variables set for the run; VORLIX_THREADS, the program's
  /// one setting, is unset unless given here.
  std::map<std::string, std::string> env = {};
  /// A cap on the size of each file the run writes, its standard output
  /// and error included, in bytes (RLIMIT_FSIZE, `ulimit -f`); 0 for none.
  std::size_t file_size_limit = 0;
};

/// Runs the executable (path fixed at build time) and removes the directory.
RunResult RunVorlix(const RunInput& input);

/// Reads a whole file (tests/data golden files, by path relative to the
/// test data folder).
std::string ReadTestData(const std::string& relative_path);

/// Absolute path of a file or folder in the test data folder.
std::string TestDataPath(const std::string& relative_path);

/// Absolute path of a file or folder of the source tree (examples/...).
std::string SourcePath(const std::string& relative_path);

/// The console bytes of lines joined with CR LF, for writing goldens as text.
std::string CrLf(const std::vector<std::string>& lines);

}  // namespace vorlix::testing
