// console_test.cc: the bytes the console shows for records, prompts and
// reads: line-control characters, the open-line and continuation flags.
#include "textio/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console_fakes.h"

namespace vorlix {
namespace {

using testing::CaptureSink;

// One step of a console conversation.
struct Step {
  // kShow, kPrompt and kRaw use the text; the other kinds ignore it.
  enum Kind { kShow, kPrompt, kRead, kFailedRead, kEndLine, kRaw };
  Kind kind;
  std::string text = {};
};

// Turns each step into the console calls it stands for. Reads take no input here: only the calls
// around a read are made, and the flag given to EndConsoleRead decides whether it succeeded.
void RunSteps(const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    switch (s.kind) {
      case Step::kShow:
        ShowRecord(s.text, RecordEnd::kLine);
        break;
      case Step::kPrompt:
        ShowRecord(s.text, RecordEnd::kPrompt);
        break;
      case Step::kRead:
        BeginConsoleRead();
        EndConsoleRead(true);
        break;
      case Step::kFailedRead:
        BeginConsoleRead();
        EndConsoleRead(false);
        break;
      case Step::kEndLine:
        EndOpenLine();
        break;
      case Step::kRaw:
        WriteConsoleBytes(s.text);
        break;
    }
  }
}

struct ConversationCase {
  const char* name;
  std::vector<Step> steps;
  std::string expected;
};

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { SetConsoleSink(&sink_); }
  // Takes the sink out of the console before the fixture, and sink_ with it, is destroyed.
  void TearDown() override { SetConsoleSink(nullptr); }
  CaptureSink sink_;
};

// The first character of a record is line control and is not shown. A record's line end is written
// only when something follows: " a" then "0b" gives "a", CR LF for the open line, CR LF for the 0,
// then "b". A "+" writes a bare CR instead, so the line is overprinted.
TEST_F(ConsoleTest, LineControlAndFlags) {
  using S = Step;
  // A prompt makes the next record a continuation, shown with its first character: " P " then "1x"
  // gives "P 1x". A successful read ends that, so "   " after an answer loses its first blank and
  // adds two. A failed read leaves the line open, so the next prompt starts with CR LF.
  const ConversationCase cases[] = {
      {"first record writes nothing before", {{S::kShow, " abc"}}, "abc"},
      {"first record 0", {{S::kShow, "0abc"}}, "\r\nabc"},
      {"first record 1", {{S::kShow, "1abc"}}, "\r\n\f\b \rabc"},
      {"first record +", {{S::kShow, "+abc"}}, "\rabc"},
      {"first record other character", {{S::kShow, "xabc"}}, "abc"},
      {"open line, blank", {{S::kShow, " a"}, {S::kShow, " b"}}, "a\r\nb"},
      {"open line, 0", {{S::kShow, " a"}, {S::kShow, "0b"}}, "a\r\n\r\nb"},
      {"open line, 1", {{S::kShow, " a"}, {S::kShow, "1b"}}, "a\r\n\x0c\x08 \rb"},
      {"open line, +", {{S::kShow, " a"}, {S::kShow, "+b"}}, "a\rb"},
      {"empty record is an empty line",
       {{S::kShow, " a"}, {S::kShow, ""}, {S::kShow, " b"}},
       "a\r\n\r\nb"},
      {"empty record first", {{S::kShow, ""}, {S::kShow, " b"}}, "\r\nb"},
      {"prompt then answer: no empty line",
       {{S::kPrompt, " Enter feature data filename ; "}, {S::kRead}, {S::kShow, "   "}},
       "Enter feature data filename ;   "},
      {"line then read: line end before the read",
       {{S::kShow, " a"}, {S::kRead}, {S::kShow, " b"}},
       "a\r\nb"},
      {"rejected answer: empty line before the next prompt",
       {{S::kPrompt, " Enter ; "}, {S::kFailedRead}, {S::kPrompt, " Enter ; "}},
       "Enter ; \r\nEnter ; "},
      {"two failed reads after a line",
       {{S::kShow, " a"}, {S::kFailedRead}, {S::kFailedRead}, {S::kShow, " b"}},
       "a\r\n\r\n\r\nb"},
      {"read with nothing open writes nothing", {{S::kRead}, {S::kShow, " a"}}, "a"},
      {"after a prompt the next record is written whole",
       {{S::kPrompt, " Enter ; "}, {S::kShow, " more"}, {S::kShow, "0x"}},
       "Enter ;  more\r\n\r\nx"},
      {"continuation keeps a 0 or 1 as text", {{S::kPrompt, " P "}, {S::kShow, "1x"}}, "P 1x"},
      {"end of an open line keeps it open",
       {{S::kShow, " a"}, {S::kEndLine}, {S::kRaw, "msg\r\n"}, {S::kShow, " b"}},
       "a\r\nmsg\r\n\r\nb"},
      {"end of line with nothing open", {{S::kEndLine}, {S::kShow, " a"}}, "a"},
      {"raw bytes leave the flags alone", {{S::kRaw, "x"}, {S::kShow, " a"}}, "xa"},
  };
  for (const auto& c : cases) {
    CaptureSink sink;
    // A new sink also clears the flags, so no row depends on how the previous one ended.
    SetConsoleSink(&sink);
    RunSteps(c.steps);
    EXPECT_EQ(sink.out, c.expected) << c.name;
  }
}

