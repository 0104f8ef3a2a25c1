// onnx_round_trip_test.cc: each fixture imported, pruned by a vorlix run
// with piped answers, exported, and run in ONNX Runtime: the runtime's MSE
// of the pruned model is the printed MSE of the table row that fixed the
// saved network, that of the original model the printed original MSE; and
// an import of an exported model gives the same files back.
#include <gtest/gtest.h>
#include <onnx/onnx_pb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "onnx_tool_run.h"
#include "run_vorlix.h"
#include "temp_dir.h"

namespace vorlix::testing {
namespace {

struct RoundTrip {
  std::string name;
  std::string data;
  std::string maxMse;
  int nin;
  int nout;
  int savedHidden;  // the hidden units the run keeps with that MaxMSE
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name << " MaxMSE " << c.maxMse; }

// Read from the pruning tables of vorlix runs on these fixtures: every
// kept count from all units down to none (zero-width layers) shows.
const RoundTrip kCases[] = {
    {"one_hidden", "one_hidden.csv", "0.01", 4, 3, 4},
    {"one_hidden", "one_hidden.csv", "0.05", 4, 3, 0},
    {"two_hidden", "two_hidden.csv", "0.005", 5, 2, 8},
    {"two_hidden", "two_hidden.csv", "0.0001", 5, 2, 11},
    {"two_hidden", "two_hidden.csv", "1", 5, 2, 0},
    {"no_bias", "no_bias.npy", "0.005", 3, 2, 2},
    {"matmul_add", "matmul_add.csv", "0.01", 4, 2, 2},
};

// The bound of the comparison, on the printed value. The printed value has
// 7 decimals, so up to 5e-8 of the 6e-8 is its own rounding.
double Bound(double printed) { return std::max(1e-5 * printed, 6e-8); }

double OriginalMse(const std::string& console) {
  std::smatch m;
  const std::regex line("Original sigmoid net training error;  MSE  = +([0-9.]+)");
  if (!std::regex_search(console, m, line)) throw std::runtime_error("no original MSE line");
  return std::stod(m[1]);
}

int SavedHidden(const std::string& console) {
  std::smatch m;
  if (!std::regex_search(console, m, std::regex("Saved network has +([0-9]+) hidden units")))
    throw std::runtime_error("no saved-network line");
  return std::stoi(m[1]);
}

// The MSE of the first row of the pruning table with Nh kept units.
double RowMse(const std::string& console, int nh) {
  const std::size_t heading = console.find("      MSE        Nh1      Nh2     Nh");
  if (heading == std::string::npos) throw std::runtime_error("no pruning table");
  std::istringstream lines(console.substr(heading));
  std::string line;
  std::getline(lines, line);
  const std::regex row(" +([0-9.]+) +([0-9]+) +([0-9]+) +([0-9]+)\r?");
  while (std::getline(lines, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) break;
    if (std::stoi(m[4]) == nh) return std::stod(m[1]);
  }
  throw std::runtime_error("no table row for Nh " + std::to_string(nh));
}

// Weights and thresholds held by the model's initializers.
int64_t InitializerValues(const std::string& path) {
  onnx::ModelProto model;
  std::ifstream in(path, std::ios::binary);
  if (!model.ParseFromIstream(&in)) throw std::runtime_error("cannot parse " + path);
  int64_t count = 0;
  for (const auto& t : model.graph().initializer()) {
    int64_t n = 1;
    for (int64_t d : t.dims()) n *= d;
    count += n;
  }
  return count;
}

// Weights and thresholds of a structure file whose layers are fed by all
// lower layers, as the save writes it: "Nl / Nu(1..Nl) / 1 ... 1".
int64_t ParameterCount(const std::string& structure) {
  std::istringstream in(structure);
  int nl = 0;
  in >> nl;
  std::vector<int64_t> nu(static_cast<std::size_t>(nl));
  for (auto& n : nu) in >> n;
  int64_t count = 0, below = nu[0];
  for (int k = 1; k < nl; ++k) {
    count += nu[static_cast<std::size_t>(k)] * (below + 1);
    below += nu[static_cast<std::size_t>(k)];
  }
  return count;
}

class OnnxRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(OnnxRoundTrip, PrunedModelRunsInOnnxRuntimeWithTheMseOfItsRow) {
  const std::string missing = OnnxRuntimeMissing();
  if (!missing.empty()) {
    if (std::getenv("VORLIX_REQUIRE_ORT")) FAIL() << missing;
    GTEST_SKIP() << missing;
  }
  const RoundTrip& c = GetParam();
  const TempDir dir;
  const ProgramRun import = RunOnnxTool(
      {"import", OnnxFixture(c.name + ".onnx"), "-o", "net", "--data", OnnxFixture(c.data)},
      dir.path());
  ASSERT_EQ(import.exit_code, 0) << import.err;

