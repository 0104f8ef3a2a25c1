// pause_test.cc: the pause's message, its reply, and the command a reply
// typed at a terminal runs.
#include "textio/pause.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "child_process.h"
#include "terminal.h"
#include "textio/console.h"
#include "textio/console_input.h"
#include "textio/runend.h"

namespace vorlix {
namespace {

using testing::ChildResult;
using testing::PseudoTerminalsAvailable;
using testing::ReadFileBytes;
using testing::RunInChild;
using testing::TempDir;
using testing::Terminal;
using testing::WriteFileBytes;

const std::string kStop = "Stop - Program terminated.\r\n";

struct PauseCase {
  const char* what;
  std::string reply;
  bool runsAtTerminal;
};

// A command named "x" in the directory's PATH that leaves a mark, so a
// reply that should not run shows it was not run. Typed at a terminal, a
// reply of two or more characters runs; piped, no reply ever runs.
TEST(PauseRunTest, RepliesOfTwoOrMoreCharactersAtATerminalRunAsCommands) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals on this machine";
  const PauseCase cases[] = {
      {"command", "x arg\n", true},
      {"blanks only", "   \n", false},
      {"one character", "x\n", false},
      {"one character, trailing blanks and tabs", "x \t \t\r\n", false},
      {"leading blank counts", " x\n", true},
      {"empty line", "\n", false},
  };
  for (const PauseCase& c : cases) {
    for (bool atTerminal : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (atTerminal ? ", typed" : ", piped"));
      TempDir dir;
      WriteFileBytes(dir / "x", "#!/bin/sh\necho ran > mark.txt\n");
      chmod((dir / "x").c_str(), 0755);
      std::string path = dir.path();
      Terminal terminal;
      if (atTerminal) terminal.Type(c.reply);
      ChildResult r = RunInChild(
          dir.path(), c.reply,
          [&] {
            setenv("PATH", (path + ":/usr/bin:/bin").c_str(), 1);
            PauseRun("Singular matrix.");
            ShowRecord(" after", RecordEnd::kLine);
            StopRun();
          },
          atTerminal ? terminal.Slave() : -1);
      EXPECT_EQ(r.out, "Singular matrix.\r\nafter\r\n" + kStop + "\r\n");
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_EQ(std::filesystem::exists(dir / "mark.txt"), atTerminal && c.runsAtTerminal);
    }
  }
}

TEST(PauseRunTest, EndOfInputContinuesTheRun) {
  TempDir dir;
  ChildResult r = RunInChild(dir.path(), "", [] {
    PauseRun("Singular matrix.");
    ShowRecord(" after", RecordEnd::kLine);
    StopRun();
  });
  EXPECT_EQ(r.out, "Singular matrix.\r\nafter\r\n" + kStop + "\r\n");
  EXPECT_EQ(r.exitCode, 0);
}

TEST(PauseRunTest, CommandOutputFollowsTheFlushedConsoleAndTheLineStaysOpen) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals on this machine";
  TempDir dir;
  Terminal terminal;
  terminal.Type("echo hi; echo oops >&2\nrest\n");
  ChildResult r = RunInChild(
      dir.path(), "",
      [] {
        ShowRecord(" open", RecordEnd::kLine);
        PauseRun("Singular matrix.");
        std::string line;
        ReadReplyLine(line, 128);
        ShowRecord(" " + line, RecordEnd::kLine);
        StopRun();
      },
      terminal.Slave());
  EXPECT_EQ(r.out, "open\r\nSingular matrix.\r\nhi\n\r\nrest\r\n" + kStop + "\r\n");
  EXPECT_EQ(r.err, "oops\n");
  EXPECT_EQ(r.exitCode, 0);
}

// A command of at most 128 characters (trailing blanks and tabs aside)
// runs as typed; a longer one is not run at all, and the console says so.
// Piped, neither runs and nothing is said.
TEST(PauseRunTest, ReplyLongerThan128CharactersIsNotRun) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals on this machine";
  struct LongReplyCase {
    const char* what;
    std::string reply;
    bool runs;
  };
  // "x" writes its arguments to mark.txt; 2 + 126 = 128 characters.
  const std::string full = "x " + std::string(126, 'a');
  const LongReplyCase cases[] = {
      {"128 characters", full + "\n", true},
      {"128 characters and trailing blanks", full + "  \t \r\n", true},
      {"129 characters", full + "b\n", false},
      {"129 characters, the last a blank inside", full + " b\n", false},
      {"thousands of characters", full + std::string(5000, 'c') + "\n", false},
  };
  for (const LongReplyCase& c : cases) {
    for (bool atTerminal : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (atTerminal ? ", typed" : ", piped"));
      TempDir dir;
      WriteFileBytes(dir / "x", "#!/bin/sh\necho \"$@\" > mark.txt\n");
      chmod((dir / "x").c_str(), 0755);
      std::string path = dir.path();
      Terminal terminal;
      if (atTerminal) terminal.Type(c.reply);
      ChildResult r = RunInChild(
          dir.path(), c.reply,
          [&] {
            setenv("PATH", (path + ":/usr/bin:/bin").c_str(), 1);
            PauseRun("P");
            ShowRecord(" after", RecordEnd::kLine);
            StopRun();
          },
          atTerminal ? terminal.Slave() : -1);
      const bool said = atTerminal && !c.runs;
      EXPECT_EQ(r.out,
                "P\r\n" +
                    std::string(said ? " Reply longer than 128 characters: not run\r\n" : "") +
                    "after\r\n" + kStop + "\r\n");
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_EQ(std::filesystem::exists(dir / "mark.txt"), atTerminal && c.runs);
      if (atTerminal && c.runs) {
        EXPECT_EQ(ReadFileBytes(dir / "mark.txt"), full.substr(2) + "\n");
      }
    }
  }
}

}  // namespace
}  // namespace vorlix
