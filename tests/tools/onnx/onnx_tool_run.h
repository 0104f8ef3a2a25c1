// onnx_tool_run.h: running vorlix-onnx, node and the ONNX Runtime script in
// a test's own folder, and reading the numbers they print.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vorlix::testing {

/// What a finished program left: standard output, standard error, exit code
/// (-1 when it was ended by a signal).
struct ProgramRun {
  std::string out;
  std::string err;
  int exit_code = -1;
};

/// Runs argv (argv[0] a path) with the folder as working directory and
/// standard input from /dev/null; with its address space capped at
/// addressSpaceLimit bytes (RLIMIT_AS) unless that is 0.
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& folder,
                      std::size_t addressSpaceLimit = 0);

/// Runs vorlix-onnx with the arguments in the folder.
ProgramRun RunOnnxTool(const std::vector<std::string>& args, const std::string& folder,
                       std::size_t addressSpaceLimit = 0);

/// Path of an ONNX fixture or its data (tests/data/onnx/NAME).
std::string OnnxFixture(const std::string& name);

/// The names of the files in a folder, sorted.
std::vector<std::string> FilesIn(const std::string& folder);

/// "" when ONNX Runtime can be run, else why not.
std::string OnnxRuntimeMissing();

/// The MSE that ONNX Runtime gives for the model on the patterns of a
/// feature data file (squared error summed over outputs, averaged).
double OnnxRuntimeMse(const std::string& model, const std::string& data, int nin, int nout);

/// The outputs that ONNX Runtime gives for the model on the inputs of a
/// feature data file: nout float32 values a pattern, pattern by pattern.
std::vector<float> OnnxRuntimeOutputs(const std::string& model, const std::string& data, int nin,
                                      int nout);

}  // namespace vorlix::testing
