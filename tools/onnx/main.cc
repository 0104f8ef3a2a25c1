// main.cc: vorlix-onnx, which brings an ONNX model of a sigmoid or tanh MLP to the
// structure, weights and feature data files of vorlix, and a network of
// those files back to an ONNX model.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "tools/onnx/data_file.h"
#include "tools/onnx/mlp.h"
#include "tools/onnx/model_reader.h"
#include "tools/onnx/model_writer.h"
#include "tools/onnx/net_files.h"
#include "tools/output/output_set.h"
#include "tools/output/program_end.h"

namespace vorlix::onnx_tool {
namespace {

using tool_output::OutputSet;
using tool_output::SameFile;

constexpr const char* kUsage =
    "usage: vorlix-onnx import MODEL.onnx -o NAME [--data FILE]\n"
    "       vorlix-onnx export STRUCTURE WEIGHTS -o MODEL.onnx\n";

constexpr const char* kHelp =
    "vorlix-onnx: ONNX models in and out of vorlix.\n"
    "\n"
    "  vorlix-onnx import MODEL.onnx -o NAME [--data FILE]\n"
    "      Writes NAME.str (network structure) and NAME.wts (weights) from an\n"
    "      ONNX model of one or two logistic sigmoid or tanh hidden layers and a\n"
    "      linear output layer (Gemm, MatMul, Add, Sigmoid, Tanh, Concat,\n"
    "      Identity, Constant nodes; opset 11 or later); a tanh layer becomes\n"
    "      the sigmoid layer of the same function, by tanh(x) = 2 sigmoid(2x) - 1.\n"
    "      With --data, also NAME.dat from FILE:\n"
    "      CSV (comma, semicolon, tab or blank separated, optional header line)\n"
    "      or a 2-D float32/float64 .npy array, one row per pattern, the inputs\n"
    "      then the targets. A trailing .str, .wts or .dat is dropped from NAME.\n"
    "      Limits: a model of at most 64 MB and 10000 nodes, 1 to 40 inputs,\n"
    "      1 to 40 outputs, at most two hidden layers of at most 40 units;\n"
    "      FILE of 1 to 100000 patterns.\n"
    "\n"
    "  vorlix-onnx export STRUCTURE WEIGHTS -o MODEL.onnx\n"
    "      Writes the network of a structure file and its weights file as an\n"
    "      ONNX model (opset 13): input \"input\" [N, inputs], output \"output\"\n"
    "      [N, outputs], sigmoid hidden layers, each layer fed by its source\n"
    "      layers' outputs. Limits: 2 to 4 layers, 1 to 40 inputs, 1 to 40\n"
    "      outputs, at most 40 units in a hidden layer.\n"
    "\n"
    "Files are written complete or not at all. Anything that cannot be\n"
    "represented is refused with one line on standard error and exit code 1.\n"
    "See vorlix-onnx(1).\n";

// Returns the exit code, so that a caller can report and leave in one statement, as in return
// Fail(err).
int Fail(const std::string& message) {
  std::fprintf(stderr, "vorlix-onnx: %s\n", message.c_str());
  return 1;
}

// For mistakes on the command line: the reason is followed by the usage text, while Fail is for
// trouble with the files themselves.
int Usage(const std::string& message) {
  std::fprintf(stderr, "vorlix-onnx: %s\n%s", message.c_str(), kUsage);
  return 1;
}

// The arguments after the command: positional ones, -o and --data.
struct Arguments {
  std::vector<std::string> positional;
  std::string output;
  std::string data;
  // Empty when the command line is usable. main checks it before either command runs.
  std::string problem;
};

// Starts at argv[2], as argv[1] is the command. With allowData false, --data gets no target and
// ends in the unknown option branch, which is how export refuses it.
Arguments Parse(int argc, char** argv, bool allowData) {
  Arguments a;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string* value = nullptr;
    if (arg == "-o") value = &a.output;
    if (arg == "--data" && allowData) value = &a.data;
    if (value) {
      // A filled value means that the option came before, so "-o a -o b" is told as given twice,
      // while a final "-o" without an earlier one needs a value.
      if (i + 1 == argc || !value->empty()) {
        a.problem = arg + (value->empty() ? " needs a value" : " given twice");
        return a;
      }
      *value = argv[++i];
      // An empty string also stands for an option not given, so an empty argument has to be
      // refused here.
      if (value->empty()) a.problem = arg + " needs a value";
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" has size 1 and does not come here; it counts as a positional argument.
      a.problem = "unknown option " + arg;
      return a;
    } else {
      a.positional.push_back(arg);
    }
  }
  // An earlier problem is kept, as it tells more than the missing -o that may follow from it.
  if (a.problem.empty() && a.output.empty()) a.problem = "-o is missing";
  return a;
}

// The name of import's files: -o as given, less a trailing extension of
// one of them (-o net.str writes net.str, not net.str.str). "" when no file
// name is left (-o sub/, -o .str).
std::string FilesName(const std::string& output) {
  std::string name = output;
  for (const char* extension : {".str", ".wts", ".dat"})
    if (name.ends_with(extension)) {
      name.resize(name.size() - std::strlen(extension));
      break;
    }
  if (name.empty() || name.back() == '/') return "";
  return name;
}

int Import(Arguments a) {
  if (a.positional.size() != 1) return Usage("import takes one model file");
  const std::string& model = a.positional[0];
  const std::string given = a.output;
  a.output = FilesName(given);
  if (a.output.empty())
    return Fail("-o " + given + ": no name for the files (-o net writes net.str and net.wts)");
  for (const char* extension : {".str", ".wts", ".dat"})
    if (SameFile(model, a.output + extension))
      return Fail(model + ": the model would be replaced by " + a.output + extension);
  Mlp net;
  std::string err;
  if (!ReadModelFile(model, &net, &err)) return Fail(model + ": " + err);

  const int64_t nin = net.nu[1];
  const int64_t nout = net.nu[net.nl];
  PatternTable patterns;
  const std::string dat = a.output + ".dat";
  if (!a.data.empty()) {
    if (SameFile(a.data, dat)) return Fail(a.data + ": the data file would be replaced by " + dat);
    if (!ReadPatterns(a.data, nin + nout, &patterns, &err)) {
      // Name both numbers when the columns do not fit.
      if (err.find("columns; the model needs") != std::string::npos)
        err += " (" + std::to_string(nin) + " inputs + " + std::to_string(nout) + " outputs)";
      return Fail(err);
    }
    if (patterns.rows == 0) return Fail(a.data + " holds no patterns");
  }

  OutputSet out;
  const int str = out.Add(a.output + ".str", &err);
  if (str < 0) return Fail(err);
  const int wts = out.Add(a.output + ".wts", &err);
  if (wts < 0) return Fail(err);
  if (!WriteNetworkFiles(net, out.StagingPath(str), out.StagingPath(wts), &err)) {
    // Named as the user named them, not by their staging names.
    for (const int file : {str, wts}) {
      const std::string& staging = out.StagingPath(file);
      if (err.rfind(staging, 0) == 0) err.replace(0, staging.size(), out.ShownName(file));
    }
    return Fail(err);
  }
  if (!a.data.empty()) {
    const int data = out.Add(dat, &err);
    if (data < 0) return Fail(err);
    std::string text;
    for (int64_t r = 0; r < patterns.rows; ++r) {
      text += PatternLine(&patterns.values[static_cast<std::size_t>(r * patterns.columns)],
                          patterns.columns);
      text += '\n';
    }
    if (!out.Write(data, text, &err)) return Fail(err);
  }
  if (!out.Commit(&err)) return Fail(err);

  std::printf("Wrote %s.str, %s.wts", a.output.c_str(), a.output.c_str());
  if (!a.data.empty())
    std::printf(" and %s (%lld patterns)", dat.c_str(), static_cast<long long>(patterns.rows));
  std::printf(": layers %s, %lld parameters\n", UnitCountsText(net).c_str(),
              static_cast<long long>(ParameterCount(net)));
  return 0;
}

int Export(const Arguments& a) {
  if (a.positional.size() != 2) return Usage("export takes a structure file and a weights file");
  for (const std::string& input : a.positional)
    if (SameFile(input, a.output)) return Fail(a.output + ": would replace the input " + input);
  Mlp net;
  std::string err;
  if (!ReadNetworkFiles(a.positional[0], a.positional[1], &net, &err)) return Fail(err);
  std::string bytes;
  if (!WriteModel(net, &bytes, &err)) return Fail(err);
  OutputSet out;
  const int model = out.Add(a.output, &err);
  if (model < 0 || !out.Write(model, bytes, &err) || !out.Commit(&err)) return Fail(err);
  // A model on standard output leaves it to the model alone.
  std::FILE* summary = a.output == "-" ? stderr : stdout;
  std::fprintf(summary, "Wrote %s: layers %s, %lld parameters\n", out.ShownName(model).c_str(),
               UnitCountsText(net).c_str(), static_cast<long long>(ParameterCount(net)));
  return 0;
}

}  // namespace
}  // namespace vorlix::onnx_tool

namespace {

int RunCommand(int argc, char** argv) {
  using namespace vorlix::onnx_tool;
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kHelp, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc < 2) return Usage("a command is missing");
  const std::string command = argv[1];
  if (command != "import" && command != "export") return Usage("unknown command " + command);
  const Arguments a = Parse(argc, argv, command == "import");
  if (!a.problem.empty()) return Usage(a.problem);
  return command == "import" ? Import(a) : Export(a);
}

}  // namespace

// A stop signal removes the temporary files (program_end.h); a failed
// allocation unwinds through the output sets, which remove theirs.
int main(int argc, char** argv) {
  vorlix::tool_output::StartProgram("vorlix-onnx");
  try {
    return RunCommand(argc, argv);
  } catch (const std::bad_alloc&) {
    return vorlix::tool_output::OutOfMemory();
  }
}
