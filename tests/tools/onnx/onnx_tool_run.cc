// onnx_tool_run.cc: fork/exec of the programs the vorlix-onnx tests drive.
#include "onnx_tool_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "temp_dir.h"

namespace vorlix::testing {

// Forks a child, points its standard streams at /dev/null and two capture files, and runs argv
// there while the parent waits. Because output goes to files and not pipes, a child that prints a
// lot cannot block on a full pipe during waitpid.
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& folder,
                      std::size_t addressSpaceLimit) {
  // A folder apart from the caller's, so the captured stdout and stderr don't show up among the
  // files a test lists in its own folder.
  const TempDir capture;
  const std::string outPath = capture / "stdout";
  const std::string errPath = capture / "stderr";
  // execv takes non-const char pointers ended by a null one. raw points into args, so args must
  // stay alive and unchanged until the exec.
  std::vector<std::string> args = argv;
  std::vector<char*> raw;
  for (auto& a : args) raw.push_back(a.data());
  raw.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The capture files are opened before chdir, so their paths resolve from the test's own
    // directory. A setup failure leaves through _exit(127), which skips the exit handlers and the
    // stdio buffers that fork copied from the test process.
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(folder.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    alarm(120);  // a hanging program is ended and fails its test
    // Set in the child only, so the test process keeps its own limit; the cap, like the pending
    // alarm, survives execv.
    if (addressSpaceLimit != 0) {
      const rlimit cap{addressSpaceLimit, addressSpaceLimit};
      if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(127);
    }
    // No PATH search is made, and a relative argv[0] would resolve from folder, since chdir has
    // already happened. execv returns only on failure, which then gives exit code 127.
    execv(raw[0], raw.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ProgramRun run;
  run.out = capture.Read("stdout");
  run.err = capture.Read("stderr");
  // WEXITSTATUS has meaning only after a normal exit; a child ended by the alarm's signal gives
  // -1.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

ProgramRun RunOnnxTool(const std::vector<std::string>& args, const std::string& folder,
                       std::size_t addressSpaceLimit) {
  std::vector<std::string> argv = {VORLIX_ONNX_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, folder, addressSpaceLimit);
}

std::string OnnxFixture(const std::string& name) {
  return std::string(VORLIX_ONNX_DATA) + "/" + name;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string OnnxRuntimeMissing() {
  const std::string node = VORLIX_NODE;
  const std::string ort = VORLIX_ORT_NODE_DIR;
  // Only the presence of node and of the package is tested; a runtime that fails to start shows
  // later as an exception from the functions below.
  if (node.empty() || access(node.c_str(), X_OK) != 0) return "node was not found";
  if (ort.empty() || !std::filesystem::exists(ort + "/package.json"))
    return "onnxruntime-node was not found at '" + ort +
           "' (.ci/setup installs it: npm install --ignore-scripts onnxruntime-node@1.30.0)";
  return "";
}

// The script runs in a temporary folder, so model and data must be paths that hold from another
// working directory, such as absolute ones.
double OnnxRuntimeMse(const std::string& model, const std::string& data, int nin, int nout) {
  const TempDir folder;
  const ProgramRun run = RunProgram({VORLIX_NODE, VORLIX_ORT_SCRIPT, VORLIX_ORT_NODE_DIR, model,
                                     data, std::to_string(nin), std::to_string(nout)},
                                    folder.path());
  if (run.exit_code != 0) throw std::runtime_error("ONNX Runtime failed: " + run.err);
  return std::stod(run.out);
}

std::vector<float> OnnxRuntimeOutputs(const std::string& model, const std::string& data, int nin,
                                      int nout) {
  const TempDir folder;
  const ProgramRun run = RunProgram({VORLIX_NODE, VORLIX_ORT_SCRIPT, VORLIX_ORT_NODE_DIR, model,
                                     data, std::to_string(nin), std::to_string(nout), "outputs"},
                                    folder.path());
  if (run.exit_code != 0) throw std::runtime_error("ONNX Runtime failed: " + run.err);
  std::istringstream in(run.out);
  std::vector<float> outputs;
  // strtof rounds the text straight to binary32. Text that is no number would become 0 without an
  // error, and the count of values is left to the caller to check.
  for (std::string value; in >> value;) outputs.push_back(std::strtof(value.c_str(), nullptr));
  return outputs;
}

}  // namespace vorlix::testing
