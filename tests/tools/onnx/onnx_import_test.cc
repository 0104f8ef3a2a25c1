// onnx_import_test.cc: vorlix-onnx import on real exports: the files it
// writes (expected bytes from the reference model), the data dialects, and
// every refusal: one line on standard error, exit 1, no file written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "onnx_tool_run.h"
#include "run_vorlix.h"
#include "temp_dir.h"

namespace vorlix::testing {
namespace {

std::string Expected(const std::string& name) {
  return ReadFileBytes(OnnxFixture("expected/" + name));
}

struct Accepted {
  std::string model;
  std::string data;
  std::string out;
};

void PrintTo(const Accepted& c, std::ostream* os) { *os << c.model; }

const Accepted kAccepted[] = {
    {"one_hidden", "one_hidden.csv",
     "Wrote net.str, net.wts and net.dat (120 patterns): layers 4 6 3, 51 parameters\n"},
    {"two_hidden", "two_hidden.csv",
     "Wrote net.str, net.wts and net.dat (120 patterns): layers 5 7 4 2, 84 parameters\n"},
    {"no_bias", "no_bias.npy",
     "Wrote net.str, net.wts and net.dat (100 patterns): layers 3 5 2, 32 parameters\n"},
    {"matmul_add", "matmul_add.csv",
     "Wrote net.str, net.wts and net.dat (100 patterns): layers 4 5 3 2, 51 parameters\n"},
};

class OnnxImport : public ::testing::TestWithParam<Accepted> {};

TEST_P(OnnxImport, WritesTheFilesOfTheReferenceModel) {
  const Accepted& c = GetParam();
  const TempDir dir;
  const ProgramRun run = RunOnnxTool(
      {"import", OnnxFixture(c.model + ".onnx"), "-o", "net", "--data", OnnxFixture(c.data)},
      dir.path());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"net.dat", "net.str", "net.wts"}));
  EXPECT_EQ(dir.Read("net.str"), Expected(c.model + ".str"));
  EXPECT_EQ(dir.Read("net.wts"), Expected(c.model + ".wts"));
  EXPECT_EQ(dir.Read("net.dat"), Expected(c.model + ".dat"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OnnxImport, ::testing::ValuesIn(kAccepted),
                         [](const auto& info) { return info.param.model; });

TEST(OnnxImport, WithoutDataWritesOnlyTheNetworkAndReplacesOldFiles) {
  const TempDir dir;
  dir.Put("net.str", "old");
  dir.Put("net.wts", "old");
  const ProgramRun run =
      RunOnnxTool({"import", OnnxFixture("one_hidden.onnx"), "-o", "net"}, dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "Wrote net.str, net.wts: layers 4 6 3, 51 parameters\n");
  EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"net.str", "net.wts"}));
  EXPECT_EQ(dir.Read("net.wts"), Expected("one_hidden.wts"));
}

// A real export of two tanh hidden layers becomes the sigmoid network of
// the same function (expected bytes from make_tanh_expected.py).
TEST(OnnxImport, TanhLayersBecomeSigmoidLayers) {
  const TempDir dir;
  const ProgramRun run = RunOnnxTool({"import", OnnxFixture("tanh.onnx"), "-o", "net"}, dir.path());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "Wrote net.str, net.wts: layers 3 4 4 1, 41 parameters\n");
  EXPECT_EQ(dir.Read("net.str"), Expected("tanh.str"));
  EXPECT_EQ(dir.Read("net.wts"), Expected("tanh.wts"));
}

// The dialects of CSV text, each with the .dat it gives: shortest text of
// the binary32 nearest to the binary64 nearest to the text.
struct Dialect {
  std::string name;
  std::string csv;
  std::string dat;
};

void PrintTo(const Dialect& c, std::ostream* os) { *os << c.name; }

