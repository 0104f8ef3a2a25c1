// onnx_files_test.cc: vorlix-onnx's files: export refusals of structures
// and weights vorlix cannot run, and failed writes (a full device, a
// missing folder) that leave no file and older files as they were.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "onnx_tool_run.h"
#include "run_vorlix.h"
#include "temp_dir.h"

namespace vorlix::testing {
namespace {

// A weights file: header 75, each value a record 4, its bytes, 4, end 130.
std::string WeightsBytes(const std::vector<float>& values) {
  std::string bytes(1, static_cast<char>(75));
  for (float v : values) {
    char b[4];
    std::memcpy(b, &v, 4);
    bytes += static_cast<char>(4);
    bytes.append(b, 4);
    bytes += static_cast<char>(4);
  }
  return bytes + static_cast<char>(130);
}

// 2 inputs, 1 hidden unit, 1 output, each layer fed by the one below:
// 2 + 1 weights, then 2 thresholds.
const std::string kStructure = "3\n2 1 1\n1 2\n";
const std::string kWeights = WeightsBytes({0.5f, -0.25f, 2.0f, 0.125f, -1.0f});

struct ExportRefusal {
  std::string name;
  std::string structure;
  std::string weights;
  std::string err;
};

void PrintTo(const ExportRefusal& c, std::ostream* os) { *os << c.name; }

const ExportRefusal kExportRefusals[] = {
    {"five_layers", "5\n1 1 1 1 1\n1 2 3 4\n", kWeights, "s.str: 5 layers; 2 to 4 are possible"},
    {"one_layer", "1\n3\n", kWeights, "s.str: 1 layers; 2 to 4 are possible"},
    {"units_41", "3\n2 41 1\n1 2\n", kWeights, "s.str: layer 2 has 41 units; 0 to 40 are possible"},
    {"no_outputs", "3\n2 1 0\n1 2\n", kWeights, "s.str: layer 3 has 0 units; 1 to 40 are possible"},
    {"source_above", "3\n2 1 1\n1 3\n", kWeights,
     "s.str: the source layer of layer 3 is 3; 1 to 2 are possible"},
    {"ends_early", "3\n2 1 1\n", kWeights, "s.str: the file ends before the source layers"},
    {"not_an_integer", "3\n2 x 1\n1 2\n", kWeights,
     "s.str: the unit counts: invalid integer value"},
    {"nan_weight", kStructure,
     WeightsBytes({0.5f, std::numeric_limits<float>::quiet_NaN(), 2.0f, 0.125f, -1.0f}),
     "w.wts: a weight or threshold that is not a finite number"},
    {"infinite_threshold", kStructure,
     WeightsBytes({0.5f, 0.25f, 2.0f, std::numeric_limits<float>::infinity(), -1.0f}),
     "w.wts: a weight or threshold that is not a finite number"},
};

class OnnxExportRefusal : public ::testing::TestWithParam<ExportRefusal> {};

TEST_P(OnnxExportRefusal, OneLineExitOneNoModel) {
  const TempDir dir;
  dir.Put("s.str", GetParam().structure);
  dir.Put("w.wts", GetParam().weights);
  const ProgramRun run = RunOnnxTool({"export", "s.str", "w.wts", "-o", "m.onnx"}, dir.path());
  EXPECT_EQ(run.err, "vorlix-onnx: " + GetParam().err + "\n");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"s.str", "w.wts"}));
}

INSTANTIATE_TEST_SUITE_P(Files, OnnxExportRefusal, ::testing::ValuesIn(kExportRefusals),
                         [](const auto& info) { return info.param.name; });

