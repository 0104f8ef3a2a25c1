// options_test.cc: "--help" and "--version" as the only argument print the
// usage or the version and touch no file; every other argument is a
// filename as before.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "run_vorlix.h"
#include "same_bytes.h"

namespace vorlix::testing {
namespace {

// Files of an earlier run in the folder, which an option must leave as
// they are (a run would replace the report and take the run lock).
const std::map<std::string, std::string> kEarlierRun = {{"Vorlix.out", "old report\r\n"},
                                                        {"junk1", "old store"}};

TEST(OptionsTest, VersionPrintsTheVersionLineAndTouchesNoFile) {
  RunInput in;
  in.files = kEarlierRun;
  in.args = {"--version"};
  RunResult r = RunVorlix(in);
  EXPECT_EQ(r.out, "Vorlix version 1.104\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.files, kEarlierRun);
}

TEST(OptionsTest, HelpPrintsTheUsageAndTouchesNoFile) {
  RunInput in;
  in.files = kEarlierRun;
  in.args = {"--help"};
  in.stdin_bytes = "net.str\n";  // never read
  RunResult r = RunVorlix(in);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.files, kEarlierRun);
  EXPECT_EQ(r.out.rfind("Usage: vorlix [NAME ...]\r\n       vorlix --help | --version\r\n", 0), 0u)
      << r.out;
  // The dialogue's order, the files written, the setting and the manual.
  std::size_t at = 0;
  for (const char* part :
       {"the network structure file", "the feature data file", "the number of patterns",
        "the first and last pattern", "the weights file", "the maximum acceptable MSE",
        "the new structure file", "the new weights file", "Vorlix.out", "junk1",
        "VORLIX_THREADS=N (1 to 256)", "man vorlix", "man -l doc/vorlix.1"}) {
    const std::size_t found = r.out.find(part, at);
    EXPECT_NE(found, std::string::npos) << "\"" << part << "\" missing or out of order";
    if (found != std::string::npos) at = found;
  }
  // Every line ends CR LF, as the program's other lines do.
  for (std::size_t lf = r.out.find('\n'); lf != std::string::npos; lf = r.out.find('\n', lf + 1))
    EXPECT_EQ(r.out[lf - 1], '\r') << "a bare LF at byte " << lf;
}

// Anything but one of the two options alone is a run: the banner comes and
// the first prompt reads its answer (here none is left).
TEST(OptionsTest, OtherArgumentsStartARun) {
  const std::vector<std::vector<std::string>> commandLines = {
      {"--help", "--help"}, {"--version", "net.wts"}, {"-h"}, {"--HELP"}, {"--help "}, {"-V"}};
  for (const auto& args : commandLines) {
    SCOPED_TRACE("vorlix " + args[0] + (args.size() > 1 ? " " + args[1] : ""));
    RunInput in;
    in.args = args;
    RunResult r = RunVorlix(in);
    EXPECT_NE(r.out.find(" Vorlix version 1.104\r\n Polynomial modelling"), std::string::npos);
    EXPECT_EQ(r.err, "\r\nrun-time error F6501: READ(CON)\r\n- end of file encountered\r\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.files.count("Vorlix.out"), 1u);
  }
}

// A weights file named --help is reached as ./--help: the whole run is
// the small4 case, whose blank weights answer takes the first argument.
TEST(OptionsTest, AFileNamedLikeAnOptionIsReachedByItsPath) {
  RunInput in;
  for (const char* file : {"net4.str", "net4.dat"})
    in.files[file] = ReadTestData(std::string("small4/") + file);
  in.files["--help"] = ReadTestData("small4/net4.wts");
  in.stdin_bytes = ReadTestData("small4/answers.txt");
  in.args = {"./--help"};
  RunResult r = RunVorlix(in);
  EXPECT_TRUE(SameBytes(r.out, ReadTestData("small4/expected/stdout"))) << "stdout";
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  for (const char* file : {"Vorlix.out", "out4.str", "out4.wts"})
    EXPECT_TRUE(SameBytes(r.files[file], ReadTestData(std::string("small4/expected/") + file)))
        << file;
}

}  // namespace
}  // namespace vorlix::testing
