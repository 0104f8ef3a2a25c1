// golden_run_test.cc: whole runs from the first prompt to the stop, on the
// cases of tests/data/<case>/: inputs (in their folders, and the shared
// files that inputs.txt names), answers.txt piped in, args.txt as the
// command line; stdout, exit code and every file left behind must match
// expected/ byte for byte, and the pattern store must be gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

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

class GoldenRun : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenRun, MatchesTheExpectedBytes) {
  const std::string name = GetParam();
  RunInput in = CaseInput(name);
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

INSTANTIATE_TEST_SUITE_P(Cases, GoldenRun,
                         ::testing::Values("small3", "small4", "dead_unit", "no_hidden",
                                           "empty_hidden", "empty_second", "diabetes", "diabetes2",
                                           "diabetes_pruned", "diabetes2_pruned", "long_names",
                                           "long_names_reload"));

}  // namespace
}  // namespace vorlix::testing
