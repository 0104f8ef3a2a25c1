// bounded_memory_test.cc: runs whose feature data file has lines without
// an end or of megabytes: the run reads them in bounded memory and gives
// what it gives for the same data on ordinary lines.
#include <gtest/gtest.h>

#include <string>

#include "run_vorlix.h"

namespace vorlix::testing {
namespace {

// Far below what holding a line of /dev/zero would take before the run
// noticed, far above what a run needs.
constexpr std::size_t kAddressSpace = std::size_t{512} << 20;

RunInput Small3(const std::string& data_answer) {
  RunInput in;
  // One thread: the cap measures the reading, not the stacks and
  // allocation arenas of as many workers as the machine has CPUs.
  in.env["VORLIX_THREADS"] = "1";
  for (const char* file : {"net.str", "net.dat", "net.wts"})
    in.files[file] = ReadTestData(std::string("small3/") + file);
  in.stdin_bytes = "net.str\n" + data_answer + "\n0\n";
  return in;
}

// /dev/zero is one line that never ends: its first value is more than 4096
// characters, so no pattern is read and the run stops as for any data file
// whose first pattern cannot be read, after the notice that quotes the
// value's first bytes.
TEST(BoundedMemory, DataFileWithoutLineEndReadsNoPattern) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space cap cannot be combined with a sanitizer's shadow memory";
#endif
  RunInput in = Small3("/dev/zero");
  in.address_space_limit = kAddressSpace;
  RunResult r = RunVorlix(in);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Vorlix: /dev/zero line 1, value 1: \"" + std::string(40, '?') +
                       "...\" is not a number; the copy stopped after 0 patterns\r\n");
  const std::string tail =
      CrLf({"Enter number of patterns to read (0 for all);    ", "  ",
            " Number of patterns read is Nv =           0", "  ", " No training patterns were read",
            "Stop - Program terminated.", ""});
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  const std::string report_tail = CrLf({" Feature data filename: /dev/zero                     ",
                                        "   ", "  Number of patterns read is Nv =           0",
                                        "   ", "  No training patterns were read"});
  ASSERT_GE(r.files["Vorlix.out"].size(), report_tail.size());
  EXPECT_EQ(r.files["Vorlix.out"].substr(r.files["Vorlix.out"].size() - report_tail.size()),
            report_tail);
}

// Columns after a pattern's values do no harm, however long the line and
// its values: the whole run matches the case's expected bytes.
TEST(BoundedMemory, PatternLinesOfMegabytesGiveTheSameRun) {
  RunInput in = Small3("net.dat");
  const std::string& answers = ReadTestData("small3/answers.txt");
  in.stdin_bytes = answers;
  const std::string data = in.files["net.dat"];
  std::string extra = " " + std::string(10000, '7') + " ";
  while (extra.size() < (3u << 19)) extra += " 9.5e9 x 'q' ";
  std::string longer;
  for (std::size_t begin = 0; begin < data.size();) {
    std::size_t lf = data.find('\n', begin);
    if (lf == std::string::npos) lf = data.size();
    longer += data.substr(begin, lf - begin) + extra + "\n";
    begin = lf + 1;
  }
  in.files["net.dat"] = longer;
  in.address_space_limit = kAddressSpace;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  in.address_space_limit = 0;
#endif
  RunResult r = RunVorlix(in);
  EXPECT_EQ(r.out, ReadTestData("small3/expected/stdout"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  for (const char* file : {"Vorlix.out", "small.str", "small.wts"})
    EXPECT_EQ(r.files[file], ReadTestData(std::string("small3/expected/") + file)) << file;
}

// Runs of the small4 case under ever larger caps on the address space, at
// one thread and at seven: below some cap the process cannot start, then it
// runs out of memory at one place or another, then it completes. Every run
// that runs out ends as a run-time error does: "Vorlix: out of memory" on
// standard error, exit code 1, the console and the report as the complete
// run has them up to there, and no file but those (and junk1) left.
TEST(BoundedMemory, RunningOutOfMemoryEndsTheRunAsARunTimeError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space cap cannot be combined with a sanitizer's shadow memory";
#endif
  const std::string expected_out = ReadTestData("small4/expected/stdout");
  const std::string expected_report = ReadTestData("small4/expected/Vorlix.out");
  auto is_start_of = [](const std::string& part, const std::string& whole) {
    return whole.compare(0, part.size(), part) == 0;
  };
  for (const char* threads : {"1", "7"}) {
    SCOPED_TRACE(std::string("VORLIX_THREADS=") + threads);
    int out_of_memory = 0;
    bool started = false;
    bool completed = false;
    for (std::size_t megabytes = 8; megabytes <= 96 && !completed; megabytes += 2) {
      SCOPED_TRACE(std::to_string(megabytes) + " MB");
      RunInput in;
      for (const char* file : {"net4.str", "net4.dat", "net4.wts"})
        in.files[file] = ReadTestData(std::string("small4/") + file);
      in.stdin_bytes = ReadTestData("small4/answers.txt");
      in.args = {"net4.wts"};
      in.env["VORLIX_THREADS"] = threads;
      in.address_space_limit = megabytes << 20;
      RunResult r = RunVorlix(in);
      // Too little to load the C libraries: the process fails before the
      // program starts (exit 127, or a segmentation fault in the loader).
      if (!started && r.out.empty() && r.exit_code != 1) continue;
      started = true;
      std::string err = r.err;
      if (err.rfind("Warning: could not start 6 threads; using ", 0) == 0)
        err.erase(0, err.find('\n') + 1);
      if (r.exit_code == 0) {
        completed = true;
        EXPECT_EQ(err, "");
        EXPECT_EQ(r.out, expected_out);
        EXPECT_EQ(r.files["Vorlix.out"], expected_report);
        continue;
      }
      ++out_of_memory;
      EXPECT_EQ(err, "Vorlix: out of memory\r\n");
      EXPECT_EQ(r.exit_code, 1);
      // A line the run had open is ended.
      std::string out = r.out;
      if (!is_start_of(out, expected_out) && out.size() >= 2 &&
          out.substr(out.size() - 2) == "\r\n")
        out.resize(out.size() - 2);
      EXPECT_TRUE(is_start_of(out, expected_out)) << r.out;
      EXPECT_TRUE(is_start_of(r.files["Vorlix.out"], expected_report)) << r.files["Vorlix.out"];
      for (const auto& [name, bytes] : r.files)
        EXPECT_TRUE(name == "Vorlix.out" || name == "junk1" || name.rfind("net4.", 0) == 0)
            << name << " was left";
    }
    EXPECT_TRUE(started && completed) << "no cap up to 96 MB let the run start and complete";
    EXPECT_GT(out_of_memory, 0) << "no cap made the run run out of memory";
  }
}

}  // namespace
}  // namespace vorlix::testing
