// prune_cli_test.cc: vorlix-prune, the real executable, against the real
// vorlix dialogue on the same files (the table's text, the chosen row, the
// saved bytes), its ONNX models in ONNX Runtime, and its refusals.
#include <gtest/gtest.h>
#include <onnx/onnx_pb.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "onnx_tool_run.h"
#include "random_model.h"
#include "run_vorlix.h"
#include "temp_dir.h"
#include "tools/onnx/data_file.h"
#include "tools/onnx/net_files.h"

namespace vorlix::testing {
namespace {

// The program runs in the given folder, so relative names among the arguments, such as out.str,
// mean files there.
ProgramRun RunPrune(const std::vector<std::string>& args, const std::string& folder) {
  std::vector<std::string> argv = {VORLIX_PRUNE_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, folder);
}

// Binary mode keeps carriage returns and line feeds as they are, which the byte comparisons of
// saved files need. A file that cannot be opened gives an empty string, not an error.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A carriage return at the end of a line is dropped, so output with either kind of line end
// compares equal. Text after the last line feed still counts as a line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The MSE field admits asterisks, so an overflowed row counts as a row too. The three numbers
// behind it are the unit counts.
const std::regex kRow(" *[0-9.*]+ +[0-9]+ +[0-9]+ +[0-9]+");

// The table rows of the dialogue's console: every line after the heading
// that has the row's form, the layer-removal rows included.
std::vector<std::string> DialogueRows(const std::string& console) {
  std::vector<std::string> rows;
  bool inTable = false;
  for (const std::string& line : Lines(console)) {
    if (line == "      MSE        Nh1      Nh2     Nh") inTable = true;
    // This text ends the table only once the heading has been seen; the same line ahead of the
    // heading is passed over.
    if (line.starts_with("Original sigmoid net training error") && inTable) break;
    if (inTable && std::regex_match(line, kRow)) rows.push_back(line);
  }
  return rows;
}

// vorlix-prune's rows, cut to the dialogue's columns (36 characters).
std::vector<std::string> PruneRows(const std::string& out) {
  // No heading is looked for here: any line whose first 36 characters have the row's form counts,
  // and whatever columns follow are cut off before the comparison. The length is checked first, so
  // shorter lines drop out.
  std::vector<std::string> rows;
  for (const std::string& line : Lines(out))
    if (line.size() >= 36 && std::regex_match(line.substr(0, 36), kRow))
      rows.push_back(line.substr(0, 36));
  return rows;
}

// The limit is kept as text, so that the dialogue and the --max-mse option get the very same
// characters.
struct DialogueCase {
  std::string structure, weights, data, maxMse;
};

void PrintTo(const DialogueCase& c, std::ostream* os) { *os << c.structure << " " << c.maxMse; }

std::string Example(const std::string& name) { return SourcePath("examples/" + name); }
std::string Fixture(const std::string& name) { return OnnxFixture("expected/" + name); }

class PruneMatchesDialogue : public ::testing::TestWithParam<DialogueCase> {};

TEST_P(PruneMatchesDialogue, TableChoiceAndSavedBytes) {
  const DialogueCase& c = GetParam();
  RunInput input;
  input.files = {{"net.str", FileBytes(c.structure)},
                 {"net.wts", FileBytes(c.weights)},
                 {"net.dat", FileBytes(c.data)}};
  // The answers are read in order, one line each: the limit has to come after the weights file and
  // before the two names to save under. A line left out would shift all the answers behind it.
  input.stdin_bytes =
      "net.str\nnet.dat\n0\n0 0\nnet.wts\n" + c.maxMse + "\npruned.str\npruned.wts\n";
  const RunResult dialogue = RunVorlix(input);
  ASSERT_EQ(dialogue.exit_code, 0) << dialogue.err;
  const std::string console = dialogue.out;

  TempDir dir;
  // Only out.str is named; the name out.wts is derived from it, which the list of files at the end
  // confirms.
  const ProgramRun prune = RunPrune({c.structure, "--weights", c.weights, "--data", c.data,
                                     "--max-mse=" + c.maxMse, "-o", "out.str", "--json", "t.json"},
                                    dir.path());
  ASSERT_EQ(prune.exit_code, 0) << prune.err;

  // The rows are compared as text, so each printed digit and each space of padding has to agree,
  // not just the values.
  EXPECT_EQ(PruneRows(prune.out), DialogueRows(console));
  std::smatch m;
  // The match points into console, which is why the text is held in a named string. The search
  // after the next check reuses m, so this result must be used before it.
  ASSERT_TRUE(std::regex_search(console, m,
                                std::regex("(Original sigmoid net training error;"
                                           "  MSE  = +[0-9.]+)")));
  EXPECT_NE(prune.out.find(m[1].str() + "\n"), std::string::npos);

  // The dialogue's Nreq is its report's required number of hidden units.
  ASSERT_TRUE(std::regex_search(dialogue.files.at("Vorlix.out"), m,
                                std::regex("Required number of hidden units; +([0-9]+)")));
  // A second match object is needed because m still holds the dialogue's number for the comparison
  // below.
  std::smatch chosen;
  ASSERT_TRUE(std::regex_search(prune.out, chosen, std::regex("Chosen row [0-9]+: Nh ([0-9]+)")));
  EXPECT_EQ(chosen[1].str(), m[1].str());

  // Both saved files must agree byte for byte with the dialogue's, line ends included.
  EXPECT_EQ(dir.Read("out.str"), dialogue.files.at("pruned.str"));
  EXPECT_EQ(dir.Read("out.wts"), dialogue.files.at("pruned.wts"));
  // The full list also shows that vorlix-prune leaves no report or temporary file behind.
  EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"out.str", "out.wts", "t.json"}));
}

