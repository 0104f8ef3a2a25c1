// number_text_test.cc: the fast path for plain decimal numbers against the
// general conversion and against strtod's nearest binary64 rounded to
// binary32, value for value: a table of tricky decimals, the numbers it must
// leave to the general reader, and many random numbers of every shape.

#include "textio/number_text.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "textio/text_read.h"

namespace vorlix {
namespace {

// The nearest binary64 (strtod), then rounded to binary32. The text has
// its exponent after 'e' already.
float Oracle(const std::string& text) {
  return static_cast<float>(std::strtod(text.c_str(), nullptr));
}

// The text as strtod reads it: D or d as e, a sign directly after the
// mantissa's digits as an exponent.
std::string ForStrtod(std::string_view text) {
  std::string s(text);
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i] == 'D' || s[i] == 'd') s[i] = 'e';
    const char before = s[i - 1];
    if ((s[i] == '+' || s[i] == '-') && ((before >= '0' && before <= '9') || before == '.'))
      s.insert(i++, 1, 'e');
  }
  return s;
}

uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// Checks one text the fast path must take whole, and returns its value.
float FastValue(const std::string& text) {
  float fast = 1234.5f;
  const char* end = ReadPlainDecimal(text.data(), text.data() + text.size(), fast);
  EXPECT_EQ(end, text.data() + text.size()) << text;
  float general = -1234.5f;
  EXPECT_EQ(ConvertReal(text, general), 0) << text;
  EXPECT_EQ(Bits(fast), Bits(general)) << text;
  EXPECT_EQ(Bits(fast), Bits(Oracle(ForStrtod(text)))) << text;
  return fast;
}

struct Decimal {
  const char* name;
  const char* text;
};

void PrintTo(const Decimal& d, std::ostream* os) { *os << d.text; }

const Decimal kTaken[] = {
    {"Zero", "0"},
    {"NegativeZero", "-0"},
    {"PlusZeroPoint", "+0.0"},
    {"TrailingPoint", "5."},
    {"LeadingPoint", ".5"},
    {"NegativeLeadingPoint", "-.5"},
    {"Tenth", "0.1"},
    {"SixDecimals", "-9.999999"},
    {"PiToFloat", "3.14159265358979"},
    {"LeadingZeros", "0000.000125"},
    {"NineteenDigitsSmall", "0000000000000000001"},
    {"TwoTo53", "9007199254740992"},
    {"TwoTo53Scaled", "9.007199254740992"},
    // Float halfway cases: 2^24 + 1 and 2^24 + 3 tie to even.
    {"FloatTieDown", "16777217"},
    {"FloatTieUp", "16777219"},
    {"JustAboveTie", "16777217.00000001"},
    {"JustBelowTie", "16777216.99999999"},
    {"AboveMidpointNearOne", "1.000000059604645"},
    {"BelowMidpointNearOne", "1.000000059604644"},
    // Decimals whose nearest binary64 is itself a binary32 midpoint.
    {"DoubleOnMidpointA", "8041612008698675e1"},
    {"DoubleOnMidpointB", "2974519617282567e-22"},
    {"DoubleOnMidpointC", "1049469432462489e18"},
    {"LargestPower", "1e22"},
    {"SmallestPower", "1e-22"},
    {"ExponentSigns", "1.5e+3"},
    {"CapitalExponent", "-1.5E-3"},
    {"DExponent", "2.5d3"},
    {"CapitalDExponent", "2.5D-03"},
    {"SignExponent", "1.5+3"},
    {"NegativeSignExponent", "-1.5-3"},
    {"ThreeDigitExponent", "7e-005"},
    {"FractionAndExponentAtTheLimit", "0.000000000000000001e-4"},
    {"ExponentOnPointOnly", "5.e2"},
};

class FastPathTakes : public ::testing::TestWithParam<Decimal> {};

