// number_text.cc: the conversions of a value's characters to a 32-bit
// integer or real.

#include "textio/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "textio/errors.h"

namespace vorlix {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Value of a digit in bases up to 36 (letters of either case beyond 9);
// 36 for a character that is no digit.
int DigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 36;
}

// The parts of a real value found by its syntax check.
struct RealParts {
  bool negative = false;
  bool plusSign = false;
  std::size_t mantissaBegin = 0, mantissaEnd = 0;  // digits and point
  char marker = 0;                                 // E, e, D, d, or 0 for none or a sign
  std::size_t exponentBegin = 0;                   // its sign or first digit
  // The mantissa's digits as an integer (exact while there are at most 19
  // of them), their count, and the power of ten of the last digit.
  uint64_t digits = 0;
  int64_t digitCount = 0;
  int64_t scale = 0;
};

// Real syntax: optional sign, digits with an optional point (at least one
// digit), then an optional exponent after E, e, D, d or a sign, with an
// optional sign and at least one digit.
bool ParseRealSyntax(std::string_view s, RealParts& p) {
  constexpr int64_t kExponentCap = int64_t{1} << 40;
  const char* c = s.data();
  std::size_t i = 0, n = s.size();
  if (i < n && (c[i] == '+' || c[i] == '-')) {
    p.negative = c[i] == '-';
    p.plusSign = c[i] == '+';
    ++i;
  }
  p.mantissaBegin = i;
  uint64_t digits = 0;  // wraps beyond 19 digits; then only the count is used
  for (; i < n && IsDigit(c[i]); ++i) digits = digits * 10 + static_cast<uint64_t>(c[i] - '0');
  int64_t integerDigits = static_cast<int64_t>(i - p.mantissaBegin);
  int64_t fractionDigits = 0;
  if (i < n && c[i] == '.') {
    std::size_t fractionBegin = ++i;
    for (; i < n && IsDigit(c[i]); ++i) digits = digits * 10 + static_cast<uint64_t>(c[i] - '0');
    fractionDigits = static_cast<int64_t>(i - fractionBegin);
  }
  p.mantissaEnd = i;
  p.digits = digits;
  p.digitCount = integerDigits + fractionDigits;
  p.scale = -fractionDigits;
  p.exponentBegin = n;
  if (p.digitCount == 0) return false;
  if (i == n) return true;
  char m = c[i];
  if (m == 'E' || m == 'e' || m == 'D' || m == 'd') {
    p.marker = m;
    ++i;
  } else if (m != '+' && m != '-') {
    return false;
  }
  p.exponentBegin = i;
  bool negativeExponent = i < n && c[i] == '-';
  if (i < n && (c[i] == '+' || c[i] == '-')) ++i;
  if (i == n) return false;
  int64_t exponent = 0;
  for (; i < n; ++i) {
    if (!IsDigit(c[i])) return false;
    exponent = std::min(exponent * 10 + (c[i] - '0'), kExponentCap);
  }
  p.scale += negativeExponent ? -exponent : exponent;
  return true;
}

// The nearest binary64 (or, see Scaled, a value with its binary32) when one
// IEEE operation gives it: an integer mantissa below 2^53 times or divided
// by an exact power of ten up to 1e22.
bool ExactConversion(const RealParts& p, double& value) {
  using namespace exact_decimal;
  if (p.digitCount > kMaxDigits || p.digits > kMaxMantissa) return false;
  if (p.scale < -kMaxScale || p.scale > kMaxScale) return false;
  value = Scaled(p.digits, p.scale, p.negative);
  return true;
}

// Any other valid real, through from_chars (which raises no floating-point
// exception); a value too small for binary64 reads as zero.
int GeneralConversion(std::string_view s, const RealParts& p, double& value) {
  // The text as from_chars takes it: no plus sign, exponent after 'e'.
  std::string_view text = s;
  thread_local std::string normalized;  // reads of data lines run side by side
  if (p.plusSign || p.marker == 'D' || p.marker == 'd' ||
      (p.marker == 0 && p.exponentBegin < s.size())) {
    normalized.clear();
    if (p.negative) normalized.push_back('-');
    normalized.append(s.substr(p.mantissaBegin, p.mantissaEnd - p.mantissaBegin));
    if (p.exponentBegin < s.size()) {
      normalized.push_back('e');
      normalized.append(s.substr(p.exponentBegin));
    }
    text = normalized;
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too large when its decimal order (its first nonzero digit's place
    // after the exponent is applied) is positive; else too small.
    std::string_view mantissa = s.substr(p.mantissaBegin, p.mantissaEnd - p.mantissaBegin);
    std::size_t first = mantissa.find_first_not_of("0.");
    if (first != std::string_view::npos) {
      int64_t significant = static_cast<int64_t>(mantissa.size() - first) -
                            (mantissa.find('.', first) != std::string_view::npos);
      if (p.scale + significant > 0) return kRealRange;
    }
    value = p.negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || end != text.data() + text.size()) {
    return kRealSyntax;
  }
  return 0;
}

}  // namespace

// Integer: optional sign, then decimal digits or base#digits. Errors are
// found left to right; the range is checked on the signed value last.
int ConvertInteger(std::string_view s, int32_t& out) {
  // Magnitudes are capped just above the 32-bit range, which keeps every
  // step below 2^64 and still detects the overflow.
  constexpr uint64_t kCap = (uint64_t{1} << 32) + 1;
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  uint64_t magnitude = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (IsDigit(c)) {
      magnitude = std::min(magnitude * 10 + static_cast<uint64_t>(c - '0'), kCap);
      continue;
    }
    if (c != '#') return kIntegerSyntax;
    uint64_t base = magnitude == 0 ? 16 : magnitude;
    if (base < 2 || base > 36) return kBaseRange;
    magnitude = 0;
    for (++i; i < s.size(); ++i) {
      if (s[i] == '#') return kMisplacedHash;
      uint64_t d = static_cast<uint64_t>(DigitValue(s[i]));
      if (d >= base) return kIntegerSyntax;
      magnitude = std::min(magnitude * base + d, kCap);
    }
    break;
  }
  uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  if (magnitude > limit) return kIntegerRange;
  out = static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude)
                                      : static_cast<int64_t>(magnitude));
  return 0;
}

// Binary64 values from 2^128 - 2^103 up round to infinity in binary32.
constexpr double kSingleLimit = 0x1.ffffffp127;

// Real: converted to the nearest binary64, then rounded to binary32. The
// range is checked before the narrowing, which must not overflow.
int ConvertReal(std::string_view s, float& out) {
  RealParts p;
  if (!ParseRealSyntax(s, p)) return kRealSyntax;
  double value = 0.0;
  if (!ExactConversion(p, value)) {
    int status = GeneralConversion(s, p, value);
    if (status != 0) return status;
  }
  if (std::fabs(value) >= kSingleLimit) return kSingleRange;
  out = static_cast<float>(value);
  return 0;
}

const char* ConvertRealPrefix(const char* p, const char* end, float& out) {
  const char* first = p + (p < end && *p == '-');
  if (first == end || !(IsDigit(*first) || *first == '.')) return nullptr;
  double value;
  const auto [stop, ec] = std::from_chars(p, end, value);
  if (ec != std::errc() || std::fabs(value) >= kSingleLimit) return nullptr;
  out = static_cast<float>(value);
  return stop;
}

}  // namespace vorlix