// one_hidden.onnx takes 4 inputs and 3 outputs: 7 columns.
const Dialect kDialects[] = {
    {"comma_header_crlf", "a,b,c,d,e,f,g\r\n1,2,3,4,5,6,7\r\n", "1 2 3 4 5 6 7\n"},
    {"semicolon", "0.1;-0.5;1e3;+2;.25;7.;-0\n", "0.1 -0.5 1000 2 0.25 7 -0\n"},
    {"tab_quoted_header", "\"x1\"\t\"x2\"\tx3\tx4\ty1\ty2\ty3\n\"1\"\t2\t3\t4\t5\t6\t7\n",
     "1 2 3 4 5 6 7\n"},
    {"blanks_and_empty_lines", "  1  2\t3 4 5 6 7  \n\n8 9 10 11 12 13 14\n",
     "1 2 3 4 5 6 7\n8 9 10 11 12 13 14\n"},
    // 0.1 is no binary32; 1e-45 the smallest subnormal; 3.4028235e38 the
    // largest finite value; 16777217 rounds to even; 1.0000000596046447754
    // lies just above the midpoint between 1 and the next binary32, but its
    // nearest binary64 is that midpoint, which rounds to even: 1. Fixed
    // notation shows the whole integer part (123456792, as long as 123456790).
    {"rounding", "0.1,1e-45,3.4028235e38,16777217,1.0000000596046447754,0.000123,123456789\n",
     "0.1 1e-45 3.4028235e+38 16777216 1 0.000123 123456792\n"},
    // Below the binary64 range a value reads as zero of its sign, as vorlix
    // reads it; 1e-46, a binary64, rounds to binary32 zero.
    {"below_binary64", "1e-400,-1e-400,-.5e-999999,0.0001e-320,1e-46,-1e-46,2\n",
     "0 -0 -0 0 0 -0 2\n"},
};

class OnnxImportDialect : public ::testing::TestWithParam<Dialect> {};

TEST_P(OnnxImportDialect, GivesTheShortestBinary32Text) {
  const TempDir dir;
  dir.Put("data.csv", GetParam().csv);
  const ProgramRun run = RunOnnxTool(
      {"import", OnnxFixture("one_hidden.onnx"), "-o", "net", "--data", "data.csv"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(dir.Read("net.dat"), GetParam().dat);
}

INSTANTIATE_TEST_SUITE_P(Csv, OnnxImportDialect, ::testing::ValuesIn(kDialects),
                         [](const auto& info) { return info.param.name; });

// Data from a pipe, read once from its start as a file is.
TEST(OnnxImportData, FromAFifo) {
  const TempDir dir;
  const std::string fifo = dir / "data.fifo";
  if (mkfifo(fifo.c_str(), 0600) != 0) GTEST_SKIP() << "cannot make a FIFO here";
  std::thread writer([&] {
    std::ofstream out(fifo, std::ios::binary);
    out << "x1,x2,x3,x4,y1,y2,y3\n1,2,3,4,5,6,7\n0.5,0.25,0,-1,2,3,4\n";
  });
  const ProgramRun run = RunOnnxTool(
      {"import", OnnxFixture("one_hidden.onnx"), "-o", "net", "--data", "data.fifo"}, dir.path());
  writer.join();
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(dir.Read("net.dat"), "1 2 3 4 5 6 7\n0.5 0.25 0 -1 2 3 4\n");
}

// A refusal: the arguments, the files put in the folder first, and the one
// line expected on standard error.
struct Refusal {
  std::string name;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> files;
  std::string err;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> ImportModel(const std::string& fixture) {
  return {"import", OnnxFixture(fixture), "-o", "net"};
}

std::vector<std::string> ImportData(const std::string& data) {
  return {"import", OnnxFixture("one_hidden.onnx"), "-o", "net", "--data", data};
}

std::string Rows(int rows, const std::string& row) {
  std::string text;
  for (int i = 0; i < rows; ++i) text += row;
  return text;
}

// A .npy file: header dictionary and data bytes.
std::string Npy(const std::string& dict, const std::string& data) {
  std::string header = dict;
  while ((10 + header.size() + 1) % 64 != 0) header += ' ';
  header += '\n';
  std::string bytes = "\x93NUMPY\x01";
  bytes += '\0';
  bytes += static_cast<char>(header.size() & 0xff);
  bytes += static_cast<char>(header.size() >> 8);
  return bytes + header + data;
}

std::string Doubles(std::vector<double> values) {
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * 8);
}

const std::string kFixtures = OnnxFixture("");

std::vector<Refusal> Refusals() {
  const std::string m = "vorlix-onnx: " + kFixtures;
  return {
      {"relu",
       ImportModel("refused_relu.onnx"),
       {},
       m + "refused_relu.onnx: node '/1/Relu' (Relu): activation Relu is not possible; "
           "hidden units are logistic sigmoid units\n"},
      {"sigmoid_output",
       ImportModel("refused_sigmoid_output.onnx"),
       {},
       m + "refused_sigmoid_output.onnx: node '/3/Sigmoid' (Sigmoid): a Sigmoid after the "
           "last layer; the output layer must be linear\n"},
      {"three_hidden",
       ImportModel("refused_three_hidden.onnx"),
       {},
       m + "refused_three_hidden.onnx: node '/5/Sigmoid' (Sigmoid): a third hidden layer; at "
           "most two hidden layers are possible\n"},
      {"units_41",
       ImportModel("refused_41_units.onnx"),
       {},
       m + "refused_41_units.onnx: node '/0/Gemm' (Gemm): a layer of 41 units; at most 40 are "
           "possible\n"},
      {"missing_model",
       {"import", "nothing.onnx", "-o", "net"},
       {},
       "vorlix-onnx: nothing.onnx: No such file or directory\n"},
      {"columns",
       ImportData("d.csv"),
       {{"d.csv", "1,2,3,4,5,6\n"}},
       "vorlix-onnx: d.csv line 1 has 6 columns; the model needs 7 (4 inputs + 3 outputs)\n"},
      {"columns_later_row",
       ImportData("d.csv"),
       {{"d.csv", "1,2,3,4,5,6,7\n1,2,3,4,5,6,7,8\n"}},
       "vorlix-onnx: d.csv line 2 has 8 columns; the model needs 7 (4 inputs + 3 outputs)\n"},
      {"not_a_number",
       ImportData("d.csv"),
       {{"d.csv", "1,2,3,4,5,6,7\n1,2,x3,4,5,6,7\n"}},
       "vorlix-onnx: d.csv line 2 column 3: \"x3\" is not a number\n"},
      {"empty_field",
       ImportData("d.csv"),
       {{"d.csv", "1,2,,4,5,6,7\n"}},
       "vorlix-onnx: d.csv line 1 column 3: \"\" is not a number\n"},
      {"nan",
       ImportData("d.csv"),
       {{"d.csv", "1,2,nan,4,5,6,7\n"}},
       "vorlix-onnx: d.csv line 1 column 3: nan is not a finite binary32 number\n"},
      {"beyond_binary32",
       ImportData("d.csv"),
       {{"d.csv", "1,2,3,4,5,6,3.5e38\n"}},
       "vorlix-onnx: d.csv line 1 column 7: 3.5e38 is not a finite binary32 number\n"},
      {"beyond_binary64",
       ImportData("d.csv"),
       {{"d.csv", "1,2,3,4,5,6,-1e400\n"}},
       "vorlix-onnx: d.csv line 1 column 7: -1e400 is not a finite binary32 number\n"},
      // Control characters, a NUL among them, are shown as '?', and what
      // follows them is quoted too.
      {"nul_in_a_value",
       ImportData("d.csv"),
       {{"d.csv", std::string("1,2,a\0b\x1b[1mc,4,5,6,7\n", 21)}},
       "vorlix-onnx: d.csv line 1 column 3: \"a?b?[1mc\" is not a number\n"},
      {"no_patterns_empty",
       ImportData("d.csv"),
       {{"d.csv", ""}},
       "vorlix-onnx: d.csv holds no patterns\n"},
      {"no_patterns_header_only",
       ImportData("d.csv"),
       {{"d.csv", "x1,x2,x3,x4,y1,y2,y3\n"}},
       "vorlix-onnx: d.csv holds no patterns\n"},
      {"no_patterns_blank_lines",
       ImportData("d.csv"),
       {{"d.csv", "\n  \n\t\r\n"}},
       "vorlix-onnx: d.csv holds no patterns\n"},
      {"no_patterns_npy",
       ImportData("d.npy"),
       {{"d.npy", Npy("{'descr': '<f8', 'fortran_order': False, 'shape': (0, 7), }", "")}},
       "vorlix-onnx: d.npy holds no patterns\n"},
      {"endless_line",
       ImportData("/dev/zero"),
       {},
       "vorlix-onnx: /dev/zero line 1 is longer than 1048576 characters\n"},
      {"rows_100001",
       ImportData("d.csv"),
       {{"d.csv", Rows(100001, "1 2 3 4 5 6 7\n")}},
       "vorlix-onnx: d.csv has more than 100000 rows\n"},
      {"npy_columns",
       ImportData("d.npy"),
       {{"d.npy",
         Npy("{'descr': '<f8', 'fortran_order': False, 'shape': (1, 2), }", Doubles({1, 2}))}},
       "vorlix-onnx: d.npy: an array of 2 columns; the model needs 7 (4 inputs + 3 outputs)\n"},
      {"npy_int",
       ImportData("d.npy"),
       {{"d.npy", Npy("{'descr': '<i8', 'fortran_order': False, 'shape': (1, 7), }",
                      Doubles({1, 2, 3, 4, 5, 6, 7}))}},
       "vorlix-onnx: d.npy: an array of '<i8', not float32 or float64\n"},
      {"npy_type_with_nul",
       ImportData("d.npy"),
       {{"d.npy",
         Npy(std::string("{'descr': '<i\0\n8', 'fortran_order': False, 'shape': (1, 7), }", 61),
             Doubles({1, 2, 3, 4, 5, 6, 7}))}},
       "vorlix-onnx: d.npy: an array of '<i??8', not float32 or float64\n"},
      {"npy_short",
       ImportData("d.npy"),
       {{"d.npy", Npy("{'descr': '<f8', 'fortran_order': False, 'shape': (2, 7), }",
                      Doubles({1, 2, 3, 4, 5, 6, 7}))}},
       "vorlix-onnx: d.npy: holds 56 bytes of data, not 112\n"},
      {"npy_3d",
       ImportData("d.npy"),
       {{"d.npy", Npy("{'descr': '<f8', 'fortran_order': False, 'shape': (1, 7, 1), }",
                      Doubles({1, 2, 3, 4, 5, 6, 7}))}},
       "vorlix-onnx: d.npy: an array of more than 2 dimensions\n"},
      {"npy_infinity",
       ImportData("d.npy"),
       {{"d.npy", Npy("{'descr': '<f8', 'fortran_order': False, 'shape': (1, 7), }",
                      Doubles({1, 2, 3, 4, 5, 6, 1e300}))}},
       "vorlix-onnx: d.npy: row 1 column 7 is not a finite binary32 number\n"},
      {"model_would_be_replaced",
       {"import", "net.wts", "-o", "net"},
       {{"net.wts", ReadFileBytes(OnnxFixture("one_hidden.onnx"))}},
       "vorlix-onnx: net.wts: the model would be replaced by net.wts\n"},
      {"data_would_be_replaced",
       {"import", OnnxFixture("one_hidden.onnx"), "-o", "net", "--data", "net.dat"},
       {{"net.dat", "1 2 3 4 5 6 7\n"}},
       "vorlix-onnx: net.dat: the data file would be replaced by net.dat\n"},
  };
}

class OnnxImportRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(OnnxImportRefusal, OneLineExitOneNoFileWritten) {
  const Refusal& c = GetParam();
  const TempDir dir;
  std::vector<std::string> before;
  for (const auto& [name, bytes] : c.files) {
    dir.Put(name, bytes);
    before.push_back(name);
  }
  const ProgramRun run = RunOnnxTool(c.args, dir.path());
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(FilesIn(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, OnnxImportRefusal, ::testing::ValuesIn(Refusals()),
                         [](const auto& info) { return info.param.name; });

// The paths of everything in a folder and its subfolders, sorted.
std::vector<std::string> Tree(const std::string& folder) {
  std::vector<std::string> paths;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    paths.push_back(std::filesystem::relative(e.path(), folder).string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

// A trailing extension of one of the files, one only, is dropped from the
// name given with -o.
TEST(OnnxImportName, ATrailingExtensionIsDropped) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"net.str", "net"},         {"net.wts", "net"},         {"net.dat", "net"},
      {"sub/net.str", "sub/net"}, {"net.str.wts", "net.str"}, {"net.strx", "net.strx"},
  };
  for (const auto& [given, name] : cases) {
    const TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    dir.Put("d.csv", "1 2 3 4 5 6 7\n");
    const ProgramRun run = RunOnnxTool(
        {"import", OnnxFixture("one_hidden.onnx"), "-o", given, "--data", "d.csv"}, dir.path());
    EXPECT_EQ(run.exit_code, 0) << given << ": " << run.err;
    EXPECT_EQ(run.out, "Wrote " + name + ".str, " + name + ".wts and " + name +
                           ".dat (1 patterns): layers 4 6 3, 51 parameters\n");
    std::vector<std::string> expected = {"d.csv", "sub", name + ".dat", name + ".str",
                                         name + ".wts"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Tree(dir.path()), expected) << given;
    EXPECT_EQ(dir.Read(name + ".wts"), Expected("one_hidden.wts")) << given;
    EXPECT_EQ(dir.Read(name + ".dat"), "1 2 3 4 5 6 7\n") << given;
  }
}

// A name that leaves no file name (a folder, an extension alone) is
// refused: nothing is written, in the folder or beside it.
TEST(OnnxImportName, ANameWithoutAFileNameIsRefused) {
  for (const std::string given : {"sub/", "sub//", "sub/.str", ".dat", "/"}) {
    const TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    const ProgramRun run =
        RunOnnxTool({"import", OnnxFixture("one_hidden.onnx"), "-o", given}, dir.path());
    EXPECT_EQ(run.err, "vorlix-onnx: -o " + given +
                           ": no name for the files (-o net writes net.str and net.wts)\n");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Tree(dir.path()), std::vector<std::string>{"sub"}) << given;
  }
}

// Usage errors name the problem, show the usage and exit with 1.
TEST(OnnxToolUsage, ProblemsOfTheCommandLine) {
  const TempDir dir;
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "a command is missing"},
      {{"convert"}, "unknown command convert"},
      {{"import", "m.onnx"}, "-o is missing"},
      {{"import", "m.onnx", "-o"}, "-o needs a value"},
      {{"import", "m.onnx", "-o", "a", "-o", "b"}, "-o given twice"},
      {{"import", "-o", "a"}, "import takes one model file"},
      {{"export", "a.str", "-o", "m.onnx"}, "export takes a structure file and a weights file"},
      {{"export", "a.str", "a.wts", "--data", "d", "-o", "m.onnx"}, "unknown option --data"},
  };
  for (const auto& [args, problem] : cases) {
    const ProgramRun run = RunOnnxTool(args, dir.path());
    EXPECT_EQ(run.exit_code, 1) << problem;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "vorlix-onnx: " + problem);
    EXPECT_NE(run.err.find("usage: vorlix-onnx import MODEL.onnx -o NAME [--data FILE]"),
              std::string::npos);
  }
  EXPECT_TRUE(FilesIn(dir.path()).empty());
  const ProgramRun help = RunOnnxTool({"--help"}, dir.path());
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("vorlix-onnx export STRUCTURE WEIGHTS -o MODEL.onnx"), std::string::npos);
  // The limits of each command, as the refusals hold them.
  EXPECT_NE(
      help.out.find("      Limits: a model of at most 64 MB and 10000 nodes, 1 to 40 inputs,\n"
                    "      1 to 40 outputs, at most two hidden layers of at most 40 units;\n"
                    "      FILE of 1 to 100000 patterns.\n"),
      std::string::npos)
      << help.out;
  EXPECT_NE(help.out.find("Limits: 2 to 4 layers, 1 to 40 inputs, 1 to 40\n"
                          "      outputs, at most 40 units in a hidden layer.\n"),
            std::string::npos)
      << help.out;
}

}  // namespace
}  // namespace vorlix::testing