TEST_P(FastPathTakes, GivesTheNearestDoubleRoundedToFloat) { FastValue(GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Table, FastPathTakes, ::testing::ValuesIn(kTaken),
                         [](const auto& info) { return std::string(info.param.name); });

// Rounding to the nearest binary64 first and then to binary32 gives
// another float than rounding straight to binary32 would for these.
TEST(FastPathRounding, RoundsToDoubleFirstThenToFloat) {
  EXPECT_EQ(FastValue("7078027802146467e12"), 0x1.6dececp+92f);
  EXPECT_EQ(FastValue("3468756312543816e7"), 0x1.d61aa8p+74f);
  EXPECT_EQ(FastValue("0.6177922189235687"), 0x1.3c4f44p-1f);
  EXPECT_EQ(FastValue("16777217"), 16777216.0f);
  EXPECT_EQ(FastValue("16777219"), 16777220.0f);
  EXPECT_EQ(FastValue("16777217.00000001"), 16777218.0f);
  EXPECT_TRUE(std::signbit(FastValue("-0.0")));
}

// What the fast path leaves to the general reader: more digits or a larger
// mantissa than one exact operation allows, powers of ten beyond 22, long
// exponents, and characters that are no plain decimal.
const Decimal kLeft[] = {
    {"Empty", ""},
    {"SignOnly", "-"},
    {"PointOnly", "."},
    {"SignPoint", "+."},
    {"TwentyDigits", "00000000000000000001"},
    {"AboveTwoTo53", "9007199254740993"},
    {"ManyDigits", "3.1415926535897932384626"},
    {"ScaleBelow", "1e-23"},
    {"ScaleAbove", "1e23"},
    {"FloatDenormal", "1e-40"},
    {"FloatLimit", "3.4028235e38"},
    {"FourDigitExponent", "1e0001"},
    {"ExponentWithoutDigits", "1e"},
    {"ExponentSignOnly", "1e+"},
    {"SignWithoutDigits", "1.5-"},
    {"LetterFirst", "x1"},
    {"HashValue", "#12"},
};

class FastPathLeaves : public ::testing::TestWithParam<Decimal> {};

TEST_P(FastPathLeaves, ReturnsNothingAndLeavesTheTarget) {
  const std::string text = GetParam().text;
  float out = 1234.5f;
  EXPECT_EQ(ReadPlainDecimal(text.data(), text.data() + text.size(), out), nullptr);
  EXPECT_EQ(out, 1234.5f);
}

INSTANTIATE_TEST_SUITE_P(Table, FastPathLeaves, ::testing::ValuesIn(kLeft),
                         [](const auto& info) { return std::string(info.param.name); });

// The fast path stops at the first character that is not part of the
// number and never reads past the end it is given.
TEST(FastPathEnd, StopsAtTheFirstOtherCharacterAndAtTheGivenEnd) {
  const struct {
    std::string text;
    std::size_t stop;
  } cases[] = {
      {"1.5 2", 3}, {"1.5,2", 3}, {"1.5/", 3},   {"3*1.5", 1},
      {"1.5x", 3},  {"1.5.5", 3}, {"-2e3e4", 4}, {"1.5e3*", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    float out;
    const char* end = ReadPlainDecimal(c.text.data(), c.text.data() + c.text.size(), out);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(static_cast<std::size_t>(end - c.text.data()), c.stop);
  }
  // A number cut by the end: "12.75" given as its first three characters.
  const std::string cut = "12.75";
  float out;
  EXPECT_EQ(ReadPlainDecimal(cut.data(), cut.data() + 3, out), cut.data() + 3);
  EXPECT_EQ(out, 12.0f);
}

// A number that ends where its memory does (the next page readable by
// nobody) is read within its bytes, by the fast path of a value and by that
// of a line: a word of eight bytes is read only where a ninth follows.
TEST(FastPathEnd, ReadsNothingPastTheEndOfTheMemory) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  char* const guard = static_cast<char*>(map) + page;
  ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
  for (const std::string text : {"1.234567", "-1.234567", "12345678", "1.2345678", "1.23456"}) {
    SCOPED_TRACE(text);
    char* const at = guard - text.size();
    std::memcpy(at, text.data(), text.size());
    float value = 0;
    EXPECT_EQ(ReadPlainDecimal(at, guard, value), guard);
    EXPECT_EQ(Bits(value), Bits(Oracle(text)));
    float line = 0;
    EXPECT_TRUE(ReadPlainLine({at, text.size()}, &line, 1));
    EXPECT_EQ(Bits(line), Bits(value));
  }
  munmap(map, 2 * page);
}

// Random numbers of every shape the fast path may see: signs, leading
// zeros, 1 to 21 digits with the point anywhere, exponents of every form.
std::string RandomDecimal(std::mt19937_64& rng) {
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
  std::string s;
  s += "  +-"[pick(4)];
  if (s == " ") s.clear();
  const int digits = 1 + pick(21);
  const int point = pick(digits + 2) - 1;  // -1: no point
  for (int i = 0; i < digits; ++i) {
    if (i == point) s += '.';
    s += static_cast<char>(i < pick(4) ? '0' : '0' + pick(10));
  }
  if (point == digits) s += '.';
  if (pick(3) == 0) {
    s += std::string("eEdD+-")[static_cast<std::size_t>(pick(6))];
    if (s.back() != '+' && s.back() != '-' && pick(2) == 0) s += "+-"[pick(2)];
    const int exponentDigits = 1 + pick(3);
    for (int i = 0; i < exponentDigits; ++i) s += static_cast<char>('0' + pick(i == 0 ? 3 : 10));
  }
  return s;
}

TEST(FastPathRandom, AgreesWithTheGeneralReaderOnEveryNumberItTakes) {
  std::mt19937_64 rng(20261225);
  int taken = 0;
  for (int n = 0; n < 400000; ++n) {
    const std::string text = RandomDecimal(rng);
    float fast;
    const char* end = ReadPlainDecimal(text.data(), text.data() + text.size(), fast);
    if (end == nullptr) continue;
    ASSERT_EQ(end, text.data() + text.size()) << text;
    float general;
    ASSERT_EQ(ConvertReal(text, general), 0) << text;
    ASSERT_EQ(Bits(fast), Bits(general)) << text;
    ASSERT_EQ(Bits(fast), Bits(Oracle(ForStrtod(text)))) << text;
    // Followed by more characters, as in a line, it ends at the same place.
    static const char* const kAfter[] = {" 123456789", ",87654321", "/", "*9", "\t0", "x1234567"};
    const std::string line = text + kAfter[n % 6];
    float inLine;
    end = ReadPlainDecimal(line.data(), line.data() + line.size(), inLine);
    ASSERT_EQ(end, line.data() + text.size()) << line;
    ASSERT_EQ(Bits(inLine), Bits(fast)) << line;
    ++taken;
  }
  // Most shapes are plain decimals the fast path takes.
  EXPECT_GT(taken, 200000);
}

// Every number of the one-word shape (a digit, a point, six digits), as
// taken in a line against the digit-by-digit path, which takes the same
// characters when nothing follows them.
TEST(PointSixShape, EveryNumberReadsAsWithNothingAfterIt) {
  char line[] = "-0.000000 ";
  for (int32_t m = 0; m < 10000000; ++m) {
    int32_t rest = m;
    for (int i = 8; i >= 1; --i) {
      if (i == 2) continue;
      line[i] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    }
    const char* text = line + (m % 2);  // signed and unsigned in turn
    const char* numberEnd = line + 9;
    float inLine = 0;
    float alone = 0;
    ASSERT_EQ(ReadPlainDecimal(text, line + sizeof line - 1, inLine), numberEnd) << text;
    ASSERT_EQ(ReadPlainDecimal(text, numberEnd, alone), numberEnd) << text;
    ASSERT_EQ(Bits(inLine), Bits(alone)) << text;
  }
}

struct Follower {
  const char* line;
  std::size_t taken;  // the characters of the number
};

void PrintTo(const Follower& f, std::ostream* os) { *os << '"' << f.line << '"'; }

// What follows a number of the shape decides whether the word is taken: a
// character that goes on with the number leaves it to the digit runs.
const Follower kFollowers[] = {
    {"1.234567 5", 8},   {"1.234567,5", 8},    {"1.234567/", 8},       {"1.234567*2", 8},
    {"1.234567\r\n", 8}, {"1.234567\t0", 8},   {"1.234567x", 8},       {"-9.999999 ", 9},
    {"+0.000001 ", 9},   {"1.2345678 ", 9},    {"1.23456789012 ", 13}, {"1.234567.5", 8},
    {"1.234567e5 ", 10}, {"1.234567E-3 ", 11}, {"1.234567d2 ", 10},    {"1.234567D+1 ", 11},
    {"1.234567+2 ", 10}, {"-1.234567-3 ", 11}, {"12.345678 ", 9},      {"1.23456 7", 7},
};

class PointSixFollowers : public ::testing::TestWithParam<Follower> {};

TEST_P(PointSixFollowers, TakeTheNumberUpToWhereItEnds) {
  const std::string line = GetParam().line;
  float value = 0;
  const char* end = ReadPlainDecimal(line.data(), line.data() + line.size(), value);
  ASSERT_EQ(end, line.data() + GetParam().taken);
  EXPECT_EQ(Bits(value), Bits(Oracle(ForStrtod(line.substr(0, GetParam().taken)))));
}

INSTANTIATE_TEST_SUITE_P(Table, PointSixFollowers, ::testing::ValuesIn(kFollowers));

// Every mantissa and power that the conversion multiplies by a reciprocal
// instead of dividing: the product's binary32 is that of the quotient's
// nearest binary64, which one division gives.
TEST(ReciprocalScaling, RoundsEveryMantissaAndPowerAsTheDivisionDoes) {
  using namespace exact_decimal;
  double power = 1;
  for (int64_t k = 1; k <= kReciprocalScale; ++k) {
    power *= 10;
    uint64_t misses = 0;
    uint64_t first = 0;
    for (uint64_t m = 0; m < kReciprocalMantissa; ++m) {
      const float scaled = static_cast<float>(Scaled(m, -k, false));
      const float divided = static_cast<float>(static_cast<double>(m) / power);
      if (Bits(scaled) != Bits(divided) && misses++ == 0) first = m;
    }
    EXPECT_EQ(misses, 0u) << "10^-" << k << ", first at mantissa " << first;
  }
}

}  // namespace
}  // namespace vorlix
