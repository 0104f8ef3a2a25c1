// text_read_channel_test.cc: free-form reads and text reads of text files
// on a channel: one read per pattern, lines of any length, the end of the
// file and the reads after it, and the diagnostics naming the file.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "temp_dir.h"
#include "textio/channels.h"
#include "textio/text_read.h"

namespace vorlix {
namespace {

constexpr int kChannel = 2;

// A text file in a fresh directory, open on the channel.
class ChannelReadTest : public ::testing::Test {
 protected:
  // The channel is closed while dir_ still exists, and the next test finds kChannel free again.
  void TearDown() override { CloseFile(kChannel); }

  // A failed ASSERT in this helper returns from Open only, not from the test that called it; the
  // test then goes on with a channel that is not open.
  void Open(const std::string& bytes) {
    path_ = dir_ / "data.txt";
    dir_.Put("data.txt", bytes);
    ASSERT_EQ(OpenFile(kChannel, path_, FileStatus::kOld, FileForm::kText, OnError::kReturnStatus),
              0);
  }

  testing::TempDir dir_;
  // Kept for the diagnostics, which name the file by the path it was opened with.
  std::string path_;
};

// ---------------------------------------------------------------- patterns

struct PatternRead {
  // 0 for a full pattern, -1 when the end of the file is met, otherwise the number of the error.
  int status;
  std::vector<float> values;  // the three targets afterwards
};

struct PatternCase {
  const char* name;
  std::string file;
  std::vector<PatternRead> reads;  // in turn, each into the same targets
};

// Without this, a failing test would print the whole parameter, and some of these files are
// megabytes long.
void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }

// Row(1, 3) gives "  1.25  2.25  3.25\r\n". The fractions are exact in binary32, so results can be
// compared with ==.
std::string Row(int first, int count) {
  std::string line;
  for (int i = 0; i < count; ++i) line += "  " + std::to_string(first + i) + ".25";
  return line + "\r\n";
}

// Each pattern asks for three values and starts on a new line. In the first case 99 is ignored,
// the third read meets the end of the file with -1, and reads after that give 6405 without
// touching the targets. A null keeps what the target held: "4,,6" after "1,2,3" gives 4 2 6. After
// an error the values already assigned stay and the next read takes the next line, as "4 x 6"
// shows with 4 2 3 and then 7 8 9.
const PatternCase kPatternCases[] = {
    {"OnePatternPerLineRestIgnored",
     "1.5 2.5 3.5 99\r\n4,5,6\r\n",
     {{0, {1.5f, 2.5f, 3.5f}},
      {0, {4, 5, 6}},
      {-1, {4, 5, 6}},
      {6405, {4, 5, 6}},
      {6405, {4, 5, 6}}}},
    {"PatternOverTwoLines",
     "7\r\n8 9\r\n1 2 3\r\n",
     {{0, {7, 8, 9}}, {0, {1, 2, 3}}, {-1, {1, 2, 3}}}},
    {"CommaAfterBlanksStartsTheNextLine", "1 2\r\n, 3\r\n", {{0, {1, 2, 3}}}},
    {"NullAfterTheCommaThatBelongsToAValue", "1 , , 3\r\n", {{0, {1, 0, 3}}}},
    // Six decimals and a blank, the shape data files are mostly written in,
    // with the separators after them.
    {"SixDecimalsSigned", "-0.500000 2.250000 -3.125000\r\n", {{0, {-0.5f, 2.25f, -3.125f}}}},
    {"SixDecimalsThenACommaAfterTheBlank",
     "1.500000 , 2.250000 3.125000\r\n",
     {{0, {1.5f, 2.25f, 3.125f}}}},
    {"SixDecimalsThenANullAfterTheBlankedComma",
     "1.500000 , , 3.125000\r\n",
     {{0, {1.5f, 0, 3.125f}}}},
    {"SixDecimalsThenARepeat", "1.500000 2*3.125000\r\n", {{0, {1.5f, 3.125f, 3.125f}}}},
    {"SixDecimalsThenASlash", "1.500000 2.250000/ 9\r\n", {{0, {1.5f, 2.25f, 0}}}},
    {"SixDecimalsByCommas", "1.500000,2.250000,-3.125000\r\n", {{0, {1.5f, 2.25f, -3.125f}}}},
    {"SixDecimalsByCommasThenANull", "1.500000,,3.125000\r\n", {{0, {1.5f, 0, 3.125f}}}},
    {"SixDecimalsByTabs", "1.500000\t2.250000\t\t3.125000\r\n", {{0, {1.5f, 2.25f, 3.125f}}}},
    {"NullAtTheStartOfTheNextLine", "1 2,\r\n,3\r\n", {{0, {1, 2, 0}}}},
    {"NullValueOfTheNextPattern", "1 2 3\r\n,5,6\r\n", {{0, {1, 2, 3}}, {0, {1, 5, 6}}}},
    {"NullKeepsPreviousPatternsValue", "1,2,3\r\n4,,6\r\n", {{0, {1, 2, 3}}, {0, {4, 2, 6}}}},
    {"BlankLinesSkipped", "\r\n1 2 3\r\n\r\n\r\n", {{0, {1, 2, 3}}, {-1, {1, 2, 3}}}},
    {"LastLineWithoutLf", "1 2 3\r\n4 5 6", {{0, {1, 2, 3}}, {0, {4, 5, 6}}, {-1, {4, 5, 6}}}},
    {"LfOnlyLines", "1 2 3\n4 5 6\n", {{0, {1, 2, 3}}, {0, {4, 5, 6}}, {-1, {4, 5, 6}}}},
    {"EmptyFile", "", {{-1, {0, 0, 0}}, {6405, {0, 0, 0}}}},
    {"BadValueEndsAtOnce",
     "1 2 3\r\n4 x 6\r\n7 8 9\r\n",
     {{0, {1, 2, 3}}, {6103, {4, 2, 3}}, {0, {7, 8, 9}}}},
    {"EndOfFileInsidePattern", "1 2\r\n", {{-1, {1, 2, 0}}, {6405, {1, 2, 0}}}},
    // Lines and values have no length limit in a file.
    {"LongLine", Row(1, 80), {{0, {1.25f, 2.25f, 3.25f}}, {-1, {1.25f, 2.25f, 3.25f}}}},
    {"LongValues",
     "1" + std::string(400, '0') + " 2 3\r\n4 5 6\r\n",
     {{6102, {0, 0, 0}}, {0, {4, 5, 6}}}},
    {"LongTinyValue", "0." + std::string(400, '0') + "1 2 3\r\n", {{0, {0, 2, 3}}}},
    {"QuotedValueAcrossLines", "'a\r\nbc' 1 2\r\n4 5 6\r\n", {{6504, {0, 0, 0}}, {0, {4, 5, 6}}}},
    // A value (or a repeat count) of at most 4096 characters is read; a
    // longer one is an invalid value, and the next read takes the next line.
    {"ValueOf4096Characters", "1." + std::string(4094, '0') + " 2 3\r\n", {{0, {1, 2, 3}}}},
    {"ValueOf4097Characters",
     "1." + std::string(4095, '0') + " 2 3\r\n4 5 6\r\n",
     {{6103, {0, 0, 0}}, {0, {4, 5, 6}}}},
    {"OverlongValueAfterValues",
     "7 " + std::string(5000, '8') + " 9\r\n4 5 6\r\n",
     {{6103, {7, 0, 0}}, {0, {4, 5, 6}}}},
    {"RepeatCountOf4096Characters",
     std::string(4095, '0') + "3*1.5\r\n",
     {{0, {1.5f, 1.5f, 1.5f}}}},
    {"RepeatCountOf4097Characters", std::string(4096, '0') + "3*1.5\r\n", {{6103, {0, 0, 0}}}},
    {"ValueAfterRepeatCountOf4097Characters",
     "2*1." + std::string(4095, '0') + " 3\r\n",
     {{6103, {0, 0, 0}}}},
    {"OverlongValueInIgnoredColumns",
     "1 2 3 " + std::string(10000, 'x') + "\r\n4 5 6\r\n",
     {{0, {1, 2, 3}}, {0, {4, 5, 6}}}},
    // Lines of megabytes pass through the channel's buffer in pieces.
    {"BlanksOfMegabytesBeforeTheValues",
     std::string(3 << 20, ' ') + "1.5 2.5 3.5\r\n4 5 6\r\n",
     {{0, {1.5f, 2.5f, 3.5f}}, {0, {4, 5, 6}}}},
    {"IgnoredColumnsOfMegabytes",
     "1 2 3" + std::string(3 << 20, ' ') + "junk\r\n4 5 6",
     {{0, {1, 2, 3}}, {0, {4, 5, 6}}, {-1, {4, 5, 6}}}},
    {"QuotedValueOfMegabytes",
     "'" + std::string(3 << 20, 'a') + "' 1 2\r\n4 5 6\r\n",
     {{6504, {0, 0, 0}}, {0, {4, 5, 6}}}},
    {"CarriageReturnThenMegabytesUpToTheLineFeed",
     "1 2\r" + std::string(3 << 20, '9') + "\n3\r\n4 5 6\r\n",
     {{0, {1, 2, 3}}, {0, {4, 5, 6}}}},
};

// WithParamInterface is used because ChannelReadTest already derives from Test; TestWithParam
// would bring in a second Test base.
class PatternReadTest : public ChannelReadTest,
                        public ::testing::WithParamInterface<PatternCase> {};

TEST_P(PatternReadTest, ReadsPatternsInTurn) {
  Open(GetParam().file);
  // The three values are split over two arrays, so one pattern also has to cross from one target
  // to the next. The arrays are not cleared between reads, which is what lets a null show the
  // value of the pattern before.
  float x[2] = {0, 0};
  float d[1] = {0};
  for (const PatternRead& expected : GetParam().reads) {
    EXPECT_EQ(
        ReadFreeForm(kChannel, {Target::Reals(x, 2), Target::Reals(d, 1)}, OnError::kReturnStatus),
        expected.status);
    EXPECT_EQ((std::vector<float>{x[0], x[1], d[0]}), expected.values);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PatternReadTest, ::testing::ValuesIn(kPatternCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the fast path of lines

// A line that the fast path may take, or must leave to the general read.
struct PlainLineCase {
  const char* name;
  std::string line;  // without its LF
  // False also covers lines that are valid but need the general read, such as nulls, repeats and
  // lines with too few values, and numbers out of range, whose error the general read reports.
  bool plain;        // ReadPlainLine takes it
};

void PrintTo(const PlainLineCase& c, std::ostream* os) { *os << c.name; }

// The boundary runs along what follows the third value. "1.5 2.5 3.5/" is plain because the slash
// comes after the last value needed, whereas "1.5 2.5/" ends the pattern early. A comma after
// blanks still belongs to the value before it, but a second comma makes a null and rules the line
// out.
const PlainLineCase kPlainLineCases[] = {
    {"BlanksBetween", "1.5 -2.25 3", true},
    {"LeadingAndTrailingBlanksAndTabs", " \t1.5\t2.5  3.5 ", true},
    {"CommasAndACommaAfterBlanks", "1.5,2.5 , 3.5", true},
    {"CarriageReturnEndsIt", "1.5 2.5 3.5\r", true},
    {"RestOfTheLineIgnored", "1.5 2.5 3.5 junk 4", true},
    {"SlashAfterTheLastValue", "1.5 2.5 3.5/", true},
    {"ExponentsAndSigns", "1e3 2.5d-1 -.5E+2", true},
    {"SignsAndZeros", "-0 +1 0.", true},
    {"ExponentBySign", "1.5+3 2-1 7", true},
    {"TooFewValues", "1.5 2.5", false},
    {"ValueAfterTheCarriageReturn", "1.5 2.5\r3.5", false},
    {"EmptyLine", "", false},
    {"LeadingNull", ",2.5 3.5", false},
    {"NullBetween", "1.5,,3.5", false},
    {"NullAfterBlankedComma", "1.5 , , 3.5", false},
    {"RepeatCount", "1.5 2*3", false},
    {"SlashBeforeTheLastValue", "1.5 2.5/", false},
    {"NotANumber", "1.5 x 3.5", false},
    {"NumberWithASuffix", "1.5 2.5 3.5f", false},
    {"TwentyDigits", "12345678901234567890 2 3", true},
    {"BeyondExactScaling", "1e23 2 3", true},
    {"AllDigitsWritten", "-3.388257151842117310e-01 9.999999999999999778e-01 1e-7", true},
    {"ShortestRoundTrip", "0.1234567890123456 -0.9876543210987654 5e-324", true},
    {"LongExponentAndPlus", "+1.2345678901234567890d+0010 2 3", true},
    {"ManyDigitsBeforeARepeat", "12345678901234567890*3 2 3", false},
    {"BeyondTheSingleRange", "3.5e38 2 3", false},
    {"BeyondTheDoubleRange", "1.2345678901234567890e400 2 3", false},
    {"TooLongForTheFastPath", "0." + std::string(70, '0') + "1 2 3", false},
    {"LongButNoNumber", "1.23456789012345678901e 2 3", false},
    {"Quoted", "'1' 2 3", false},
};

class PlainLineTest : public ChannelReadTest,
                      public ::testing::WithParamInterface<PlainLineCase> {};

// A line the fast path takes gives what the general read of the same line
// (and the next, when it needs more) gives.
TEST_P(PlainLineTest, TakesPlainLinesAsTheGeneralReadDoes) {
  const PlainLineCase& c = GetParam();
  // The line of nines feeds the general read when the first line holds too few values: "1.5 2.5"
  // is completed with 9.
  Open(c.line + "\n9 9 9\r\n");
  float general[3] = {0.75f, 0.75f, 0.75f};
  float fast[3] = {0.75f, 0.75f, 0.75f};
  const int status = ReadFreeForm(kChannel, {Target::Reals(general, 3)}, OnError::kReturnStatus);
  // ReadPlainLine works on the text alone and does not move the channel, so it can be tried after
  // the general read has taken the line.
  ASSERT_EQ(ReadPlainLine(c.line, fast, 3), c.plain);
  // For a refused line only the refusal is checked; what is left in the targets is not part of the
  // test.
  if (!c.plain) return;
  EXPECT_EQ(status, 0);
  for (int i = 0; i < 3; ++i) {
    // The bits are compared because == would accept 0 for -0, which the case "-0 +1 0." must tell
    // apart.
    EXPECT_EQ(std::bit_cast<uint32_t>(fast[i]), std::bit_cast<uint32_t>(general[i])) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PlainLineTest, ::testing::ValuesIn(kPlainLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The buffered lines come whole, in file order, across refills of the
// buffer and reads ahead; the lines passed are not read again, and a read
// takes the line after them; a last line without LF is left to the reads.
TEST_F(ChannelReadTest, BufferedLinesAreWholeAndPassedInOrder) {
  std::string lines;
  // About two megabytes in lines of different lengths, with every third one ended by CR LF, so
  // that the ends of the buffer fall at varying places within a line.
  for (int i = 0; i < 300000; ++i) lines += std::to_string(i) + (i % 3 == 0 ? "\r\n" : "\n");
  Open(lines + "7 8");
  std::string passed;
  float value = 0;
  int batch = 0;
  // An empty view means that no further whole line is available; the loop normally leaves earlier,
  // at the break below.
  for (std::string_view buffered = BufferedLines(kChannel); !buffered.empty();
       buffered = BufferedLines(kChannel), ++batch) {
    ASSERT_EQ(buffered.back(), '\n');
    // Reading ahead keeps the lines in place until they are passed.
    const std::string held(buffered);
    const int parts = StartReadAhead(kChannel, 3);
    // The parts are read from last to first to show that their order does not matter.
    for (int part = parts - 1; part >= 0; --part) ReadAheadPart(kChannel, part);
    ASSERT_EQ(buffered, held);
    // All of the lines or half of them are passed, in turn (what is left
    // unread is then the start of a line or many lines); the next read
    // takes the line after them.
    const std::size_t half =
        batch % 2 == 0 ? buffered.size() : buffered.find('\n', buffered.size() / 2) + 1;
    passed += buffered.substr(0, half);
    // The lines are passed while the read ahead is still unfinished; FinishReadAhead comes after
    // it and before the next read on the channel, and only if parts were started.
    PassLines(kChannel, half);
    if (parts > 0) FinishReadAhead(kChannel);
    const std::size_t end = lines.find('\n', passed.size());
    // No line feed is left after the passed lines, so only "7 8" remains, which belongs to the
    // read after the loop.
    if (end == std::string::npos) break;
    ASSERT_EQ(ReadFreeForm(kChannel, {Target::Real(value)}, OnError::kReturnStatus), 0);
    const std::string next = lines.substr(passed.size(), end + 1 - passed.size());
    // std::stof stops at the line end, so the CR or LF in next does no harm.
    EXPECT_EQ(value, std::stof(next));
    passed += next;
  }
  // Equality with the whole text shows that no line was lost, repeated or moved, whether it was
  // passed or read.
  EXPECT_EQ(passed, lines);
  float last[2] = {0, 0};
  EXPECT_EQ(ReadFreeForm(kChannel, {Target::Reals(last, 2)}, OnError::kReturnStatus), 0);
  EXPECT_EQ(last[0], 7.0f);
  EXPECT_EQ(last[1], 8.0f);
}

// ---------------------------------------------------------------- integers and text

TEST_F(ChannelReadTest, StructureFileReads) {
  // The first read takes 3 and drops the 7 with the rest of its line. The second needs three
  // values and collects 8, then 10 and 2 from the line below. The third starts on a new line again
  // and gets 1 and 2.
  Open("3 7\r\n8\r\n 10 , 2\r\n1 2\r\nextra\r\n");
  int32_t nl = 0;
  int32_t nu[3] = {};
  int32_t ls[2] = {};
  ASSERT_EQ(ReadFreeForm(kChannel, {Target::Integer(nl)}, OnError::kReturnStatus), 0);
  ASSERT_EQ(ReadFreeForm(kChannel, {Target::Integers(nu, 3)}, OnError::kReturnStatus), 0);
  ASSERT_EQ(ReadFreeForm(kChannel, {Target::Integers(ls, 2)}, OnError::kReturnStatus), 0);
  EXPECT_EQ(nl, 3);
  EXPECT_EQ((std::vector<int32_t>{nu[0], nu[1], nu[2], ls[0], ls[1]}),
            (std::vector<int32_t>{8, 10, 2, 1, 2}));
}

TEST_F(ChannelReadTest, LongIntegerValue) {
  // The value has 302 characters, more than a console line may hold, but its leading zeros leave
  // just 12.
  Open(std::string(300, '0') + "12\r\n");
  int32_t n = 0;
  EXPECT_EQ(ReadFreeForm(kChannel, {Target::Integer(n)}, OnError::kReturnStatus), 0);
  EXPECT_EQ(n, 12);
}

TEST_F(ChannelReadTest, IntegerValuesUpTo4096Characters) {
  // The lengths are 4096, 4097 and 4096 characters, the sign included. The second value is one too
  // long, so it gives 6101 and n keeps 12. The third is a valid zero, read into a dropped target,
  // which checks that the limit is the same there.
  Open(std::string(4094, '0') + "12\r\n" + std::string(4095, '0') + "12\r\n" + "-" +
       std::string(4095, '0') + "\r\n");
  int32_t n = 0;
  EXPECT_EQ(ReadFreeForm(kChannel, {Target::Integer(n)}, OnError::kReturnStatus), 0);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(ReadFreeForm(kChannel, {Target::Integer(n)}, OnError::kReturnStatus), 6101);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(ReadFreeForm(kChannel, {Target::DroppedIntegers(1)}, OnError::kReturnStatus), 0);
}

TEST_F(ChannelReadTest, OverlongValueWithoutStatusNamesTheFile) {
  // The digits are all valid and far beyond the range of an integer, yet the diagnostic is the one
  // for an invalid value: the length decides first.
  Open(std::string(4097, '1') + "\r\n");
  int32_t n;
  // The read ends a child process, so the test process keeps its channel open and TearDown can
  // close it.
  EXPECT_EXIT(ReadFreeForm(kChannel, {Target::Integer(n)}, OnError::kEndRun),
              ::testing::ExitedWithCode(1),
              ::testing::Eq("\r\nrun-time error F6101: READ(" + path_ +
                            ")\r\n- invalid integer value\r\n"));
}

// One read of many values over a line of megabytes: values of every length
// lie across the ends of the channel's buffer and each is read whole.
TEST_F(ChannelReadTest, ValuesAcrossTheBufferOfALongLine) {
  constexpr int kValues = 400000;
  std::string line;
  std::vector<float> expected;
  for (int i = 0; i < kValues; ++i) {
    const int whole = i % 1000;
    // Seven shapes in turn. The line begins "0 1.5 2.25 3.125 4e1 5,6 , 7 ", so plain blanks, a
    // comma at the value and a comma after a blank all take their turn at the buffer's ends.
    const std::string fraction[] = {"", ".5", ".25", ".125", "e1", ",", " ,"};
    const std::string& f = fraction[i % 7];
    line += std::to_string(whole) + (f == "," || f == " ," ? "" : f) + (f == "," ? "," : " ");
    if (f == " ,") line += ", ";
    // The expected value is computed from the parts and not parsed from the text. Every one of
    // them is exact in binary32, so the comparison needs no tolerance.
    const float value = f == ".5"     ? whole + 0.5f
                        : f == ".25"  ? whole + 0.25f
                        : f == ".125" ? whole + 0.125f
                        : f == "e1"   ? whole * 10.0f
                                      : whole;
    expected.push_back(value);
  }
  Open(line + "\r\n1\r\n");
  std::vector<float> x(kValues, -1.0f);
  ASSERT_EQ(ReadFreeForm(kChannel, {Target::Reals(x.data(), kValues)}, OnError::kReturnStatus), 0);
  for (int i = 0; i < kValues; ++i) ASSERT_EQ(x[i], expected[i]) << "value " << i;
  // The last value of the long line is written "999,". Its comma must not carry over as a null to
  // the next read, which takes 1 from the next line.
  float next = 0;
  EXPECT_EQ(ReadFreeForm(kChannel, {Target::Real(next)}, OnError::kReturnStatus), 0);
  EXPECT_EQ(next, 1.0f);
}

TEST_F(ChannelReadTest, TextReadOfALongLineKeepsItsFirst4096Characters) {
  std::string text;
  // Rising numbers make each stretch of the text different, so a piece taken from the wrong place
  // would show.
  for (int i = 0; text.size() < (2u << 20); ++i) text += std::to_string(i) + ' ';
  Open(text + "\r\nnext\r\n");
  NameField field;
  ReadText(kChannel, field);
  // The 4096th character is the first digit of 1041, not a blank, so no trailing blank is dropped
  // from the cut text and the comparison is exact.
  EXPECT_EQ(FieldText(field), text.substr(0, 4096));
  ReadText(kChannel, field);
  EXPECT_EQ(FieldText(field), "next                          ");
}

TEST_F(ChannelReadTest, TextReadsOfLines) {
  // The first line without its trailing blanks has exactly 30 characters, so it needs no padding.
  // The empty line counts as an answer of 30 blanks, where a free-form read would skip it.
  Open("  my.dat with more than twenty  \r\n\r\nlast");
  NameField field;
  ReadText(kChannel, field);
  EXPECT_EQ(FieldText(field), "  my.dat with more than twenty");
  ReadText(kChannel, field);
  EXPECT_EQ(FieldText(field), std::string(30, ' '));
  ReadText(kChannel, field);
  EXPECT_EQ(FieldText(field), "last                          ");
}

// ---------------------------------------------------------------- diagnostics

TEST_F(ChannelReadTest, EndOfFileWithoutStatusNamesTheFile) {
  // One value for two targets: the end of the file falls inside the pattern and is reported like
  // one at its start.
  Open("1\r\n");
  float x[2];
  EXPECT_EXIT(ReadFreeForm(kChannel, {Target::Reals(x, 2)}, OnError::kEndRun),
              ::testing::ExitedWithCode(1),
              ::testing::Eq("\r\nrun-time error F6501: READ(" + path_ +
                            ")\r\n- end of file encountered\r\n"));
}

TEST_F(ChannelReadTest, ReadAfterEndOfFileWithoutStatus) {
  Open("");
  float x;
  // This read uses up the end of the file. The next one is then an error of its own, 6405, and no
  // longer the end-of-file status.
  ASSERT_EQ(ReadFreeForm(kChannel, {Target::Real(x)}, OnError::kReturnStatus), -1);
  EXPECT_EXIT(ReadFreeForm(kChannel, {Target::Real(x)}, OnError::kEndRun),
              ::testing::ExitedWithCode(1),
              ::testing::Eq("\r\nrun-time error F6405: READ(" + path_ +
                            ")\r\n- read after end of file\r\n"));
}

TEST_F(ChannelReadTest, BadValueWithoutStatus) {
  Open("1.5x\r\n");
  float x;
  EXPECT_EXIT(
      ReadFreeForm(kChannel, {Target::Real(x)}, OnError::kEndRun), ::testing::ExitedWithCode(1),
      ::testing::Eq("\r\nrun-time error F6103: READ(" + path_ + ")\r\n- invalid real value\r\n"));
}

TEST_F(ChannelReadTest, TextReadAtEndOfFile) {
  Open("");
  NameField field;
  EXPECT_EXIT(ReadText(kChannel, field), ::testing::ExitedWithCode(1),
              ::testing::Eq("\r\nrun-time error F6501: READ(" + path_ +
                            ")\r\n- end of file encountered\r\n"));
}

}  // namespace
}  // namespace vorlix