  const RunResult run =
      RunVorlix({{{"net.str", dir.Read("net.str")},
                  {"net.dat", dir.Read("net.dat")},
                  {"net.wts", dir.Read("net.wts")}},
                 "net.str\nnet.dat\n0\n0 0\nnet.wts\n" + c.maxMse + "\npruned.str\npruned.wts\n",
                 {}});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(SavedHidden(run.out), c.savedHidden);
  dir.Put("pruned.str", run.files.at("pruned.str"));
  dir.Put("pruned.wts", run.files.at("pruned.wts"));

  const ProgramRun exported =
      RunOnnxTool({"export", "pruned.str", "pruned.wts", "-o", "pruned.onnx"}, dir.path());
  ASSERT_EQ(exported.exit_code, 0) << exported.err;
  const int64_t parameters = ParameterCount(dir.Read("pruned.str"));
  EXPECT_EQ(InitializerValues(dir / "pruned.onnx"), parameters);
  EXPECT_NE(exported.out.find(", " + std::to_string(parameters) + " parameters\n"),
            std::string::npos)
      << exported.out;

  const double rowMse = RowMse(run.out, c.savedHidden);
  const double prunedMse = OnnxRuntimeMse(dir / "pruned.onnx", dir / "net.dat", c.nin, c.nout);
  EXPECT_NEAR(prunedMse, rowMse, Bound(rowMse));
  const double originalMse = OriginalMse(run.out);
  const double modelMse =
      OnnxRuntimeMse(OnnxFixture(c.name + ".onnx"), dir / "net.dat", c.nin, c.nout);
  EXPECT_NEAR(modelMse, originalMse, Bound(originalMse));

  const ProgramRun back = RunOnnxTool({"import", "pruned.onnx", "-o", "back"}, dir.path());
  ASSERT_EQ(back.exit_code, 0) << back.err;
  EXPECT_EQ(dir.Read("back.str"), dir.Read("pruned.str"));
  EXPECT_EQ(dir.Read("back.wts"), dir.Read("pruned.wts"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OnnxRoundTrip, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                           std::string name =
                               info.param.name + "_keeps_" + std::to_string(info.param.savedHidden);
                           return name;
                         });

// The imported network (each layer fed by the one below) exported and
// imported again gives the same files.
class OnnxReimport : public ::testing::TestWithParam<std::string> {};

TEST_P(OnnxReimport, ExportThenImportGivesTheSameFiles) {
  const TempDir dir;
  ASSERT_EQ(
      RunOnnxTool({"import", OnnxFixture(GetParam() + ".onnx"), "-o", "a"}, dir.path()).exit_code,
      0);
  const ProgramRun exported = RunOnnxTool({"export", "a.str", "a.wts", "-o", "a.onnx"}, dir.path());
  ASSERT_EQ(exported.exit_code, 0) << exported.err;
  ASSERT_EQ(RunOnnxTool({"import", "a.onnx", "-o", "b"}, dir.path()).exit_code, 0);
  EXPECT_EQ(dir.Read("b.str"), dir.Read("a.str"));
  EXPECT_EQ(dir.Read("b.wts"), dir.Read("a.wts"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OnnxReimport,
                         ::testing::Values("one_hidden", "two_hidden", "no_bias", "matmul_add"));

}  // namespace
}  // namespace vorlix::testing
