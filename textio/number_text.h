// number_text.h: a value's characters as a 32-bit integer or real, by the
// free-form reading rules, and a fast path for plain decimal numbers that
// gives the same value without a separate scan.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vorlix {

/// An optional sign, then decimal digits or base#digits (base 2 to 36, none
/// or 0 meaning 16). Returns 0 with the value, or 6100, 6101, 6302, 6303.
int ConvertInteger(std::string_view text, int32_t& out);

/// An optional sign, digits with an optional point, an optional exponent
/// after E, e, D, d or a sign: the nearest binary64, rounded to binary32.
/// Returns 0 with the value, or 6102, 6103, 6104.
int ConvertReal(std::string_view text, float& out);

/// The real that std::from_chars reads from p on (never past end), where p
/// holds a digit, a point, or a minus and one of those: the end of the
/// characters it took, with `out` set to what ConvertReal gives for them,
/// or nullptr where it takes none, finds them out of the binary64 range or
/// they are too large for binary32. Without ConvertReal's scan of their
/// syntax (every text from_chars takes from such a start is a real's), for
/// numbers written with all their digits; whether the value ends there is
/// the caller's to check.
const char* ConvertRealPrefix(const char* p, const char* end, float& out);

/// Reads a real from p on (never past end) when it is a number that one
/// exact binary64 operation converts: at most 19 mantissa digits worth at
/// most 2^53, and a power of ten from -22 to 22 after an exponent of at
/// most three digits is applied. Returns the end of its characters, with
/// `out` set to what ConvertReal gives for them, or nullptr (out untouched)
/// for anything else. Whether the number ends there is the caller's to
/// check. Defined below, so that a reader's loop inlines it.
inline const char* ReadPlainDecimal(const char* p, const char* end, float& out);

// ---------------------------------------------------------------- exact decimals

namespace exact_decimal {

// A mantissa of at most kMaxDigits digits and no larger than 2^53 and a
// power of ten up to 1e22 are exact binary64 values, so one IEEE
// multiplication or division gives the nearest binary64 to their product
// or quotient.
inline constexpr int64_t kMaxDigits = 19;
inline constexpr uint64_t kMaxMantissa = uint64_t{1} << 53;
inline constexpr int64_t kMaxScale = 22;

// A mantissa below 2^26 over 10^k with k from 1 to 8 (a plain value of a
// few decimals) is multiplied by the nearest binary64 to 10^-k rather than
// divided by 10^k: a division takes longer than the rest of a value's
// conversion. The product may miss the nearest binary64 to the quotient q,
// but it rounds to the same binary32. It is within q * 2^-52 of q. A binary32
// midpoint M * 2^(t-24) (M odd, 2^t <= q) is either q itself, which needs
// m >= 5 * 2^24, or at least 2^(t-24) / 10^k > q * 2^-51.6 away from it, as
// m * 2^(24-t) - M * 10^k is a nonzero integer; so no midpoint lies between
// the product and q, nor (10^k < 2^29) between q and its nearest binary64.
// A test checks every such mantissa and power.
inline constexpr uint64_t kReciprocalMantissa = uint64_t{1} << 26;
inline constexpr int64_t kReciprocalScale = 8;

// A value of the mantissa digits times 10^scale (scale from -22 to 22) that
// rounds to the binary32 that their nearest binary64 rounds to, and is that
// binary64 where the mantissa or the power is outside the reciprocal's range.
inline double Scaled(uint64_t digits, int64_t scale, bool negative) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  static constexpr double kReciprocals[] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8};
  const double m = static_cast<double>(digits);
  double value;
  if (scale >= 0) {
    value = m * kPowers[scale];
  } else if (scale >= -kReciprocalScale && digits < kReciprocalMantissa) {
    value = m * kReciprocals[-scale];
  } else {
    value = m / kPowers[-scale];
  }
  // The sign bit set without a branch (signs of data come in no order):
  // value is +0 or positive, so this is -value when negative.
  return std::bit_cast<double>(std::bit_cast<uint64_t>(value) | static_cast<uint64_t>(negative)
                                                                    << 63);
}

// The decimal digits from p on, before limit, added to digits one by one;
// returns the end of them.
inline const char* AddDigitsOneByOne(const char* p, const char* limit, uint64_t& digits) {
  for (; p < limit; ++p) {
    const auto d = static_cast<unsigned char>(*p - '0');
    if (d > 9) break;
    digits = digits * 10 + d;
  }
  return p;
}

// Eight digit values in the bytes of a word, the first digit in the lowest
// byte, as one number: pairs, then fours, then the eight are combined.
inline uint64_t EightDigitsValue(uint64_t values) {
  values = values * 10 + (values >> 8);
  return (((values & 0x000000FF000000FF) * (100 + (uint64_t{1000000} << 32)) +
           ((values >> 16) & 0x000000FF000000FF) * (1 + (uint64_t{10000} << 32))) >>
          32) &
         0xFFFFFFFF;
}

// The first n digit values of the word (n from 1 to 8) added to digits:
// shifted up so that 8 - n leading zeros come before them.
template <int n>
const char* TakeDigits(const char* p, uint64_t values, uint64_t& digits) {
  constexpr uint64_t kScale = [] {
    uint64_t scale = 1;
    for (int i = 0; i < n; ++i) scale *= 10;
    return scale;
  }();
  digits = digits * kScale + EightDigitsValue(values << (8 * (8 - n)));
  return p + n;
}

