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

}  // namespace
}  // namespace vorlix::testing
