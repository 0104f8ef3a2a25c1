// banner_test.cc: the start of every run, byte for byte: the report's first
// lines, the console banner and the structure prompt; and the end of input
// at the first answer.
#include <gtest/gtest.h>

#include "run_vorlix.h"

namespace vorlix::testing {
namespace {

// Console: the first record shows from its second character with nothing
// before it; every later record starts with CR LF; the prompt has no line end.
const char kBanner[] =
    "  "
    "\r\n Vorlix version 1.104"
    "\r\n Polynomial modelling of trained MLP mapping "
    "\r\n  networks, having linear output activations"
    "\r\n  "
    "\r\n "
    "\r\n Specify files for network structure, input data,"
    "\r\n  and weights"
    "\r\n "
    "\r\nEnter the network structure filename ; ";

// Report: every free-form record keeps its leading blank and ends with CR LF.
const char kReportStart[] =
    "  Run of Trained Network Analysis Program \r\n"
    "   \r\n"
    "  \r\n"
    "  Specify files for network structure, input data,\r\n"
    "   and weights\r\n"
    "  \r\n";

TEST(Banner, EndOfInputAtTheFirstPromptEndsTheRunWithTheEndOfFileDiagnostic) {
  RunResult r = RunVorlix({});
  // The read failed, so the prompt line is still open: the end of the run ends it.
  EXPECT_EQ(r.out, std::string(kBanner) + "\r\n");
  EXPECT_EQ(r.err, "\r\nrun-time error F6501: READ(CON)\r\n- end of file encountered\r\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.files["Vorlix.out"], kReportStart);
}

TEST(Banner, ReportFileOfAnEarlierRunIsReplaced) {
  RunInput in;
  in.files["Vorlix.out"] = std::string(5000, 'x') + "\r\n";
  RunResult r = RunVorlix(in);
  EXPECT_EQ(r.files["Vorlix.out"], kReportStart);
}

TEST(Banner, AnswerTooLongForTheConsoleLineEndsTheRun) {
  RunInput in;
  in.stdin_bytes = std::string(131, 'a') + "\n";
  RunResult r = RunVorlix(in);
  EXPECT_EQ(r.out, std::string(kBanner) + "\r\n");
  EXPECT_EQ(r.err, "\r\nrun-time error F6407: READ(CON)\r\n- console line too long\r\n");
  EXPECT_EQ(r.exit_code, 1);
}

}  // namespace
}  // namespace vorlix::testing