TEST_F(ConsoleTest, OpenLineFlag) {
  EXPECT_FALSE(ConsoleLineOpen());
  ShowRecord(" a", RecordEnd::kLine);
  EXPECT_TRUE(ConsoleLineOpen());
  BeginConsoleRead();
  EndConsoleRead(false);
  // The read has already written the line end, yet a failed one still counts the line as open;
  // only the successful read below closes it.
  EXPECT_TRUE(ConsoleLineOpen());
  BeginConsoleRead();
  EndConsoleRead(true);
  EXPECT_FALSE(ConsoleLineOpen());
  EndOpenLine();
  EXPECT_FALSE(ConsoleLineOpen());
}

TEST_F(ConsoleTest, ReadFlushesEverythingShownBeforeIt) {
  ShowRecord(" line", RecordEnd::kLine);
  ShowRecord(" Enter ; ", RecordEnd::kPrompt);
  BeginConsoleRead();
  // The CR LF belongs to the change from line to prompt; starting the read adds none after the
  // prompt, so the answer stays on its line.
  EXPECT_EQ(sink_.out, "line\r\nEnter ; ");
  EXPECT_EQ(sink_.flushed, sink_.out.size());
  EndConsoleRead(true);
  ShowRecord(" after", RecordEnd::kLine);
  BeginConsoleRead();
  EXPECT_EQ(sink_.flushed, sink_.out.size());
}

// The prompt leaves the old sink waiting for a continuation. Had that carried over, the record
// would come out as " b"; had an open line carried over, CR LF would precede it.
TEST_F(ConsoleTest, NewSinkStartsWithClearFlags) {
  ShowRecord(" Enter ; ", RecordEnd::kPrompt);
  CaptureSink other;
  SetConsoleSink(&other);
  EXPECT_FALSE(ConsoleLineOpen());
  ShowRecord(" b", RecordEnd::kLine);
  EXPECT_EQ(other.out, "b");
}

// The default console writes to file descriptor 1; the bytes of a prompt
// reach it before the read begins.
TEST(DefaultConsole, PromptReachesStandardOutputBeforeTheRead) {
  // A writable array, because mkstemp replaces the X characters with the name it picked, which
  // unlink needs later.
  char path[] = "/tmp/vorlix_console_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Empties the stdio buffer while descriptor 1 is still the real output; text left in it could
  // otherwise land in the temporary file.
  fflush(stdout);
  // Keeps the real standard output reachable, to be put back after the capture.
  int saved = dup(1);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(dup2(fd, 1), 1);

  SetConsoleSink(nullptr);
  ShowRecord(" line", RecordEnd::kLine);
  ShowRecord(" Enter ; ", RecordEnd::kPrompt);
  BeginConsoleRead();
  // The file is read between the start and the end of the console read, so only bytes already
  // written to the descriptor by then are seen.
  std::string seen;
  char buf[64];
  ssize_t n;
  // Descriptor 1 is a duplicate of fd and shares its file offset, which the console's writes have
  // moved to the end.
  lseek(fd, 0, SEEK_SET);
  while ((n = read(fd, buf, sizeof buf)) > 0) seen.append(buf, static_cast<std::size_t>(n));
  EndConsoleRead(true);

  // Standard output is restored before the check, so that a failure message reaches the real
  // output and not the file.
  dup2(saved, 1);
  close(saved);
  close(fd);
  unlink(path);
  EXPECT_EQ(seen, "line\r\nEnter ; ");
}

}  // namespace
}  // namespace vorlix