// The same network appears with different limits so that different rows can be chosen. A mean of
// squares is never below 0, so the limit of -1 is met by no row and tests what both programs do
// then.
INSTANTIATE_TEST_SUITE_P(
    Cases, PruneMatchesDialogue,
    ::testing::Values(
        DialogueCase{Example("diabetes/diabetes.str"), Example("diabetes/diabetes.wts"),
                     Example("diabetes/diabetes.dat"), "0.1228"},
        DialogueCase{Example("diabetes/diabetes.str"), Example("diabetes/diabetes.wts"),
                     Example("diabetes/diabetes.dat"), "0.3"},
        DialogueCase{Example("diabetes2/diabetes.str"), Example("diabetes2/diabetes.wts"),
                     Example("diabetes2/diabetes.dat"), "0.1177"},
        DialogueCase{Example("diabetes2/diabetes.str"), Example("diabetes2/diabetes.wts"),
                     Example("diabetes2/diabetes.dat"), "0.2"},
        DialogueCase{Fixture("two_hidden.str"), Fixture("two_hidden.wts"),
                     Fixture("two_hidden.dat"), "0.005"},
        DialogueCase{Fixture("one_hidden.str"), Fixture("one_hidden.wts"),
                     Fixture("one_hidden.dat"), "0.01"},
        DialogueCase{Fixture("one_hidden.str"), Fixture("one_hidden.wts"),
                     Fixture("one_hidden.dat"), "-1"}));

// The members of the JSON table's chosen row.
struct ChosenFigures {
  double mse = 0, validationMse = 0;
  int64_t parameters = 0;
};

// The JSON is read by its layout, not by a parser: one row per line after the "rows" line, counted
// from 0. For chosen row 2 the first getline takes the "rows" line and the loop then reads three
// lines, ending on row 2. A change to that layout must be followed here. Whatever cannot be found
// ends in an exception, which fails the test.
ChosenFigures Chosen(const std::string& json) {
  std::smatch m;
  if (!std::regex_search(json, m, std::regex("\"chosen\": \\{\"row\": ([0-9]+)")))
    throw std::runtime_error("no chosen row");
  const int row = std::stoi(m[1]);
  const std::size_t rows = json.find("\"rows\": [\n");
  std::istringstream lines(json.substr(rows));
  std::string line;
  std::getline(lines, line);
  for (int r = 0; r <= row; ++r) std::getline(lines, line);
  ChosenFigures f;
  if (!std::regex_search(line, m,
                         std::regex("\"mse\": ([^,]+), \"validation_mse\": ([^,]+), "
                                    "\"parameters\": ([0-9]+)")))
    throw std::runtime_error("no row " + std::to_string(row));
  // std::stod throws on text that is not a number, so this works only for a run that was given
  // --validation patterns and so has a validation MSE in its rows.
  f.mse = std::stod(m[1]);
  f.validationMse = std::stod(m[2]);
  f.parameters = std::stoll(m[3]);
  return f;
}

