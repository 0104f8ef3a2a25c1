// text_read_test.cc: free-form reads and text reads of console answers:
// separators, null values, repeats, the slash, conversions and their errors,
// the console line ends around a read, and the diagnostics without status.

#include "textio/text_read.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "console_fakes.h"
#include "textio/console.h"

namespace vorlix {
namespace {

using testing::FakeConsole;

// Reads run with the program's floating-point traps, so that a conversion
// which overflowed on its way to a result would end the test.
class ReadTest {
 protected:
  // An enabled exception raises SIGFPE and would kill the test program. Underflow and inexact are
  // left out, since conversions such as 1e-50 or 0.1 cause them in normal use.
  ReadTest() { feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW); }
  // The traps belong to the thread and outlast the test, so they are switched off again before the
  // test framework goes on.
  ~ReadTest() { fedisableexcept(FE_ALL_EXCEPT); }
  FakeConsole console;
};

// ---------------------------------------------------------------- integers

struct IntCase {
  const char* name;
  std::string input;
  // The vector of expected values must have this many entries, because the test compares just the
  // first ones of its three integers.
  int targets;  // 1 to 3 integers, starting as 100, 200, 300
  int status;
  std::vector<int32_t> values;  // the targets afterwards
  // A read takes whole lines, so what is left begins at the start of a line. The "42" in many
  // cases shows that the rest of the line before it was skipped, after an error as well.
  std::string rest;             // input left for the next read
};

// With the one digit before it this makes 130 characters, the longest console line a read accepts;
// one more blank gives 6407.
const std::string kBlanks129(129, ' ');

// A null keeps the start value: "2*,5" is two nulls and then 5, so the targets end as 100 200 5. A
// slash leaves the remaining targets alone. In a based value the digits after "#" count in the
// base before it, and a missing base or 0 means 16: "36#Zz" is 35 * 36 + 35 = 1295. Characters are
// checked before the range, so "99999999999x" is invalid (6101) and not out of range (6100).
const IntCase kIntCases[] = {
    // Separators and line ends.
    {"ValueOnEachLine", "5\n9\n", 2, 0, {5, 9}, ""},
    {"SlashAfterComma", "5,/\n", 2, 0, {5, 200}, ""},
    {"RepeatCount", "2*7\n", 2, 0, {7, 7}, ""},
    {"ExtraValueIgnored", "5 9 11\n42\n", 2, 0, {5, 9}, "42\n"},
    {"LastValueEndsLine", "5 9\n42\n", 2, 0, {5, 9}, "42\n"},
    {"CommaEndsLastValue", "1,2,\n42\n", 2, 0, {1, 2}, "42\n"},
    {"EmptyLinesSkipped", "\n\r\n  \t\n5 9\n42\n", 2, 0, {5, 9}, "42\n"},
    {"ValuesOverLines", "1\n\n2\n3 4\n42\n", 3, 0, {1, 2, 3}, "42\n"},
    {"TabsSeparate", "1\t2 \t 3\n", 3, 0, {1, 2, 3}, ""},
    {"CommaAfterBlanksBelongsToValue", "1 , 2 ,3\n", 3, 0, {1, 2, 3}, ""},
    {"CommaAfterLineEndBelongsToValue", "1\n,2\n ,3\n", 3, 0, {1, 2, 3}, ""},
    {"TrailingCommaThenNextLine", "1,2,\n3\n", 3, 0, {1, 2, 3}, ""},
    {"LastLineWithoutLf", "1 2 3", 3, 0, {1, 2, 3}, ""},
    // Null values keep the target's value.
    {"LeadingCommaIsNull", ",9\n", 2, 0, {100, 9}, ""},
    {"BlanksThenCommaAtStartIsNull", "  ,9\n", 2, 0, {100, 9}, ""},
    {"NullBetweenCommas", "1,,2\n", 3, 0, {1, 200, 2}, ""},
    {"NullBetweenBlankedCommas", "1 , , 2\n", 3, 0, {1, 200, 2}, ""},
    {"NullRepeatBeforeComma", "2*,5\n", 3, 0, {100, 200, 5}, ""},
    {"NullRepeatBeforeBlank", "2* 5\n", 3, 0, {100, 200, 5}, ""},
    {"NullRepeatAtLineEnd", "2*\n5\n", 3, 0, {100, 200, 5}, ""},
    {"NullRepeatBeforeSlash", "2*/7\n", 3, 0, {100, 200, 300}, ""},
    // Repeats and the slash.
    {"RepeatAfterValue", "1,2*4\n", 3, 0, {1, 4, 4}, ""},
    {"RepeatBeyondTargets", "3*4 9\n42\n", 2, 0, {4, 4}, "42\n"},
    {"SlashAlone", "/\n42\n", 3, 0, {100, 200, 300}, "42\n"},
    {"SlashEndsValue", "1/ 5\n", 3, 0, {1, 200, 300}, ""},
    {"RepeatBeforeSlash", "2*7/ 8\n", 3, 0, {7, 7, 300}, ""},
    // Integer syntax.
    {"Signs", "-5 +6 007\n", 3, 0, {-5, 6, 7}, ""},
    {"SignAloneIsZero", "+ -\n", 2, 0, {0, 0}, ""},
    {"Limits", "2147483647 -2147483648\n", 2, 0, {INT32_MAX, INT32_MIN}, ""},
    {"HexBases", "16#FF #ff 0#10\n", 3, 0, {255, 255, 16}, ""},
    {"OtherBases", "2#101 36#Zz -8#17\n", 3, 0, {5, 1295, -15}, ""},
    {"BaseLimits", "-16#80000000 16#\n", 2, 0, {INT32_MIN, 0}, ""},
    // End of file and long lines.
    {"EndOfInputAtStart", "", 2, -1, {100, 200}, ""},
    {"EndOfInputKeepsAssigned", "5\n", 2, -1, {5, 200}, ""},
    {"CtrlZIsEndOfFile", "5\n\x1a\n7\n", 2, -1, {5, 200}, "7\n"},
    {"130CharactersFit", "1" + kBlanks129 + "\n", 1, 0, {1}, ""},
    {"131CharactersTooLong", "1" + kBlanks129 + " \r\n42\n", 1, 6407, {100}, "42\n"},
    {"TooLongLineDuringRead", "5\n" + std::string(131, '6') + "\n7\n", 2, 6407, {5, 200}, "7\n"},
    // Conversion errors.
    {"RealForInteger", "5.0\n42\n", 1, 6101, {100}, "42\n"},
    {"Letters", "abc\n", 1, 6101, {100}, ""},
    {"ExponentForInteger", "1e3\n", 1, 6101, {100}, ""},
    {"QuoteInsideValue", "5'\n", 1, 6101, {100}, ""},
    {"StarWithoutDigits", "*5\n", 1, 6101, {100}, ""},
    {"StarAfterSign", "+2*5\n", 1, 6101, {100}, ""},
    {"ErrorKeepsEarlierTargets", "1 2 x 4\n42\n", 3, 6101, {1, 2, 300}, "42\n"},
    {"AboveRange", "2147483648\n", 1, 6100, {100}, ""},
    {"BelowRange", "-2147483649\n", 1, 6100, {100}, ""},
    {"ManyDigits", "99999999999999999999\n", 1, 6100, {100}, ""},
    {"BasedAboveRange", "16#80000000\n", 1, 6100, {100}, ""},
    {"CharactersCheckedBeforeRange", "99999999999x\n", 1, 6101, {100}, ""},
    {"BaseOne", "1#0\n", 1, 6303, {100}, ""},
    {"Base37", "37#0\n", 1, 6303, {100}, ""},
    {"HugeBase", "99999999999#1\n", 1, 6303, {100}, ""},
    {"SecondHash", "16#1#\n", 1, 6302, {100}, ""},
    {"TwoHashes", "##\n", 1, 6302, {100}, ""},
    {"DigitNotBelowBase", "2#102\n", 1, 6101, {100}, ""},
    {"OctalNine", "8#9\n", 1, 6101, {100}, ""},
    {"BaseNotDecimal", "a#1\n", 1, 6101, {100}, ""},
    {"SignAfterHash", "16#-1\n", 1, 6101, {100}, ""},
    {"RepeatZero", "0*5\n", 1, 6502, {100}, ""},
    {"RepeatZeroNulls", "00*\n", 1, 6502, {100}, ""},
    {"SecondRepeat", "2*3*4\n", 1, 6503, {100}, ""},
    // Quoted and parenthesized values: scanned to their end, then refused.
    {"Apostrophes", "'5'\n42\n", 1, 6504, {100}, "42\n"},
    {"Quotes", "\"5\" 6\n42\n", 1, 6504, {100}, "42\n"},
    {"Parenthesized", "(1,2)\n42\n", 1, 6504, {100}, "42\n"},
    {"RepeatedQuoted", "2*'x'\n", 2, 6504, {100, 200}, ""},
    {"QuotedAcrossLines", "'ab\ncd'\n42\n", 1, 6504, {100}, "42\n"},
    // The first character of the continuation line is dropped, so the
    // quote there does not pair with the one after it.
    {"QuotedContinuationDropsFirstCharacter", "'ab\n''\n42\n", 1, 6504, {100}, "42\n"},
    // A doubled quote stands for one: the value goes on to the next line.
    {"DoubledQuoteInside", "'a''\n9'\n42\n", 1, 6504, {100}, "42\n"},
    {"ParenthesizedAcrossLines", "(1,\n\n2)\n42\n", 1, 6504, {100}, "42\n"},
    {"EndOfInputInsideQuotes", "'abc\n", 1, -1, {100}, ""},
    {"EndOfInputInsideParentheses", "(1,\n", 1, -1, {100}, ""},
};

void PrintTo(const IntCase& c, std::ostream* os) { *os << c.name; }

class IntegerReadTest : public ReadTest, public ::testing::TestWithParam<IntCase> {};

TEST_P(IntegerReadTest, AssignsTargetsAndLeavesTheRest) {
  const IntCase& c = GetParam();
  console.in.Reset(c.input);
  // Three different start values, so that a target left alone can be told from one that received a
  // neighbour's value.
  int32_t v[3] = {100, 200, 300};
  EXPECT_EQ(ReadFreeForm(kConsole, {Target::Integers(v, c.targets)}, OnError::kReturnStatus),
            c.status);
  EXPECT_EQ(std::vector<int32_t>(v, v + c.targets), c.values);
  // Checked after errors too: a refused line must be used up, or the next read would meet the same
  // bad value again.
  EXPECT_EQ(console.in.Rest(), c.rest);
}

INSTANTIATE_TEST_SUITE_P(Table, IntegerReadTest, ::testing::ValuesIn(kIntCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- reals

struct RealCase {
  const char* name;
  std::string input;
  int status;
  // On an error this must be 0.75 again, because a failed conversion leaves the target as it was.
  float value;  // the target afterwards (it starts as 0.75)
};

// The decimal is rounded to binary64 first and to binary32 after that, which the
// static_cast<float> of a double literal repeats. There are two range errors: 6102 when binary64
// already overflows, 6104 when only binary32 does. The single limit lies half a step above
// FLT_MAX: a value just below it still rounds down to FLT_MAX. Values too small for either format
// become zero with their sign and are no error.
const RealCase kRealCases[] = {
    {"Decimal", "1.5", 0, 1.5f},
    {"Negative", "-0.25", 0, -0.25f},
    {"PlusSign", "+2", 0, 2.0f},
    {"PointLast", "3.", 0, 3.0f},
    {"PointFirst", ".5", 0, 0.5f},
    {"ExponentE", "1e3", 0, 1000.0f},
    {"ExponentCapitalE", "-1.5E-2", 0, static_cast<float>(-1.5e-2)},
    {"ExponentD", "1d3", 0, 1000.0f},
    {"ExponentCapitalD", "1D-3", 0, static_cast<float>(1e-3)},
    {"ExponentByPlusSign", "1.5+3", 0, 1500.0f},
    {"ExponentByMinusSign", "2-1", 0, static_cast<float>(0.2)},
    {"ExponentWithSign", "1e+2", 0, 100.0f},
    {"OneTenth", "0.1", 0, static_cast<float>(0.1)},
    {"NegativeZero", "-0", 0, -0.0f},
    {"RoundedToSingle", "123456789", 0, 123456792.0f},
    // Just above the binary32 midpoint between 1 and its successor, but
    // closer to that midpoint than half a binary64 step: binary64 first gives
    // the midpoint, and the tie goes to even.
    {"RoundedThroughBinary64", "1.00000005960464477539062501", 0, 1.0f},
    {"SingleMax", "3.4028235e38", 0, FLT_MAX},
    {"JustBelowSingleLimit", "3.4028235677973362e38", 0, FLT_MAX},
    {"SingleLimit", "3.4028235677973366e38", 6104, 0.75f},
    {"BeyondSingle", "-3.5e38", 6104, 0.75f},
    {"DoubleMax", "1.7976931348623157e308", 6104, 0.75f},
    {"BeyondDouble", "1.7976931348623159e308", 6102, 0.75f},
    {"FarBeyondDouble", "-1e400", 6102, 0.75f},
    {"HugeExponent", "1d99999999999999999999", 6102, 0.75f},
    {"SubnormalSingle", "1e-40", 0, static_cast<float>(1e-40)},
    {"UnderflowsToZero", "1e-50", 0, 0.0f},
    {"BelowDoubleToZero", "-1e-400", 0, -0.0f},
    {"TinyExponent", "1e-99999999999999999999", 0, 0.0f},
    {"SignAlone", "+", 6103, 0.75f},
    {"MinusAlone", "-", 6103, 0.75f},
    {"PointAlone", ".", 6103, 0.75f},
    {"ExponentWithoutDigits", "1e", 6103, 0.75f},
    {"SignExponentWithoutDigits", "1+", 6103, 0.75f},
    {"ExponentSignWithoutDigits", "1e+", 6103, 0.75f},
    {"NoMantissa", "e5", 6103, 0.75f},
    {"NoMantissaDigits", "+.e1", 6103, 0.75f},
    {"TwoPoints", "1.5.2", 6103, 0.75f},
    {"PointInExponent", "1e5.0", 6103, 0.75f},
    {"TwoExponents", "1e5e5", 6103, 0.75f},
    {"TwoSigns", "--1", 6103, 0.75f},
    {"TwoExponentSigns", "1-+2", 6103, 0.75f},
    {"Hexadecimal", "0x1p3", 6103, 0.75f},
    {"Infinity", "inf", 6103, 0.75f},
    {"NotANumber", "nan", 6103, 0.75f},
    {"Suffix", "1.5f", 6103, 0.75f},
    {"Quoted", "'1.5'", 6504, 0.75f},
};

void PrintTo(const RealCase& c, std::ostream* os) { *os << c.name; }

class RealReadTest : public ReadTest, public ::testing::TestWithParam<RealCase> {};

TEST_P(RealReadTest, ConvertsThroughBinary64) {
  const RealCase& c = GetParam();
  console.in.Reset(c.input + "\n");
  float x = 0.75f;
  EXPECT_EQ(ReadFreeForm(kConsole, {Target::Real(x)}, OnError::kReturnStatus), c.status);
  // Comparing bits makes -0 differ from 0, which == would not.
  EXPECT_EQ(std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(c.value)) << x;
}

INSTANTIATE_TEST_SUITE_P(Table, RealReadTest, ::testing::ValuesIn(kRealCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Reals of every shape, checked against the rule written out plainly: the
// nearest binary64 (from_chars of the value with its exponent spelled "e"),
// rounded to binary32.
TEST(RealConversionTest, MatchesNearestBinary64ThenBinary32) {
  FakeConsole console;
  // A fixed seed, so that each run tests the same values and a failure can be repeated.
  uint64_t state = 2024;
  auto next = [&state](int n) {
    // The unsigned arithmetic wraps at 64 bits on purpose. The result is taken from the upper
    // bits, as the lower bits of such a generator repeat after short periods; the shift leaves 31
    // bits, which fit an int.
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<int>((state >> 33) % static_cast<uint64_t>(n));
  };
  // Index 0 means no exponent at all. Index 5 is empty too but stands for an exponent marked by
  // its sign alone, as in "1.5+3".
  const char* markers[] = {"", "e", "E", "d", "D", ""};
  // Values at the edge of exact arithmetic: 9007199254740993 is 2^53 + 1, the first whole number
  // binary64 cannot hold, and 18446744073709551616 is 2^64, one more than a 64-bit integer can.
  std::vector<std::string> values = {"9007199254740992",
                                     "9007199254740993",
                                     "1e22",
                                     "1e23",
                                     "123456789012345678901",
                                     "-0.0000000000000000000001",
                                     "4.9406564584124654e-30",
                                     "18446744073709551616"};
  // Sixteen-digit decimals next to binary32 midpoints, where a binary64
  // result one step off would round to the other neighbour.
  for (int k = 0; k < 2000; ++k) {
    // The exponent runs from -33 to 127, the highest of binary32.
    int exponent = next(161) - 33;
    // A whole number from 2^23 to 2^24 - 2, scaled, is a binary32 value. The largest one is left
    // out, so the neighbour above is still finite even for exponent 127, where it is FLT_MAX.
    double below = std::ldexp(static_cast<double>((1 << 23) + next((1 << 23) - 1)), exponent - 23);
    char text[40];
    // Neighbours are 2^(exponent - 23) apart, so half of that reaches the midpoint. For the value
    // 1 the text is "1.000000059604645e+00", a little above the midpoint, which must therefore
    // round up.
    std::snprintf(text, sizeof text, "%.15e", below + std::ldexp(1.0, exponent - 24));
    values.push_back(text);
  }
  while (values.size() < 8000) {
    std::string text = next(3) == 0 ? "-" : next(4) == 0 ? "+" : "";
    int whole = next(11), fraction = next(11);
    // At least one digit is needed: a sign or a point alone would be an invalid value and end the
    // whole read.
    if (whole + fraction == 0) whole = 1;
    for (int i = 0; i < whole; ++i) text += static_cast<char>('0' + next(10));
    // Without fraction digits the point is written half of the time, which gives both "12" and
    // "12.".
    if (fraction > 0 || next(2) == 0) text += '.';
    for (int i = 0; i < fraction; ++i) text += static_cast<char>('0' + next(10));
    int marker = next(6);
    if (marker > 0) {
      // From -45 to 28. With at most ten digits before the point the value stays below 1e38,
      // inside the binary32 range, while the small end reaches subnormal numbers and zero.
      int exponent = next(74) - 45;
      text += markers[marker];
      // With marker 5 the plus sign must be written, since it alone starts the exponent; without
      // it "1.5" and "3" would run together as "1.53".
      if (exponent < 0)
        text += '-';
      else if (marker == 5 || next(2) == 0)
        text += '+';
      text += std::to_string(exponent < 0 ? -exponent : exponent);
    }
    values.push_back(text);
  }

  std::string input, spelled;
  std::vector<float> expected;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Four values to a line. A value has at most 26 characters here, so a line stays below the
    // console limit of 130.
    input += values[i] + (i % 4 == 3 ? "\n" : " ");
    // The plain spelling: no plus sign, exponent after "e".
    std::string v = values[i];
    // std::from_chars does not accept a leading plus sign.
    if (v[0] == '+') v.erase(0, 1);
    // The search starts at 1 to pass over a minus sign of the number itself. The first match is
    // then the exponent letter, or its sign if there is no letter: "1.5+3" becomes "1.5e+3" and
    // "1d3" becomes "1e3".
    std::size_t e = v.find_first_of("eEdD+-", 1);
    if (e != std::string::npos && (v[e] == '+' || v[e] == '-'))
      v.insert(e, "e");
    else if (e != std::string::npos)
      v[e] = 'e';
    double d = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
    // The whole text must have been used; otherwise the expected value would come from only part
    // of the number.
    ASSERT_TRUE(ec == std::errc() && end == v.data() + v.size()) << values[i];
    expected.push_back(static_cast<float>(d));
  }
  console.in.Reset(input + "\n");
  std::vector<float> got(values.size(), 0.5f);
  // The traps are on for the read alone, so the reference conversion above runs without them.
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  int status = ReadFreeForm(kConsole, {Target::Reals(got.data(), static_cast<int>(got.size()))},
                            OnError::kReturnStatus);
  // Switched off before the first ASSERT, which could otherwise leave the test with the traps
  // still on.
  fedisableexcept(FE_ALL_EXCEPT);
  ASSERT_EQ(status, 0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(expected[i])) << values[i];
  }
}

// ---------------------------------------------------------------- target lists

class TargetListTest : public ReadTest, public ::testing::Test {};

TEST_F(TargetListTest, RepeatAndNullsAcrossKindsAndArrays) {
  // The repeat crosses from the integer to the first real, which gets 5.0. After 1.5 and its
  // comma, the second comma makes a null for x[2], so the 7 is not needed.
  console.in.Reset("2*5 1.5, ,7\n");
  int32_t n = 0;
  float x[3] = {0.25f, 0.25f, 0.25f};
  EXPECT_EQ(
      ReadFreeForm(kConsole, {Target::Integer(n), Target::Reals(x, 3)}, OnError::kReturnStatus), 0);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(x[0], 5.0f);
  EXPECT_EQ(x[1], 1.5f);
  EXPECT_EQ(x[2], 0.25f);
}

TEST_F(TargetListTest, ReadWithoutTargetsTakesOneLine) {
  console.in.Reset("5 6\n7\n");
  // A read without targets, or with an array of length 0, still takes one line, and it still
  // reports the end of the input.
  EXPECT_EQ(ReadFreeForm(kConsole, {}, OnError::kReturnStatus), 0);
  EXPECT_EQ(console.in.Rest(), "7\n");
  float none[1] = {};
  EXPECT_EQ(ReadFreeForm(kConsole, {Target::Reals(none, 0)}, OnError::kReturnStatus), 0);
  EXPECT_EQ(console.in.Rest(), "");
  EXPECT_EQ(ReadFreeForm(kConsole, {}, OnError::kReturnStatus), -1);
}

// Dropped integers are scanned and checked like kept ones, repeats
// included, and the rest of the line is skipped after them.
TEST_F(TargetListTest, DroppedIntegersAreCheckedButNotKept) {
  const struct {
    const char* input;
    // How many integers are read and thrown away after the first one, which goes to n.
    int dropped;
    int status;
    std::string rest;
  } cases[] = {
      {"7 1 2 3 9\n42\n", 3, 0, "42\n"},
      {"7 1 x\n42\n", 3, 6101, "42\n"},
      {"7 1\n", 3, -1, ""},
      {"7 2*1,/ 5\n42\n", 5, 0, "42\n"},
      {"7 2000000000*1 x\n42\n", 2000000000, 0, "42\n"},
      {"7 1999999999*1 x\n42\n", 2000000000, 6101, "42\n"},
      {"3*7 x\n42\n", 2, 0, "42\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    console.in.Reset(c.input);
    int32_t n = 0;
    EXPECT_EQ(ReadFreeForm(kConsole, {Target::Integer(n), Target::DroppedIntegers(c.dropped)},
                           OnError::kReturnStatus),
              c.status);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(console.in.Rest(), c.rest);
  }
  // A value repeated from a real target is checked again as an integer.
  console.in.Reset("2*1.5\n");
  // The text "1.5" suits the real target and is then converted anew for the integer, where it
  // fails. The real keeps its value.
  float x = 0;
  EXPECT_EQ(
      ReadFreeForm(kConsole, {Target::Real(x), Target::DroppedIntegers(1)}, OnError::kReturnStatus),
      6101);
  EXPECT_EQ(x, 1.5f);
}

TEST_F(TargetListTest, ConsoleIsReadAgainAfterEndOfFile) {
  // The line with the Ctrl-Z character ends only the read that meets it, and the next read goes on
  // with 8. At the true end of the input each further read gives -1 again, where a file would give
  // 6405.
  console.in.Reset("\x1a\n8\n");
  int32_t n = 0;
  EXPECT_EQ(ReadFreeForm(kConsole, {Target::Integer(n)}, OnError::kReturnStatus), -1);
  EXPECT_EQ(ReadFreeForm(kConsole, {Target::Integer(n)}, OnError::kReturnStatus), 0);
  EXPECT_EQ(n, 8);
  EXPECT_EQ(ReadFreeForm(kConsole, {Target::Integer(n)}, OnError::kReturnStatus), -1);
  EXPECT_EQ(ReadFreeForm(kConsole, {Target::Integer(n)}, OnError::kReturnStatus), -1);
}

// ---------------------------------------------------------------- text reads

struct TextCase {
  const char* name;
  std::string input;
  std::string field;  // the answer without trailing blanks, at least 30 characters
  std::string rest;
};

// Adds blanks up to 30 characters and leaves longer text whole; an answer is not cut to 30.
std::string Padded(const std::string& s) {
  return s.size() >= 30 ? s : s + std::string(30 - s.size(), ' ');
}

// 4 + 122 + 4 characters, exactly the longest console line that is accepted.
const std::string k130 = "dir/" + std::string(122, 'z') + ".str";

// Separators have no meaning in a text read, so quotes, commas, slashes and stars come through as
// typed. Only blanks are dropped at the end: in "a b  c\t " the tab stays, and with it all that
// stands before it.
const TextCase kTextCases[] = {
    {"LeadingBlanksKept", "  my.dat\n", Padded("  my.dat"), ""},
    {"LongAnswerKeptWhole", "abcdefghijklmnopqrstuvwxy\nnext\n",
     Padded("abcdefghijklmnopqrstuvwxy"), "next\n"},
    {"EmptyLineIsBlank", "\nnext\n", Padded(""), "next\n"},
    {"EverythingOrdinary", "\t'a b',\"c\"/ 5*\r\n", Padded("\t'a b',\"c\"/ 5*"), ""},
    {"TrailingBlanksDropped", "a.dat   \r\n", Padded("a.dat"), ""},
    {"InnerBlanksAndTrailingTabKept", "a b  c\t \n", Padded("a b  c\t"), ""},
    {"ThirtyCharactersUnpadded", std::string(30, 'q') + "  \n", std::string(30, 'q'), ""},
    {"LongAnswerLosesOnlyTrailingBlanks", "  mynetworks/pruned.str   \n",
     Padded("  mynetworks/pruned.str"), ""},
    {"LastLineWithoutLf", "w.dat", Padded("w.dat"), ""},
    {"130CharactersFit", k130 + "\n", k130, ""},
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextReadTest : public ReadTest, public ::testing::TestWithParam<TextCase> {};

TEST_P(TextReadTest, TakesTheWholeAnswerLine) {
  const TextCase& c = GetParam();
  console.in.Reset(c.input);
  // The field starts with 40 marks, longer than most answers, so text left over from before the
  // read would be seen.
  NameField field(40, '#');
  ReadText(kConsole, field);
  EXPECT_EQ(field, c.field);
  EXPECT_EQ(console.in.Rest(), c.rest);
}

INSTANTIATE_TEST_SUITE_P(Table, TextReadTest, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- console line ends

class ConsoleLineEndTest : public ReadTest, public ::testing::Test {
 protected:
  // Returns only the status, since these tests look at the line ends on the console and not at the
  // number read.
  int ReadOne() {
    int32_t n = 0;
    return ReadFreeForm(kConsole, {Target::Integer(n)}, OnError::kReturnStatus);
  }
};

TEST_F(ConsoleLineEndTest, OneLineEndBeforeAReadOverSeveralLines) {
  console.in.Reset("5\n\n9\n");
  ShowRecord(" Line", RecordEnd::kLine);
  int32_t v[2];
  EXPECT_EQ(ReadFreeForm(kConsole, {Target::Integers(v, 2)}, OnError::kReturnStatus), 0);
  ShowRecord(" Next", RecordEnd::kLine);
  // The read took three input lines, yet there is one line end in the output. None follows "Next":
  // the end of a record is held back until something comes after it.
  EXPECT_EQ(console.sink.out, "Line\r\nNext");
}

TEST_F(ConsoleLineEndTest, AnswerAfterPromptEndsTheLine) {
  console.in.Reset("5\n");
  ShowRecord(" Enter ; ", RecordEnd::kPrompt);
  EXPECT_EQ(ReadOne(), 0);
  ShowRecord(" Enter ; ", RecordEnd::kPrompt);
  // No "\r\n" between the prompts: the accepted answer, ended by the user's own line end, has
  // already moved the console to a new line.
  EXPECT_EQ(console.sink.out, "Enter ; Enter ; ");
}

TEST_F(ConsoleLineEndTest, RejectedAnswerLeavesTheLineOpen) {
  console.in.Reset("5.0\n");
  ShowRecord(" Enter ; ", RecordEnd::kPrompt);
  EXPECT_EQ(ReadOne(), 6101);
  ShowRecord(" Enter ; ", RecordEnd::kPrompt);
  // After a rejected answer the console still counts the prompt's line as open, so the second
  // prompt starts with "\r\n". The end of the input has the same effect in the next test.
  EXPECT_EQ(console.sink.out, "Enter ; \r\nEnter ; ");
}

TEST_F(ConsoleLineEndTest, EndOfFileLeavesTheLineOpen) {
  console.in.Reset("");
  ShowRecord(" Enter ; ", RecordEnd::kPrompt);
  EXPECT_EQ(ReadOne(), -1);
  ShowRecord(" Enter ; ", RecordEnd::kPrompt);
  EXPECT_EQ(console.sink.out, "Enter ; \r\nEnter ; ");
}

TEST_F(ConsoleLineEndTest, TextReadAfterPrompt) {
  console.in.Reset("a.dat\n");
  ShowRecord(" Enter ; ", RecordEnd::kPrompt);
  NameField field;
  ReadText(kConsole, field);
  ShowRecord("    ", RecordEnd::kLine);
  // The answer closed no more than the line; the record of four blanks loses its first one, and
  // the other three follow the blank of the prompt.
  EXPECT_EQ(console.sink.out, "Enter ;    ");
}

// ---------------------------------------------------------------- diagnostics

enum class ReadKind { kInteger, kText };

struct DiagnosticCase {
  const char* name;
  ReadKind kind;
  std::string input;
  std::string stderrText;
};

// A line of 131 ones would also be out of range as an integer, but the length of the line is
// checked first and gives F6407. Ctrl-Z and a true end of the input give the same text.
const DiagnosticCase kDiagnosticCases[] = {
    {"RealForInteger", ReadKind::kInteger, "5.0\n",
     "\r\nrun-time error F6101: READ(CON)\r\n- invalid integer value\r\n"},
    {"EndOfInput", ReadKind::kInteger, "",
     "\r\nrun-time error F6501: READ(CON)\r\n- end of file encountered\r\n"},
    {"CtrlZ", ReadKind::kInteger, "\x1a\n",
     "\r\nrun-time error F6501: READ(CON)\r\n- end of file encountered\r\n"},
    {"RepeatZero", ReadKind::kInteger, "0*1\n",
     "\r\nrun-time error F6502: READ(CON)\r\n- repeat count below 1\r\n"},
    {"TooLongForFreeForm", ReadKind::kInteger, std::string(131, '1') + "\n",
     "\r\nrun-time error F6407: READ(CON)\r\n- console line too long\r\n"},
    {"TextAtEndOfInput", ReadKind::kText, "",
     "\r\nrun-time error F6501: READ(CON)\r\n- end of file encountered\r\n"},
    {"TextTooLong", ReadKind::kText, std::string(131, 'n') + "\n",
     "\r\nrun-time error F6407: READ(CON)\r\n- console line too long\r\n"},
};

void PrintTo(const DiagnosticCase& c, std::ostream* os) { *os << c.name; }

class ReadDiagnosticTest : public ReadTest, public ::testing::TestWithParam<DiagnosticCase> {};

// ReadText takes no error choice and ends the run by itself; the free-form read has to be told so
// with kEndRun.
void ReadAndIgnore(ReadKind kind) {
  if (kind == ReadKind::kText) {
    NameField field;
    ReadText(kConsole, field);
  } else {
    int32_t n;
    ReadFreeForm(kConsole, {Target::Integer(n)}, OnError::kEndRun);
  }
}

TEST_P(ReadDiagnosticTest, EndsTheRunWithoutStatus) {
  const DiagnosticCase& c = GetParam();
  console.in.Reset(c.input);
  // The read must end a child process with code 1, and Eq compares the whole of standard error, so
  // any extra output would fail the test as well.
  EXPECT_EXIT(ReadAndIgnore(c.kind), ::testing::ExitedWithCode(1), ::testing::Eq(c.stderrText));
}

INSTANTIATE_TEST_SUITE_P(Table, ReadDiagnosticTest, ::testing::ValuesIn(kDiagnosticCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorlix
