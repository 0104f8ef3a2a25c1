// text_write_test.cc: free-form and layout lines, record by record, as a
// text channel receives them (each record and CR LF) and as the console
// shows them (the first character of each record is its line control).
#include "textio/text_write.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_fakes.h"
#include "temp_dir.h"
#include "textio/channels.h"
#include "textio/console.h"

namespace vorlix {
namespace {

using Records = std::vector<std::string>;

using testing::CaptureSink;

// Runs tables of value lists through WriteFreeForm and WriteLayout, once into a text channel and
// once into a captured console, and compares the bytes. A table row states its records once,
// control character included; AsFile and AsConsole derive the two expected forms from it, so both
// outputs are held to the same record splitting. Text tests open kChannel through a fresh
// TextChannel, write, and read the file back with Close(). Console tests set a sink before the
// write and reset it to null at the end.
constexpr int kChannel = 40;

// A fresh directory with one text channel open on a file in it; Close()
// returns the file's bytes.
class TextChannel {
 public:
  TextChannel() : path_(dir_ / "out.txt") {
    ok_ = OpenFile(kChannel, path_, FileStatus::kUnknown, FileForm::kText,
                   OnError::kReturnStatus) == 0;
  }
  // Runs after Close() too, so CloseFile must accept a channel that is already closed. It also
  // frees kChannel for the next object made in a table loop.
  ~TextChannel() { CloseFile(kChannel); }
  bool ok() const { return ok_; }
  std::string Close() {
    CloseFile(kChannel);
    return dir_.Read("out.txt");
  }

 private:
  // Declared before path_, which the constructor builds from it: members are initialized in
  // declaration order.
  testing::TempDir dir_;
  std::string path_;
  bool ok_ = false;
};

// With lastLineEnd false only the last record goes without CR LF: {" L1", " P ; "} gives " L1\r\n
// P ; ". A single empty record still gives "\r\n".
std::string AsFile(const Records& records, bool lastLineEnd = true) {
  std::string bytes;
  for (std::size_t i = 0; i < records.size(); ++i) {
    bytes += records[i];
    if (i + 1 < records.size() || lastLineEnd) bytes += "\r\n";
  }
  return bytes;
}

// The console bytes of records that all begin with a blank control
// character, shown from a fresh console: line ends only between them.
std::string AsConsole(const Records& records) {
  std::string bytes;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) bytes += "\r\n";
    // Needs a record of at least one character: substr(1) throws on an empty string.
    bytes += records[i].substr(1);
  }
  return bytes;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Lengths on both sides of a limit: with the control blank, 67 characters and an 11-wide integer
// make 79 and stay together, while 68 would make 80 and the integer moves on. 79 characters and
// the blank fill a record of 80.
const std::string kT67(67, 'a');
const std::string kT68(68, 'b');
const std::string kT79(79, 'c');
const std::string kT100 = std::string(79, 'd') + std::string(21, 'e');
const std::string kField = std::string("my.dat") + std::string(24, ' ');

// The view points into s, so s must outlive the case; the strings passed here are namespace-scope
// constants.
Value Text(const std::string& s) { return Value(std::string_view(s)); }
// Six fields of 12 take 72 of the 80 columns. A seventh would end at 84, but eight characters of
// text still fit, which is where "abcdefghij" is cut into "abcdefgh" and "ij".
const std::string kSixIntegers =
    "           1           2           3           4           5           6";

struct FreeFormCase {
  const char* name;
  std::vector<Value> values;
  Records records;
};

// Text may run to column 80, but a number has to end by column 79: four reals of 16 take 64
// columns, and the fifth, which would end at 80, starts a new record. Text is cut where the line
// fills, a number moves on whole.
std::vector<FreeFormCase> FreeFormCases() {
  // A text that fills its line opens the next record at once. If nothing follows, that record
  // stays as a lone blank; if an integer follows, it goes there and no blank record is left
  // between.
  return {
      {"fourteen integers",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
       {kSixIntegers, "           7           8           9          10          11          12",
        "          13          14"}},
      {"three reals", {1.0f, -0.5f, 0.0f}, {"        1.000000   -5.000000E-01    0.000000E+00"}},
      {"five reals: four to a line",
       {1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
       {Repeat("        1.000000", 4), "        1.000000"}},
      {"text, integer, text",
       {"Saved network has ", 12, " hidden units"},
       {" Saved network has          12 hidden units"}},
      {"text with its own blank",
       {" Number of patterns read is Nv = ", 250},
       {"  Number of patterns read is Nv =         250"}},
      {"a number after a text still gets its separator",
       {1, "x", 2},
       {"           1x           2"}},
      {"a filename field keeps its trailing blanks",
       {" Input weight filename: ", Text(kField)},
       {"  Input weight filename: " + kField}},
      {"text exactly filling a line adds an empty record", {Text(kT79)}, {" " + kT79, " "}},
      {"long text is split",
       {Text(kT100)},
       {" " + std::string(79, 'd'), " " + std::string(21, 'e')}},
      {"text split after numbers",
       {1, 2, 3, 4, 5, 6, "abcdefghij"},
       {kSixIntegers + "abcdefgh", " ij"}},
      {"text filling the rest after numbers",
       {1, 2, 3, 4, 5, 6, "abcdefgh"},
       {kSixIntegers + "abcdefgh", " "}},
      {"integer still fits after 67 columns of text",
       {Text(kT67), 5},
       {" " + kT67 + "          5"}},
      {"integer moves on after 68 columns of text", {Text(kT68), 5}, {" " + kT68, "          5"}},
      {"integer after a filled line", {Text(kT79), 5}, {" " + kT79, "           5"}},
      {"no values", {}, {" "}},
      {"empty text", {""}, {" "}},
  };
}

TEST(WriteFreeForm, ConsoleRecords) {
  for (const auto& c : FreeFormCases()) {
    CaptureSink sink;
    // The expected bytes have no leading CR LF, so setting a sink has to start the console afresh,
    // whatever the case before left on its line.
    SetConsoleSink(&sink);
    WriteFreeForm(kConsole, c.values);
    EXPECT_EQ(sink.out, AsConsole(c.records)) << c.name;
  }
  // The sinks were local to the loop body, so the console must not keep the last one's address.
  SetConsoleSink(nullptr);
}

TEST(WriteFreeForm, TextChannelRecords) {
  for (const auto& c : FreeFormCases()) {
    TextChannel channel;
    ASSERT_TRUE(channel.ok());
    WriteFreeForm(kChannel, c.values);
    EXPECT_EQ(channel.Close(), AsFile(c.records)) << c.name;
  }
}

// The same records, kept as the text a text file holds.
TEST(FreeFormLines, TheBytesOfATextChannel) {
  for (const auto& c : FreeFormCases())
    EXPECT_EQ(FreeFormLines(c.values), AsFile(c.records)) << c.name;
}

TEST(WriteFreeForm, ConsoleShowsTextFromItsSecondCharacter) {
  CaptureSink sink;
  SetConsoleSink(&sink);
  WriteFreeForm(kConsole, {"Saved network has ", 12, " hidden units"});
  WriteFreeForm(kConsole, {" Vorlix version 1.104"});
  // The blank put before a text is the control character and is not shown, so "Saved" starts at
  // the margin. The blank that "Vorlix" brings along is the second character of its record and
  // stays.
  EXPECT_EQ(sink.out, "Saved network has          12 hidden units\r\n Vorlix version 1.104");
  SetConsoleSink(nullptr);
}

TEST(WriteFreeForm, SameLineToConsoleAndReport) {
  CaptureSink sink;
  SetConsoleSink(&sink);
  TextChannel report;
  ASSERT_TRUE(report.ok());
  WriteFreeForm(kConsole, {"Saved network has ", 12, " hidden units"});
  WriteFreeForm(kChannel, {"Saved network has ", 12, " hidden units"});
  EXPECT_EQ(sink.out, "Saved network has          12 hidden units");
  EXPECT_EQ(report.Close(), " Saved network has          12 hidden units\r\n");
  SetConsoleSink(nullptr);
}

constexpr LayoutItem kMseLine[] = {layout::Text(" Original sigmoid net training error;  MSE  = "),
                                   layout::F(14, 7), layout::X(2)};
constexpr LayoutItem kHeading[] = {layout::X(6),        layout::Text(" MSE "), layout::X(7),
                                   layout::Text("Nh1"), layout::X(6),          layout::Text("Nh2"),
                                   layout::X(5),        layout::Text("Nh")};
// The leading skip supplies the control character; the fields after it add up to a record of 37
// characters.
constexpr LayoutItem kRow[] = {layout::X(1), layout::F(14, 7), layout::X(1), layout::I(4),
                               layout::X(5), layout::I(4),     layout::X(4), layout::I(4)};
constexpr LayoutItem kPrompt[] = {layout::Text(" Enter feature data filename ; "),
                                  layout::Dollar()};
constexpr LayoutItem kBreakFirst[] = {layout::Slash(), layout::Text(" a")};
constexpr LayoutItem kOnlySkip[] = {layout::X(2)};
// A skip takes effect only when something is written after it in the same record: X(3) before the
// break leaves no blanks, X(2) before "b" leaves two.
constexpr LayoutItem kSkipBeforeBreak[] = {layout::Text(" a"), layout::X(3), layout::Slash(),
                                           layout::X(2), layout::Text("b")};
constexpr LayoutItem kOneField[] = {layout::Text(" v="), layout::I(3)};
// Given the single value 7, output goes on through " b" and stops at the second I(3), so " c" is
// not written.
constexpr LayoutItem kValuesRunOut[] = {layout::Text(" a"), layout::I(3), layout::Text(" b"),
                                        layout::I(3), layout::Text(" c")};
constexpr LayoutItem kTwoLinePrompt[] = {layout::Text(" L1"), layout::Slash(),
                                         layout::Text(" P ; "), layout::Dollar()};

struct LayoutCase {
  const char* name;
  Layout items;
  std::vector<Value> values;
  Records records;
  // False for layouts that end in Dollar(). Only the text channel test uses it, since the console
  // form has no final line end anyway.
  bool lastLineEnd = true;
};

// The value too wide for its field: -123456.7 with 7 decimals needs a sign, 6 digits, a point and
// 7 digits, 15 characters for a width of 14, so the field becomes 14 asterisks and the rest of the
// row keeps its columns.
std::vector<LayoutCase> LayoutCases() {
  return {
      {"original MSE, trailing skip dropped",
       kMseLine,
       {0.0123456f},
       {" Original sigmoid net training error;  MSE  =       .0123456"}},
      {"pruning table heading", kHeading, {}, {"       MSE        Nh1      Nh2     Nh"}},
      {"pruning table row", kRow, {0.0123f, 12, 5, 17}, {"       .0123000   12        5      17"}},
      {"row with a value too wide",
       kRow,
       {-123456.7f, 12, 5, 17},
       {" **************   12        5      17"}},
      {"prompt has no line end", kPrompt, {}, {" Enter feature data filename ; "}, false},
      {"record break first gives an empty record", kBreakFirst, {}, {"", " a"}},
      {"layout writing nothing", kOnlySkip, {}, {""}},
      {"skips before a break are dropped", kSkipBeforeBreak, {}, {" a", "  b"}},
      {"values left over start the layout again",
       kOneField,
       {1, 2, 3},
       {" v=  1", " v=  2", " v=  3"}},
      {"no value left stops at the next field", kValuesRunOut, {7}, {" a  7 b"}},
      {"only the last record of a prompt lacks its line end",
       kTwoLinePrompt,
       {},
       {" L1", " P ; "},
       false},
  };
}

TEST(WriteLayout, TextChannelRecords) {
  for (const auto& c : LayoutCases()) {
    TextChannel channel;
    ASSERT_TRUE(channel.ok());
    WriteLayout(kChannel, c.items, c.values);
    EXPECT_EQ(channel.Close(), AsFile(c.records, c.lastLineEnd)) << c.name;
  }
}

TEST(WriteLayout, ConsoleRecords) {
  for (const auto& c : LayoutCases()) {
    CaptureSink sink;
    SetConsoleSink(&sink);
    WriteLayout(kConsole, c.items, c.values);
    // An empty record has no control character to remove, and the console treats it as a blank
    // one: {"", " a"} is shown as "\r\na". The copy also keeps AsConsole from calling substr(1) on
    // an empty string.
    Records shown = c.records;
    for (auto& r : shown)
      if (r.empty()) r = " ";
    EXPECT_EQ(sink.out, AsConsole(shown)) << c.name;
  }
  SetConsoleSink(nullptr);
}

TEST(WriteLayout, ConsoleGoldens) {
  CaptureSink sink;
  SetConsoleSink(&sink);
  WriteLayout(kConsole, kRow, {0.0123f, 12, 5, 17});
  EXPECT_EQ(sink.out, "      .0123000   12        5      17");

  // A prompt leaves the cursor after it: a record that follows is written
  // whole, and the answer's read adds no line end.
  CaptureSink prompt;
  SetConsoleSink(&prompt);
  WriteLayout(kConsole, kTwoLinePrompt);
  WriteFreeForm(kConsole, {"x"});
  EXPECT_EQ(prompt.out, "L1\r\nP ;  x");

  CaptureSink answer;
  SetConsoleSink(&answer);
  WriteLayout(kConsole, kPrompt);
  // The read ends the prompt's hold on the line. The next record loses its control blank again, so
  // three blanks appear; straight after a prompt, as with "x" above, the control blank would be
  // shown as a fourth.
  BeginConsoleRead();
  EndConsoleRead(true);
  WriteFreeForm(kConsole, {"   "});
  EXPECT_EQ(answer.out, "Enter feature data filename ; " + std::string(3, ' '));
  SetConsoleSink(nullptr);
}

}  // namespace
}  // namespace vorlix