// The decimal digits from p on, before limit, added to digits; returns the
// end of them. Where eight bytes can be read, the digits among them are
// found at once: a byte XOR '0' is its digit's value for a digit and more
// than 9 for anything else, and the lowest byte whose flag (above 9) is set
// ends the digits, which the carries of the bytes after it cannot change.
// The count goes through a switch, so that the position after the digits
// is predicted as a branch and not waited for as data.
inline const char* AddDigits(const char* p, const char* limit, uint64_t& digits) {
  if constexpr (std::endian::native != std::endian::little) {
    return AddDigitsOneByOne(p, limit, digits);
  }
  if (limit - p < 8) return AddDigitsOneByOne(p, limit, digits);
  uint64_t bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  const uint64_t values = bytes ^ 0x3030303030303030;
  const uint64_t flags = ((values + 0x7676767676767676) | values) & 0x8080808080808080;
  switch (flags == 0 ? 8 : std::countr_zero(flags) / 8) {
    case 0:
      return p;
    case 1:
      return TakeDigits<1>(p, values, digits);
    case 2:
      return TakeDigits<2>(p, values, digits);
    case 3:
      return TakeDigits<3>(p, values, digits);
    case 4:
      return TakeDigits<4>(p, values, digits);
    case 5:
      return TakeDigits<5>(p, values, digits);
    case 6:
      return TakeDigits<6>(p, values, digits);
    case 7:
      return TakeDigits<7>(p, values, digits);
    default:
      return AddDigitsOneByOne(TakeDigits<8>(p, values, digits), limit, digits);
  }
}

// The characters that may go on with a number after a digit.
inline constexpr auto kGoesOn = [] {
  std::array<bool, 256> on{};
  for (unsigned char c :
       {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '.', 'E', 'e', 'D', 'd', '+', '-'})
    on[c] = true;
  return on;
}();

// A digit, a point and six digits: the shape data files are mostly written
// in, taken as one word rather than by the digit runs around the point.
inline constexpr std::ptrdiff_t kPointSixBytes = 8;

// True, with the seven digits' value, when the eight characters from p have
// that shape and the character after them (p[8], which must be readable)
// ends the number. The flags mark every byte that is no digit, and maybe a
// digit after a byte above 0x89 (a carry); so the only one flagged must be
// the point. The first digit is moved up over the point, behind a zero.
inline bool PointSix(const char* p, uint64_t& digits) {
  if constexpr (std::endian::native != std::endian::little) return false;
  uint64_t bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  const uint64_t values = bytes ^ 0x3030303030303030;
  const uint64_t flags = ((values + 0x7676767676767676) | values) & 0x8080808080808080;
  if (flags != 0x8000 || (values & 0xFF00) != ('.' ^ '0') << 8 ||
      kGoesOn[static_cast<unsigned char>(p[kPointSixBytes])])
    return false;
  digits = EightDigitsValue((values & 0xFFFFFFFFFFFF0000) | (values & 0xFF) << 8);
  return true;
}

}  // namespace exact_decimal

inline const char* ReadPlainDecimal(const char* p, const char* end, float& out) {
  using namespace exact_decimal;
  // Digits are read up to one more than a mantissa may have, which shows
  // that there are too many.
  constexpr std::ptrdiff_t kRoom = kMaxDigits + 1;
  // At most this many exponent digits; a longer exponent is left to the
  // general reader.
  constexpr std::ptrdiff_t kExponentDigits = 3;
  // The sign is taken without a branch: signs of data come in no order.
  const bool negative = p < end && *p == '-';
  p += p < end && (*p == '+' || *p == '-');
  uint64_t digits = 0;
  if (end - p > kPointSixBytes && PointSix(p, digits)) {
    out = static_cast<float>(Scaled(digits, -6, negative));
    return p + kPointSixBytes;
  }
  const char* first = p;
  p = AddDigits(p, end - p > kRoom ? p + kRoom : end, digits);
  std::ptrdiff_t count = p - first;
  int64_t scale = 0;
  if (p < end && *p == '.') {
    const char* fraction = ++p;
    const std::ptrdiff_t room = kRoom - count;
    p = AddDigits(p, end - p > room ? p + room : end, digits);
    scale = fraction - p;
    count += p - fraction;
  }
  if (count == 0 || count > kMaxDigits || digits > kMaxMantissa) return nullptr;
  if (p < end && (*p == 'E' || *p == 'e' || *p == 'D' || *p == 'd' || *p == '+' || *p == '-')) {
    if (*p != '+' && *p != '-') ++p;
    bool negativeExponent = false;
    if (p < end && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
    uint64_t exponent = 0;
    const char* exponentBegin = p;
    p = AddDigits(p, end - p > kExponentDigits ? p + kExponentDigits : end, exponent);
    if (p == exponentBegin || (p < end && static_cast<unsigned char>(*p - '0') <= 9))
      return nullptr;
    scale += negativeExponent ? -static_cast<int64_t>(exponent) : static_cast<int64_t>(exponent);
  }
  if (scale < -kMaxScale || scale > kMaxScale) return nullptr;
  out = static_cast<float>(Scaled(digits, scale, negative));
  return p;
}

}  // namespace vorlix
