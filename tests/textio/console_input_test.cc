// console_input_test.cc: answer lines and reply lines taken from the console
// input: line ends, the 130-character limit, Ctrl-Z, the end of input.

#include "textio/console_input.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "console_fakes.h"

namespace vorlix {
namespace {

using testing::FakeConsole;

// Runs two table-driven suites over a fake console: one checks ReadConsoleLine's status and text
// call by call, the other collects ReadReplyLine's lines until it returns false. Each test
// installs a FakeConsole, loads the row's bytes into its source and then reads, so the fixture
// must exist before the first read. The two readers treat the same bytes differently: an overlong
// line or a lone Ctrl-Z is a status of its own for the first, but cut or ordinary text for the
// second.
struct LineResult {
  ConsoleRead status;
  std::string text;  // checked only for kOk
  bool operator==(const LineResult& o) const {
    return status == o.status && (status != ConsoleRead::kOk || text == o.text);
  }
};

// The name is picked by the enum's numeric value, so the array must keep the order of ConsoleRead.
// The text is printed for every status, though equality ignores it unless the status is kOk.
void PrintTo(const LineResult& r, std::ostream* os) {
  static const char* names[] = {"ok", "end of file", "too long"};
  *os << names[static_cast<int>(r.status)] << " \"" << r.text << "\"";
}

constexpr ConsoleRead kOk = ConsoleRead::kOk;
constexpr ConsoleRead kEof = ConsoleRead::kEndOfFile;
constexpr ConsoleRead kLong = ConsoleRead::kTooLong;

struct LineCase {
  const char* name;
  std::string input;
  std::vector<LineResult> results;  // read in turn; then the input must be used up
};

// Defined ahead of the table because the rows copy these strings while the file's globals are
// initialized in order.
const std::string k130(130, 'a');
const std::string k131(131, 'b');

// End of file from Ctrl-Z is not lasting: "\x1a\n5\n" gives kEof, then "5" on the next call.
const LineCase kLineCases[] = {
    {"PlainLines", "abc\nde f\n", {{kOk, "abc"}, {kOk, "de f"}, {kEof, ""}}},
    {"CrLfEnds", "abc\r\n\r\nx\n", {{kOk, "abc"}, {kOk, ""}, {kOk, "x"}, {kEof, ""}}},
    {"TextEndsAtFirstCr", "ab\rcd\n", {{kOk, "ab"}, {kEof, ""}}},
    {"EmptyLine", "\n", {{kOk, ""}, {kEof, ""}}},
    {"LastLineWithoutLf", "5 9", {{kOk, "5 9"}, {kEof, ""}}},
    {"NothingAtAll", "", {{kEof, ""}, {kEof, ""}}},
    {"TabsAndQuotesKept", "\t'x' \"y\"\n", {{kOk, "\t'x' \"y\""}}},
    {"CtrlZLine", "\x1a\n5\n", {{kEof, ""}, {kOk, "5"}}},
    {"CtrlZLineWithCr", "\x1a\r\n", {{kEof, ""}, {kEof, ""}}},
    {"CtrlZAsLastLine", "\x1a", {{kEof, ""}, {kEof, ""}}},
    {"CtrlZAmongText", "a\x1a\n\x1a b\n", {{kOk, "a\x1a"}, {kOk, "\x1a b"}}},
    {"130CharactersFit", k130 + "\r\n", {{kOk, k130}, {kEof, ""}}},
    {"131CharactersTooLong", k131 + "\r\nnext\n", {{kLong, ""}, {kOk, "next"}}},
    {"131CharactersAsLastLine", k131, {{kLong, ""}, {kEof, ""}}},
    {"BytesAfterCrDoNotCount", k130 + "\r" + k131 + "\n", {{kOk, k130}}},
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ConsoleLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ConsoleLineTest, ReadsLinesInTurn) {
  FakeConsole console;
  console.in.Reset(GetParam().input);
  std::vector<LineResult> got;
  for (std::size_t i = 0; i < GetParam().results.size(); ++i) {
    // Stale text shows up in the empty-line rows, which expect "" and would get "junk" if the
    // reader left its argument alone.
    std::string line = "junk";
    ConsoleRead status = ReadConsoleLine(line);
    got.push_back({status, line});
  }
  EXPECT_EQ(got, GetParam().results);
  // Catches a line end left behind in rows that stop before kEof, such as TabsAndQuotesKept.
  EXPECT_EQ(console.in.Rest(), "");
  EXPECT_EQ(console.sink.out, "");  // reading alone shows nothing
}

INSTANTIATE_TEST_SUITE_P(Table, ConsoleLineTest, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReplyCase {
  const char* name;
  std::string input;
  std::size_t maxChars;
  std::vector<std::string> lines;  // then the end of input
};

// With 300 characters and a maximum of 260, the other 40 are consumed too, so no second line
// appears.
const ReplyCase kReplyCases[] = {
    {"Short", "ls -l\n", 128, {"ls -l"}},
    {"CharactersAfterMaxDropped",
     std::string(128, 'c') + "dropped\nnext\n",
     128,
     {std::string(128, 'c'), "next"}},
    {"LongLineIsNoError", std::string(300, 'n') + "\n", 260, {std::string(260, 'n')}},
    {"CrLfEnd", "x\r\n\n", 128, {"x", ""}},
    {"LastLineWithoutLf", "abc", 128, {"abc"}},
    {"CtrlZIsAnOrdinaryCharacter", "\x1a\n", 128, {"\x1a"}},
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class ReplyLineTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyLineTest, ReadsLinesThenEnd) {
  FakeConsole console;
  console.in.Reset(GetParam().input);
  std::vector<std::string> got;
  std::string line;
  while (ReadReplyLine(line, GetParam().maxChars)) got.push_back(line);
  EXPECT_EQ(got, GetParam().lines);
  // Asking again after the end must still give false.
  EXPECT_FALSE(ReadReplyLine(line, GetParam().maxChars));
}

INSTANTIATE_TEST_SUITE_P(Table, ReplyLineTest, ::testing::ValuesIn(kReplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorlix
