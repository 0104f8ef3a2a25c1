// golden_run_test.cc: whole runs from the first prompt to the stop, on the
// cases of tests/data/<case>/: inputs (in their folders, and the shared
// files that inputs.txt names), answers.txt piped in, args.txt as the
// command line; stdout, exit code and every file left behind must match
// expected/ byte for byte, and the pattern store must be gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <tuple>

#include "run_vorlix.h"
#include "same_bytes.h"

namespace vorlix::testing {
namespace {
namespace fs = std::filesystem;

RunInput CaseInput(const std::string& name) {
  RunInput in;
  const fs::path folder = TestDataPath(name);
  for (auto entry = fs::recursive_directory_iterator(folder);
       entry != fs::recursive_directory_iterator(); ++entry) {
    const std::string file = entry->path().lexically_relative(folder).generic_string();
    if (file == "expected") entry.disable_recursion_pending();
    if (!entry->is_regular_file()) continue;
    const std::string bytes = ReadFileBytes(entry->path().string());
    if (file == "answers.txt") {
      in.stdin_bytes = bytes;
    } else if (file == "args.txt") {
      std::istringstream lines(bytes);
      for (std::string arg; std::getline(lines, arg);) in.args.push_back(arg);
    } else if (file == "inputs.txt") {
      // Shared files, by path from the source folder, placed under their own names.
      std::istringstream lines(bytes);
      for (std::string path; std::getline(lines, path);) {
        const std::string source = SourcePath(path);
        EXPECT_TRUE(fs::is_regular_file(source)) << path << " is missing";
        in.files[fs::path(path).filename().string()] = ReadFileBytes(source);
      }
    } else {
      in.files[file] = bytes;
    }
  }
  return in;
}

// A case and the VORLIX_THREADS of its run: every thread count gives the
// same bytes (7 divides no block count evenly).
class GoldenRun : public ::testing::TestWithParam<std::tuple<std::string, std::string>> {};

TEST_P(GoldenRun, MatchesTheExpectedBytes) {
  const auto& [name, threads] = GetParam();
  RunInput in = CaseInput(name);
  in.env["VORLIX_THREADS"] = threads;
  RunResult r = RunVorlix(in);
  const std::string expected = name + "/expected/";

  EXPECT_TRUE(SameBytes(r.out, ReadTestData(expected + "stdout"))) << "stdout";
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(std::to_string(r.exit_code), ReadTestData(expected + "exit_code").substr(0, 1));
  const fs::path expectedFolder = TestDataPath(expected);
  for (const auto& entry : fs::recursive_directory_iterator(expectedFolder)) {
    if (!entry.is_regular_file()) continue;
    const std::string file = entry.path().lexically_relative(expectedFolder).generic_string();
    if (file == "stdout" || file == "exit_code") continue;
    ASSERT_TRUE(r.files.count(file)) << file << " was not written";
    EXPECT_TRUE(SameBytes(r.files[file], ReadFileBytes(entry.path().string()))) << file;
  }
  EXPECT_EQ(r.files.count("junk1"), 0u) << "the pattern store was not deleted";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GoldenRun,
    ::testing::Combine(::testing::Values("small3", "small4", "dead_unit", "no_hidden",
                                         "empty_hidden", "empty_second", "diabetes", "diabetes2",
                                         "diabetes_pruned", "diabetes2_pruned", "long_names",
                                         "long_names_reload"),
                       ::testing::Values("1", "2", "7")),
    [](const auto& info) {
      return std::get<0>(info.param) + "_" + std::get<1>(info.param) + "_threads";
    });

// A VORLIX_THREADS value that is no count from 1 to 256 is ignored: one
// line of warning on standard error, and the run is the golden one.
TEST(GoldenRunThreadSetting, AnIgnoredSettingOnlyWarns) {
  for (const char* setting : {"0", "257", "many", ""}) {
    SCOPED_TRACE(setting);
    RunInput in = CaseInput("small4");
    in.env["VORLIX_THREADS"] = setting;
    RunResult r = RunVorlix(in);
    EXPECT_EQ(r.out, ReadTestData("small4/expected/stdout"));
    EXPECT_EQ(r.exit_code, 0);
    const std::string start = std::string("Warning: VORLIX_THREADS=\"") + setting + "\" ignored";
    EXPECT_EQ(r.err.substr(0, start.size()), start);
    ASSERT_GE(r.err.size(), 2u);
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  }
}

}  // namespace
}  // namespace vorlix::testing