onnx::ModelProto Model(const std::string& path) {
  onnx::ModelProto model;
  if (!model.ParseFromString(FileBytes(path))) throw std::runtime_error("unreadable " + path);
  return model;
}

// Counts the numbers stored in the model: the elements of the initializers plus those of tensors
// inside Constant nodes. A tensor of 4 by 3 adds 12, and a scalar, having no dimensions, adds 1
// because the product starts at 1.
int64_t ModelValues(const onnx::ModelProto& model) {
  int64_t count = 0;
  const auto elements = [](const onnx::TensorProto& t) {
    int64_t n = 1;
    for (int64_t d : t.dims()) n *= d;
    return n;
  };
  for (const auto& t : model.graph().initializer()) count += elements(t);
  for (const auto& node : model.graph().node())
    if (node.op_type() == "Constant")
      for (const auto& a : node.attribute())
        if (a.has_t()) count += elements(a.t());
  return count;
}

// A model drawn here (RandomNetwork), its hidden layers of tanh as listed,
// with patterns drawn from [-3, 3) for inputs and [-1, 1) for targets.
struct DrawnModel {
  // The first and last entries of nu give the columns of inputs and targets in the patterns, so
  // they must equal nin and nout of the ExportCase. Entries of tanh are used directly as indexes
  // into TanhLayers.
  std::vector<int32_t> nu, ls;
  std::vector<int> tanh;
  int patterns = 0;
};

// The rule is an option and its value with one space between them, as the test splits it there.
// With an empty model name, data is not used and drawn supplies both model and patterns.
struct ExportCase {
  std::string model;  // in tests/data/onnx, or "" for a drawn one
  std::string data;   // its patterns as a feature data file
  int nin, nout;
  std::string rule;
  DrawnModel drawn{};
};

void PrintTo(const ExportCase& c, std::ostream* os) {
  if (c.model.empty()) {
    *os << "drawn";
    for (int32_t n : c.drawn.nu) *os << " " << n;
    if (!c.drawn.tanh.empty()) *os << " tanh";
  } else {
    *os << c.model;
  }
  *os << " " << c.rule;
}

// Patterns of nin inputs drawn from [-3, 3) and nout targets from [-1, 1),
// as a feature data file.
std::string DrawnPatterns(int nin, int nout, int count) {
  // The seed is fixed and the C++ standard fixes the sequence of mt19937, so each run gets the
  // same patterns. The scaling is done by hand because the library's distributions may give other
  // numbers on another standard library.
  std::mt19937 bits(9);
  auto draw = [&](double low, double high) {
    // The shift leaves 24 bits, and 2 to the power -24 scales them to [0, 1). For the range -3 to
    // 3, a draw of half the range (0x800000) gives 0.5 and so 0. The upper bound is not reached.
    return static_cast<float>(low + (bits() >> 8) * 0x1p-24 * (high - low));
  };
  std::string text;
  std::vector<float> row(static_cast<std::size_t>(nin + nout));
  for (int p = 0; p < count; ++p) {
    // One draw per column, inputs first and targets behind them, which is the column order of a
    // data file.
    for (int c = 0; c < nin + nout; ++c)
      row[static_cast<std::size_t>(c)] = c < nin ? draw(-3, 3) : draw(-1, 1);
    text += onnx_tool::PatternLine(row.data(), nin + nout) + "\n";
  }
  return text;
}

// The drawn model and its patterns in the folder: model.onnx (input
// "features", output "scores") and patterns.dat.
void PutDrawnModel(const DrawnModel& d, const TempDir& dir) {
  // The braces set every layer to false first; only the listed ones are then switched on.
  onnx_tool::TanhLayers tanh{};
  for (int k : d.tanh) tanh[static_cast<std::size_t>(k)] = true;
  onnx_tool::ModelLayout names;
  names.input = "features";
  names.output = "scores";
  dir.Put("model.onnx", TanhModel(RandomNetwork(d.nu, d.ls, 5), tanh, names));
  dir.Put("patterns.dat", DrawnPatterns(d.nu.front(), d.nu.back(), d.patterns));
}

class PruneExport : public ::testing::TestWithParam<ExportCase> {};

