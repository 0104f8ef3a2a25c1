// run_vorlix.cc: fork/exec of the vorlix executable in a temporary folder.
#include "run_vorlix.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "temp_dir.h"

namespace vorlix::testing {
namespace fs = std::filesystem;

std::string TestDataPath(const std::string& relative_path) {
  return std::string(VORLIX_TEST_DATA) + "/" + relative_path;
}

std::string SourcePath(const std::string& relative_path) {
  return std::string(VORLIX_SOURCE_DIR) + "/" + relative_path;
}

// The path is taken under the test data folder, not the working directory, so a test may change
// directory first.
std::string ReadTestData(const std::string& relative_path) {
  return ReadFileBytes(TestDataPath(relative_path));
}

// The last line gets its CR LF too: {"a", "b"} gives "a\r\nb\r\n", and an empty list gives an
// empty string.
std::string CrLf(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

RunResult RunVorlix(const RunInput& input) {
  const TempDir dir;
  const fs::path root = dir.path();
  // The run gets a subfolder, so that the three stream files beside it stay out of the files
  // collected below.
  const fs::path work = root / "work";
  fs::create_directory(work);
  for (const auto& [name, bytes] : input.files) {
    fs::create_directories((work / name).parent_path());
    WriteFileBytes(work / name, bytes);
  }
  WriteFileBytes(root / "stdin", input.stdin_bytes);
  if (input.before) input.before(work.string());

  std::vector<std::string> argv_s = {VORLIX_EXE};
  argv_s.insert(argv_s.end(), input.args.begin(), input.args.end());
  // These pointers lead into argv_s, which must not grow or change from here until execv has read
  // them.
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // The child leaves by execv or _exit. A return or a throw here would run its copy of dir's
  // destructor and delete the folder the parent still needs.
  if (pid == 0) {
    int in = open((root / "stdin").c_str(), O_RDONLY);
    int out = open((root / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open((root / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(work.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    unsetenv("VORLIX_THREADS");
    for (const auto& [name, value] : input.env) setenv(name.c_str(), value.c_str(), 1);
    alarm(120);  // a run that hangs is ended by SIGALRM and fails its test
    if (input.address_space_limit != 0) {
      // The limit outlives execv. It is set this late so that little of the child's own setup runs
      // under it.
      const rlimit cap{input.address_space_limit, input.address_space_limit};
      if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(127);
    }
    if (input.file_size_limit != 0) {
      const rlimit cap{input.file_size_limit, input.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &cap) != 0) _exit(127);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);

  RunResult r;
  // A signal gives 128 plus its number, as in a shell: SIGALRM, 14, gives 142. A failed setup or
  // execv gives 127.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadFileBytes((root / "stdout").string());
  r.err = ReadFileBytes((root / "stderr").string());
  // The files are collected before the after hook runs, so what the hook changes or unmounts does
  // not show in the result.
  for (const auto& entry : fs::recursive_directory_iterator(work))
    if (entry.is_regular_file())
      r.files[entry.path().lexically_relative(work).generic_string()] =
          ReadFileBytes(entry.path().string());
  if (input.after) input.after(work.string());
  return r;
}

}  // namespace vorlix::testing
