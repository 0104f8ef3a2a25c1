// format.cc: numbers to text. Reals start from the exact decimal expansion
// of their 32-bit value, rounded to at most 7 significant digits with ties
// away from zero, so the text never depends on a library's printf.
#include "textio/format.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vorlix {
namespace {

// A real as 0.d1d2... x 10^exponent (d1 not zero; zero is "0" with
// exponent 0), the sign kept apart.
struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

// Multiplies a little-endian decimal digit vector by a small factor.
void MultiplyDigits(std::vector<int>& digits, int factor) {
  int carry = 0;
  for (int& d : digits) {
    int v = d * factor + carry;
    d = v % 10;
    carry = v / 10;
  }
  while (carry > 0) {
    digits.push_back(carry % 10);
    carry /= 10;
  }
}

// The exact decimal expansion of a finite binary32 value: with the value
// m * 2^e, the digits of m * 2^e (e >= 0) or of m * 5^-e shifted by -e places.
Decimal ExactDecimal(float x) {
  uint32_t bits = std::bit_cast<uint32_t>(x);
  Decimal d;
  d.negative = (bits >> 31) != 0;
  uint32_t field = (bits >> 23) & 0xFF;
  uint32_t m = bits & 0x7FFFFF;
  int e = -149;
  if (field != 0) {
    m |= 0x800000;
    e = static_cast<int>(field) - 150;
  }
  if (m == 0) {
    d.digits.assign(1, '0');
    return d;
  }
  while ((m & 1) == 0) {
    m >>= 1;
    ++e;
  }
  std::vector<int> little;
  for (uint32_t v = m; v > 0; v /= 10) little.push_back(static_cast<int>(v % 10));
  int shift = 0;
  if (e >= 0) {
    for (int i = 0; i < e; ++i) MultiplyDigits(little, 2);
  } else {
    for (int i = 0; i < -e; ++i) MultiplyDigits(little, 5);
    shift = -e;
  }
  for (auto it = little.rbegin(); it != little.rend(); ++it)
    d.digits.push_back(static_cast<char>('0' + *it));
  d.exponent = static_cast<int>(d.digits.size()) - shift;
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// The expansion rounded to min(k, 7) significant digits (k >= 0): only the
// digit after the last kept one decides, 5 or more rounds up. All kept 9s
// (or no kept digit at all) round up to "1" with the exponent one higher.
// Digits beyond the returned ones read as 0 through DigitAt.
Decimal RoundSignificant(const Decimal& d, int k) {
  if (k > 7) k = 7;
  Decimal r = d;
  std::size_t keep = static_cast<std::size_t>(k);
  char next = keep < d.digits.size() ? d.digits[keep] : '0';
  if (keep < r.digits.size()) r.digits.resize(keep);
  if (next < '5') return r;
  int i = static_cast<int>(r.digits.size()) - 1;
  while (i >= 0 && r.digits[static_cast<std::size_t>(i)] == '9') {
    r.digits[static_cast<std::size_t>(i)] = '0';
    --i;
  }
  if (i >= 0) {
    ++r.digits[static_cast<std::size_t>(i)];
  } else {
    r.digits.clear();
    r.digits.push_back('1');
    ++r.exponent;
  }
  return r;
}

// Significant digit i (1-based), 0 beyond the stored digits.
char DigitAt(const Decimal& d, int i) {
  std::size_t at = static_cast<std::size_t>(i - 1);
  return at < d.digits.size() ? d.digits[at] : '0';
}

// The minus sign, shown only when some kept digit is not zero.
bool ShowsMinus(const Decimal& r) {
  return r.negative && r.digits.find_first_not_of('0') != std::string::npos;
}

std::string RightJustify(const std::string& text, int w) {
  if (static_cast<int>(text.size()) > w) return std::string(static_cast<std::size_t>(w), '*');
  return std::string(static_cast<std::size_t>(w) - text.size(), ' ') + text;
}

}  // namespace

std::string FormatInteger(int32_t v) { return std::to_string(v); }

std::string FormatIntegerField(int32_t v, int w) { return RightJustify(FormatInteger(v), w); }

std::string FormatFixed(float x, int w, int d) {
  if (!std::isfinite(x)) return std::string(static_cast<std::size_t>(w), '*');
  Decimal exact = ExactDecimal(x);
  int n = exact.exponent;
  if (n < -d) return RightJustify(std::string(1, '.').append(static_cast<std::size_t>(d), '0'), w);
  Decimal r = RoundSignificant(exact, n + d);
  if (r.exponent > exact.exponent) ++n;

  std::string text;
  if (ShowsMinus(r)) text += '-';
  int next = 1;
  for (; next <= n; ++next) text += DigitAt(r, next);
  if (n == 0 && d == 0) text += '0';
  text += '.';
  if (n < 0) {
    text.append(static_cast<std::size_t>(-n), '0');
    for (int i = 0; i < d + n; ++i) text += DigitAt(r, next++);
  } else {
    for (int i = 0; i < d; ++i) text += DigitAt(r, next++);
  }
  return RightJustify(text, w);
}

std::string FormatFreeReal(float x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-Infinity" : "Infinity";
  Decimal exact = ExactDecimal(x);
  int f = exact.exponent;
  std::string text;
  if (f >= 1 && f <= 7) {
    Decimal r = RoundSignificant(exact, f + 6);
    if (ShowsMinus(r)) text += '-';
    int n = r.exponent;
    for (int i = 1; i <= n; ++i) text += DigitAt(r, i);
    text += '.';
    for (int i = n + 1; i <= n + 6; ++i) text += DigitAt(r, i);
    return text;
  }
  Decimal r = RoundSignificant(exact, 7);
  if (ShowsMinus(r)) text += '-';
  text += DigitAt(r, 1);
  text += '.';
  for (int i = 2; i <= 7; ++i) text += DigitAt(r, i);
  int power = exact.digits == "0" ? 0 : r.exponent - 1;  // zero has exponent 0
  text += power < 0 ? "E-" : "E+";
  std::string magnitude = std::to_string(power < 0 ? -power : power);
  if (magnitude.size() < 2) magnitude.insert(magnitude.begin(), '0');
  return text + magnitude;
}

}  // namespace vorlix
