// format_test.cc: numbers to text. Every expected text is worked out by
// hand from the exact value of the 32-bit real (written beside the row when
// it decides the result).
#include "textio/format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace vorlix {
namespace {

struct IntegerCase {
  int32_t v;
  std::string expected;
};

TEST(FormatInteger, DigitsWithMinusOnly) {
  const IntegerCase cases[] = {
      {0, "0"},
      {7, "7"},
      {-7, "-7"},
      {250, "250"},
      {2147483647, "2147483647"},
      {std::numeric_limits<int32_t>::min(), "-2147483648"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatInteger(c.v), c.expected) << c.v;
}

struct IntegerFieldCase {
  int32_t v;
  int w;
  std::string expected;
};

TEST(FormatIntegerField, RightJustifiedOrAsterisks) {
  const IntegerFieldCase cases[] = {
      {12, 4, "  12"},    {5, 4, "   5"},     {-123, 4, "-123"}, {9999, 4, "9999"},
      {12345, 4, "****"}, {-1234, 4, "****"}, {0, 1, "0"},       {-1, 1, "*"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatIntegerField(c.v, c.w), c.expected) << c.v << " I" << c.w;
}

struct FixedCase {
  float x;
  int w;
  int d;
  std::string expected;
};

TEST(FormatFixed, DocumentedExamplesInF14_7) {
  const FixedCase cases[] = {
      {0.5f, 14, 7, "      .5000000"},
      {0.0123456f, 14, 7, "      .0123456"},  // .0123455999419...
      {1e-9f, 14, 7, "      .0000000"},       // too small for any digit
      {-1e-7f, 14, 7, "     -.0000001"},
      {1.0f, 14, 7, "     1.0000000"},
      {123.456f, 14, 7, "   123.4560000"},     // 123.456001281...
      {999999.9f, 14, 7, "999999.9000000"},    // 999999.875
      {12.3456789f, 14, 7, "    12.3456800"},  // 12.3456792831..., 7 digits
      {0.0123f, 14, 7, "      .0123000"},      // .0122999995946...
      {0.0123456f, 14, 7, "      .0123456"},
      {-123456.7f, 14, 7, "**************"},  // "-123456.7000000" is 15
      {1000000.0f, 14, 7, "**************"},
      {-100000.0f, 14, 7, "**************"},
      {-99999.99f, 14, 7, "-99999.9900000"},  // -99999.9921875, the last that fits
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFixed(c.x, c.w, c.d), c.expected) << c.x;
}

TEST(FormatFixed, RoundingTiesSignsAndNarrowFields) {
  const FixedCase cases[] = {
      {0.125f, 4, 2, " .13"},  // exact tie goes away from zero
      {-0.125f, 4, 2, "-.13"},
      {2.5f, 3, 0, " 3."},
      {-2.5f, 3, 0, "-3."},
      {1.15f, 4, 1, " 1.1"},        // 1.1499999761...
      {1.2344999f, 5, 3, "1.234"},  // 1.2344999313...: no rounding through 7 digits first
      {9.999f, 5, 2, "10.00"},      // rounding adds an integer digit
      {0.099999994f, 14, 7, "      .1000000"},  // .0999999940...: up to the next power
      {0.5f, 2, 0, "1."},                       // no digit kept, rounds up to 1
      {0.4f, 2, 0, "0."},                       // zero integer digits and no decimals
      {0.04f, 2, 0, " ."},                      // below the last place: the point alone
      {-0.3f, 3, 0, " 0."},                     // all kept digits zero: no minus
      {-4e-8f, 14, 7, "      .0000000"},        // -3.99999997e-8: no digit kept, no minus
      {-6e-8f, 14, 7, "     -.0000001"},        // -5.99999978e-8 rounds up
      {-5e-8f, 14, 7, "     -.0000001"},        // -5.00000006e-8
      {0.0f, 14, 7, "      .0000000"},
      {-0.0f, 14, 7, "      .0000000"},
      {0.0f, 2, 0, "0."},
      {12.5f, 4, 2, "****"},
      {12.5f, 5, 2, "12.50"},
      {1234567.0f, 14, 6, "1234567.000000"},  // exactly fills its field
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFixed(c.x, c.w, c.d), c.expected) << c.x << " F" << c.w << "." << c.d;
}

struct FreeRealCase {
  float x;
  std::string expected;
};

TEST(FormatFreeReal, DocumentedExamples) {
  const FreeRealCase cases[] = {
      {1.0f, "1.000000"},        {-1.0f, "-1.000000"},           {123.456f, "123.456000"},
      {3.14159265f, "3.141593"}, {9999999.0f, "9999999.000000"}, {12345678.0f, "1.234568E+07"},
      {0.5f, "5.000000E-01"},    {0.05f, "5.000000E-02"},        {0.0123456789f, "1.234568E-02"},
      {0.0f, "0.000000E+00"},    {-1e-7f, "-1.000000E-07"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFreeReal(c.x), c.expected) << c.x;
}

TEST(FormatFreeReal, SevenDigitsTiesAndExponents) {
  const FreeRealCase cases[] = {
      {-0.5f, "-5.000000E-01"},
      {-0.0f, "0.000000E+00"},
      {1.0000005f, "1.000000"},        // 1.0000004768...
      {1234567.5f, "1234568.000000"},  // exact tie in the 8th digit
      {123456.25f, "123456.300000"},   // exact tie, even digit before it
      {16777205.0f, "1.677721E+07"},   // exact tie in exponent form
      {10000000.0f, "1.000000E+07"},
      {99999997952.0f, "1.000000E+11"},  // rounds up to the next power
      {0.99999994f, "9.999999E-01"},     // 0.99999994039...
      {1e-45f, "1.401298E-45"},          // smallest denormal
      {3.4028235e38f, "3.402823E+38"},   // largest finite
      {0.25f, "2.500000E-01"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFreeReal(c.x), c.expected) << c.x;
}

TEST(FormatNonFinite, FieldsFillWithAsterisksFreeFormNamesThem) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(FormatFixed(inf, 14, 7), "**************");
  EXPECT_EQ(FormatFixed(nan, 4, 1), "****");
  EXPECT_EQ(FormatFreeReal(inf), "Infinity");
  EXPECT_EQ(FormatFreeReal(-inf), "-Infinity");
  EXPECT_EQ(FormatFreeReal(nan), "NaN");
}

// The free-form text built from the C library's exact expansion: "%.120e"
// shows every digit of any 32-bit value, so its first 8 digits are exact;
// the 8th alone decides the rounding to 7.
std::string FreeRealFromExactDigits(float x) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%.120e", static_cast<double>(std::fabs(x)));
  std::string digits = std::string(1, buf[0]) + std::string(buf + 2, 6);
  int f = std::atoi(std::strchr(buf, 'e') + 1) + 1;
  bool up = buf[8] >= '5';
  int g = f;
  if (up) {
    int i = 6;
    while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9')
      digits[static_cast<std::size_t>(i--)] = '0';
    if (i >= 0) {
      ++digits[static_cast<std::size_t>(i)];
    } else {
      digits = "1000000";
      ++g;
    }
  }
  std::string sign = std::signbit(x) ? "-" : "";
  if (f >= 1 && f <= 7) {
    std::string all = digits + std::string(static_cast<std::size_t>(g + 6 - 7), '0');
    return sign + all.substr(0, static_cast<std::size_t>(g)) + "." +
           all.substr(static_cast<std::size_t>(g));
  }
  char exponent[16];
  std::snprintf(exponent, sizeof exponent, "E%+03d", g - 1);
  return sign + digits.substr(0, 1) + "." + digits.substr(1) + exponent;
}

TEST(FormatFreeReal, MatchesExactDigitsAcrossTheRange) {
  for (uint64_t bits = 1; bits < 0xFF800000u; bits += 65521) {
    if (bits >= 0x7F800000u && bits <= 0x80000000u) continue;  // infinity, NaNs, -0
    float x = std::bit_cast<float>(static_cast<uint32_t>(bits));
    ASSERT_EQ(FormatFreeReal(x), FreeRealFromExactDigits(x)) << std::hexfloat << x;
  }
}

}  // namespace
}  // namespace vorlix