// The pruned model is run outside the tool: ONNX Runtime's MSE on the training and held-out
// patterns must match what the tool wrote in its table for the chosen row. That ties the exported
// weights to the figures the choice was based on.
TEST_P(PruneExport, RuntimeGivesTheRowsMseAndNamesAreKept) {
  // Without ONNX Runtime the test is skipped with the reason given, before any file is written.
  const std::string missing = OnnxRuntimeMissing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  const ExportCase& c = GetParam();
  TempDir dir;
  if (c.model.empty()) PutDrawnModel(c.drawn, dir);
  const std::string source = c.model.empty() ? dir / "model.onnx" : OnnxFixture(c.model);
  // Two thirds of the patterns to train on, the rest held out.
  const std::vector<std::string> lines =
      Lines(FileBytes(c.model.empty() ? dir / "patterns.dat" : c.data));
  std::string training, held;
  for (std::size_t i = 0; i < lines.size(); ++i) (i % 3 == 2 ? held : training) += lines[i] + "\n";
  dir.Put("train.dat", training);
  dir.Put("held.dat", held);
  // Split at the first space: "--max-increase 10%" becomes the option --max-increase and the value
  // 10%, passed as two arguments.
  const std::string rule = c.rule.substr(0, c.rule.find(' '));
  const std::string value = c.rule.substr(c.rule.find(' ') + 1);
  const ProgramRun run = RunPrune({source, "--data", "train.dat", "--validation", "held.dat", rule,
                                   value, "-o", "out.onnx", "--json", "t.json"},
                                  dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const ChosenFigures f = Chosen(dir.Read("t.json"));
  const double mse = OnnxRuntimeMse(dir / "out.onnx", dir / "train.dat", c.nin, c.nout);
  const double validationMse = OnnxRuntimeMse(dir / "out.onnx", dir / "held.dat", c.nin, c.nout);
  // The tolerance is relative, with a floor for small errors: an MSE of 0.1 may differ by 5e-6,
  // and below 0.002 the fixed 1e-7 applies.
  EXPECT_NEAR(mse, f.mse, std::max(5e-5 * f.mse, 1e-7));
  EXPECT_NEAR(validationMse, f.validationMse, std::max(5e-5 * f.validationMse, 1e-7));
  const onnx::ModelProto pruned = Model(dir / "out.onnx");
  const onnx::ModelProto original = Model(source);
  // The count covers all stored tensors, so a unit left behind, or an extra constant in the file,
  // would show up as a difference from the table's parameters.
  EXPECT_EQ(ModelValues(pruned), f.parameters);
  EXPECT_EQ(pruned.graph().input(0).name(), original.graph().input(0).name());
  EXPECT_EQ(pruned.graph().output(0).name(), original.graph().output(0).name());
}

// The cases include keeping no hidden unit at all (--keep 0) and drawn networks of up to 512
// hidden units. In a drawn case the numbers of inputs and outputs stand twice, once as nin and
// nout and once at the ends of the layer list, and have to be changed together.
INSTANTIATE_TEST_SUITE_P(
    Cases, PruneExport,
    ::testing::Values(
        ExportCase{"two_hidden.onnx", OnnxFixture("expected/two_hidden.dat"), 5, 2, "--keep 4"},
        ExportCase{"two_hidden.onnx", OnnxFixture("expected/two_hidden.dat"), 5, 2,
                   "--max-increase 10%"},
        ExportCase{"one_hidden.onnx", OnnxFixture("expected/one_hidden.dat"), 4, 3, "--keep 6"},
        ExportCase{"one_hidden.onnx", OnnxFixture("expected/one_hidden.dat"), 4, 3, "--keep 0"},
        ExportCase{"matmul_add.onnx", OnnxFixture("expected/matmul_add.dat"), 4, 2,
                   "--max-mse 0.01"},
        ExportCase{"", "", 5, 2, "--keep 3", {{5, 8, 2}, {1, 2}, {2}, 150}},
        ExportCase{"", "", 5, 2, "--keep 6", {{5, 7, 4, 2}, {1, 2, 3}, {2, 3}, 150}},
        ExportCase{"", "", 5, 2, "--keep 9", {{5, 7, 4, 2}, {1, 1, 1}, {3}, 150}},
        ExportCase{"", "", 8, 2, "--keep 70", {{8, 64, 64, 2}, {1, 2, 3}, {2}, 120}},
        ExportCase{"", "", 8, 2, "--keep 100", {{8, 256, 2}, {1, 2}, {}, 90}},
        ExportCase{"", "", 8, 2, "--keep 300", {{8, 256, 256, 2}, {1, 2, 3}, {2, 3}, 30}}));

// The line is the message alone; the test adds the program's name in front and the line feed
// behind.
struct Refusal {
  std::vector<std::string> args;  // in a folder holding net.str, net.wts, net.dat
  std::string line;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.line; }

class PruneRefuses : public ::testing::TestWithParam<Refusal> {};

// Standard error must hold exactly one line, and the folder must list the same four files as
// before, even where the arguments name an output such as t.json. The file short.dat is there for
// the case with too few columns.
TEST_P(PruneRefuses, OneLineExitOneNoFile) {
  const Refusal& c = GetParam();
  TempDir dir;
  dir.Put("net.str", FileBytes(Example("diabetes/diabetes.str")));
  dir.Put("net.wts", FileBytes(Example("diabetes/diabetes.wts")));
  dir.Put("net.dat", FileBytes(Example("diabetes/diabetes.dat")));
  dir.Put("short.dat", "1 2 3\n");
  const ProgramRun run = RunPrune(c.args, dir.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "vorlix-prune: " + c.line + "\n");
  EXPECT_EQ(FilesIn(dir.path()),
            (std::vector<std::string>{"net.dat", "net.str", "net.wts", "short.dat"}));
}

const std::vector<std::string> kNet = {"net.str", "--weights", "net.wts", "--data", "net.dat"};

// The base arguments are complete by themselves, so the refusal comes from what a case adds.
std::vector<std::string> Net(std::vector<std::string> more) {
  std::vector<std::string> args = kNet;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Some cases also fix which check comes first. The file m.onnx does not exist, yet the message is
// about --weights, so the options are checked before the model is opened. The case --keep 17 needs
// the network read, as its message gives the 16 units.
INSTANTIATE_TEST_SUITE_P(
    Cases, PruneRefuses,
    ::testing::Values(
        Refusal{{}, "a model file is needed (vorlix-prune --help)"},
        Refusal{{"net.str", "--data", "net.dat"}, "net.str: a structure file needs --weights"},
        Refusal{{"m.onnx", "--weights", "net.wts", "--data", "net.dat"},
                "--weights is for a structure file, not an ONNX model"},
        Refusal{{"net.str", "--weights", "net.wts"}, "--data is missing"},
        Refusal{Net({"--frobnicate"}), "unknown option --frobnicate"},
        Refusal{Net({"--keep"}), "--keep needs a value"},
        Refusal{Net({"--keep="}), "--keep needs a value"},
        Refusal{Net({"--data", "x"}), "--data given twice"},
        Refusal{Net({"--keep", "2", "--max-mse", "1"}),
                "--max-mse, --max-increase and --keep: one of them at most"},
        Refusal{Net({"--max-mse", "abc"}), "--max-mse needs a number, not abc"},
        Refusal{Net({"--max-increase", "-5"}),
                "--max-increase needs a percentage of at least 0 (10% or 10), not -5"},
        Refusal{Net({"--keep", "-1"}), "--keep needs a count of hidden units, not -1"},
        Refusal{Net({"--keep", "17", "-o", "x.onnx"}),
                "--keep 17: the network has 16 hidden units"},
        Refusal{Net({"--by", "test"}), "--by takes training or validation, not test"},
        Refusal{Net({"--by", "validation", "--keep", "1"}), "--by validation needs --validation"},
        Refusal{Net({"-o", "x.onnx"}),
                "-o needs a row chosen (--max-mse, --max-increase or --keep)"},
        Refusal{Net({"--keep", "1", "-o", "x.txt"}),
                "-o x.txt: the name must end in .onnx or .str"},
        Refusal{Net({"--keep", "1", "-o", ".str"}),
                "-o .str: no name for the files (-o net.str writes net.str and net.wts)"},
        Refusal{Net({"--json", "net.dat"}), "net.dat: would replace the input net.dat"},
        Refusal{Net({"--json", "a.json", "--plot", "a.json"}), "a.json: named for two outputs"},
        Refusal{Net({"--threads", "0"}), "--threads needs a count of 1 to 256, not 0"},
        Refusal{{"net.str", "--weights", "net.wts", "--data", "short.dat", "--json", "t.json"},
                "short.dat line 1 has 3 columns; the model needs 11 (10 inputs + 1 outputs)"},
        Refusal{{"net.str", "--weights", "net.wts", "--data", "absent.dat"},
                "absent.dat: No such file or directory"},
        Refusal{Net({"extra"}), "one model file, not extra too"}));

// With "-" the JSON takes standard output and the table moves to standard error, so the output can
// be piped into a JSON reader. The chosen member is present as null, not left out, and no file is
// written.
TEST(PruneCommand, WithoutAChoiceTheJsonSaysChosenNull) {
  TempDir dir;
  const ProgramRun run =
      RunPrune({Example("diabetes/diabetes.str"), "--weights", Example("diabetes/diabetes.wts"),
                "--data", Example("diabetes/diabetes.dat"), "--json", "-"},
               dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("\"chosen\": null\n}"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("      MSE        Nh1      Nh2     Nh"), std::string::npos);
  EXPECT_TRUE(FilesIn(dir.path()).empty());
}

// A limit that no row meets still exits with 0; only a warning tells. Rows count from 0, so row 16
// is the one with all 16 units. Its 193 parameters are 16 units with 10 weights and a bias each
// (176), plus 16 weights and a bias for the output (17).
TEST(PruneCommand, AWarningWhenNoRowMeetsTheLimit) {
  TempDir dir;
  const ProgramRun run =
      RunPrune({Example("diabetes/diabetes.str"), "--weights", Example("diabetes/diabetes.wts"),
                "--data", Example("diabetes/diabetes.dat"), "--max-mse", "0.01"},
               dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("Chosen row 16: Nh 16 (Nh1 16, Nh2 0), MSE .1169925 (max-mse .0100000 "
                         "on the training MSE)\nParameters: 193 -> 193\nwarning: no row meets "
                         "the limit; the last row (every unit kept) is chosen\n"),
            std::string::npos)
      << run.out;
}

// A structure file of more than the dialogue's 40 units a layer is read up
// to the engine's 256: its table is that of the same network as an ONNX
// model. vorlix-onnx export keeps the dialogue's limit.
TEST(PruneCommand, StructureFilesUpToTheEnginesUnits) {
  TempDir dir;
  // Both hidden layers, 100 and 60 units, are above the dialogue's 40 and below the engine's 256.
  const onnx_tool::Mlp net = RandomNetwork({6, 100, 60, 2}, {1, 1, 1}, 3);
  dir.Put("net.str", "");
  dir.Put("net.wts", "");
  std::string err;
  ASSERT_TRUE(onnx_tool::WriteNetworkFiles(net, dir / "net.str", dir / "net.wts", &err)) << err;
  std::string model;
  ASSERT_TRUE(onnx_tool::WriteModel(net, &model, &err)) << err;
  dir.Put("net.onnx", model);
  dir.Put("net.dat", DrawnPatterns(6, 2, 60));
  const ProgramRun files =
      RunPrune({"net.str", "--weights", "net.wts", "--data", "net.dat", "--json", "-"}, dir.path());
  ASSERT_EQ(files.exit_code, 0) << files.err;
  const ProgramRun onnx = RunPrune({"net.onnx", "--data", "net.dat", "--json", "-"}, dir.path());
  ASSERT_EQ(onnx.exit_code, 0) << onnx.err;
  // The whole JSON must be equal, so the figures may not depend on which of the two forms the
  // network was read from.
  EXPECT_EQ(files.out, onnx.out);
  // Equal outputs alone would not show that the layers were read in full, so their sizes are
  // checked as well.
  EXPECT_NE(files.out.find("\"layers\": [6, 100, 60, 2]"), std::string::npos) << files.out;

  // Layers are counted from 1 with the inputs as the first, so the hidden layer of 100 units is
  // layer 2 in the message.
  const ProgramRun exported =
      RunOnnxTool({"export", "net.str", "net.wts", "-o", "out.onnx"}, dir.path());
  EXPECT_EQ(exported.exit_code, 1);
  EXPECT_EQ(exported.err, "vorlix-onnx: net.str: layer 2 has 100 units; 0 to 40 are possible\n");

  // One unit above the limit of 256. The weights file belongs to another network, but the
  // structure is refused first, so it does not matter here.
  dir.Put("wide.str", "3\n6 257 2\n1 1\n");
  const ProgramRun refused =
      RunPrune({"wide.str", "--weights", "net.wts", "--data", "net.dat"}, dir.path());
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "vorlix-prune: wide.str: layer 2 has 257 units; 0 to 256 are possible\n");
}

}  // namespace
}  // namespace vorlix::testing