TEST(OnnxExport, WritesTheModelOrNothing) {
  const TempDir dir;
  dir.Put("s.str", kStructure);
  dir.Put("w.wts", kWeights);
  const ProgramRun ok = RunOnnxTool({"export", "s.str", "w.wts", "-o", "m.onnx"}, dir.path());
  EXPECT_EQ(ok.out, "Wrote m.onnx: layers 2 1 1, 5 parameters\n");
  EXPECT_EQ(ok.exit_code, 0) << ok.err;

  // A weights file too short for its structure is refused in one line.
  dir.Put("short.wts", WeightsBytes({0.5f, -0.25f}));
  const ProgramRun short_run =
      RunOnnxTool({"export", "s.str", "short.wts", "-o", "n.onnx"}, dir.path());
  EXPECT_EQ(short_run.err, "vorlix-onnx: short.wts: too short for the network of s.str\n");
  EXPECT_EQ(short_run.exit_code, 1);

  const ProgramRun same = RunOnnxTool({"export", "s.str", "w.wts", "-o", "w.wts"}, dir.path());
  EXPECT_EQ(same.err, "vorlix-onnx: w.wts: would replace the input w.wts\n");
  const ProgramRun folder =
      RunOnnxTool({"export", "s.str", "w.wts", "-o", "none/m.onnx"}, dir.path());
  EXPECT_EQ(folder.err, "vorlix-onnx: none/m.onnx: No such file or directory\n");
  EXPECT_EQ(FilesIn(dir.path()),
            (std::vector<std::string>{"m.onnx", "s.str", "short.wts", "w.wts"}));
  EXPECT_EQ(dir.Read("w.wts"), kWeights);
}

// A replaced file keeps its permission bits; a new one gets those of the
// umask, not the temporary file's 0600.
TEST(OnnxImportFiles, PermissionsOfReplacedAndNewFiles) {
  const TempDir dir;
  dir.Put("net.str", "old");
  ASSERT_EQ(chmod((dir / "net.str").c_str(), 0640), 0);
  const mode_t mask = umask(022);
  const ProgramRun run =
      RunOnnxTool({"import", OnnxFixture("one_hidden.onnx"), "-o", "net"}, dir.path());
  umask(mask);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  struct stat replaced {
  }, created{};
  ASSERT_EQ(stat((dir / "net.str").c_str(), &replaced), 0);
  ASSERT_EQ(stat((dir / "net.wts").c_str(), &created), 0);
  EXPECT_EQ(replaced.st_mode & 07777, 0640u);
  EXPECT_EQ(created.st_mode & 07777, 0644u);
  EXPECT_EQ(dir.Read("net.str"), ReadFileBytes(OnnxFixture("expected/one_hidden.str")));
}

// A tmpfs of a few pages made by the test, filled so that the named file no
// longer fits: the command fails naming it, leaves none of its files, and
// an older file of the same name keeps its bytes.
class FullDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    if (mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=12k") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount(dir_.path().c_str());
  }
  TempDir dir_;
  bool mounted_ = false;
};

TEST_F(FullDevice, NoFileWrittenAndOlderFilesKept) {
  const struct {
    std::size_t filler;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      // Three pages: the filler leaves none for the structure file, then one
      // for the structure file and none for the weights file.
      {12288,
       {"import", OnnxFixture("two_hidden.onnx"), "-o", "net"},
       "vorlix-onnx: net.str: no space left on device\n"},
      {8192,
       {"import", OnnxFixture("two_hidden.onnx"), "-o", "net"},
       "vorlix-onnx: net.wts: no space left on device\n"},
      // One for each network file, none for the data.
      {4096,
       {"import", OnnxFixture("two_hidden.onnx"), "-o", "net", "--data",
        OnnxFixture("two_hidden.csv")},
       "vorlix-onnx: net.dat: No space left on device\n"},
      {12288,
       {"export", OnnxFixture("expected/two_hidden.str"), OnnxFixture("expected/two_hidden.wts"),
        "-o", "net.str"},
       "vorlix-onnx: net.str: No space left on device\n"},
  };
  for (const auto& c : cases) {
    dir_.Put("net.str", "");  // an older file, no page
    dir_.Put("filler", std::string(c.filler, 'x'));
    const ProgramRun run = RunOnnxTool(c.args, dir_.path());
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(FilesIn(dir_.path()), (std::vector<std::string>{"filler", "net.str"}));
    EXPECT_EQ(dir_.Read("net.str"), "");
  }
}

}  // namespace
}  // namespace vorlix::testing
