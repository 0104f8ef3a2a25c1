// rounded_sigmoid.cc: the extended precision stage of the sigmoid, for the
// few inputs whose binary64 value lies too close to a rounding midpoint.
#include "eval/rounded_sigmoid.h"

#include <cstring>
#include <limits>

namespace vorlix::sigmoid {
namespace {

static_assert(std::numeric_limits<long double>::digits == 64, "x87 extended long double expected");

// e^t = 2^k e^r as in the binary64 stage, in the 64-bit significand of long
// double (unit roundoff u = 2^-64). kLn2HiExt has 56 bits, so k kLn2HiExt
// and t - k kLn2HiExt are exact; only the low part of the reduction rounds,
// which costs e^r at most 0.35u. The Taylor polynomial of degree 16
// truncates at below 0.002u; Horner's roundings stay below 2.5u relative,
// so E is within 2.9u, 1 + E within 3.9u and the quotient within 4.9u:
// fewer than 5 units in its last place.
constexpr long double kLn2HiExt = 0xb17217f7d1cf7ap-56L;
constexpr long double kLn2LoExt = -4.565107477165917355642200e-18L;
constexpr int kDegreeExt = 16;
constexpr long double kTaylorExt[kDegreeExt + 1] = {1.0L,
                                                    1.0L,
                                                    1.0L / 2,
                                                    1.0L / 6,
                                                    1.0L / 24,
                                                    1.0L / 120,
                                                    1.0L / 720,
                                                    1.0L / 5040,
                                                    1.0L / 40320,
                                                    1.0L / 362880,
                                                    1.0L / 3628800,
                                                    1.0L / 39916800,
                                                    1.0L / 479001600,
                                                    1.0L / 6227020800,
                                                    1.0L / 87178291200,
                                                    1.0L / 1307674368000,
                                                    1.0L / 20922789888000};

// Rounding to binary32 drops the 40 low bits of the significand; safe when
// they are more than kMarginExt units from the midpoint 2^39.
constexpr uint64_t kLowBitsExt = (uint64_t{1} << 40) - 1;
constexpr uint64_t kMarginExt = 8;
constexpr uint64_t kOffsetExt = (uint64_t{1} << 39) + kMarginExt;

uint64_t Significand(long double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);  // the low 8 bytes of the x87 format
  return bits;
}

// Near 0, s = 1/2 + x/4 + d with |d| < |x|^3/48 and d of the sign opposite
// to x (s - 1/2 = tanh(x/2)/2). For |x| < 2^-12, c = 1/2 + x/4 is exact in
// binary64 (or, below 2^-28, too close to 1/2 to matter) and |d| is smaller
// than the distance from c to every rounding midpoint that c is not: s
// rounds as c does, and from a midpoint c towards 1/2.
Rounded NearZero(float net) {
  const double c = 0.5 + 0.25 * static_cast<double>(net);
  uint64_t bits = std::bit_cast<uint64_t>(c);
  if ((bits & kLowBits) == kMidpoint) {
    bits &= ~kLowBits;                     // the binary32 value below c
    if (net < 0.0f) bits += kLowBits + 1;  // the one above c
  }
  return {static_cast<float>(std::bit_cast<double>(bits)), true};
}

}  // namespace

Rounded Extended(float net) {
  if (std::fabs(net) < 0x1p-12f) return NearZero(net);
  const long double t = -static_cast<long double>(net);
  const double kd = static_cast<double>(t) * kLog2e + kShifter;
  const double k = kd - kShifter;
  const long double r = (t - k * kLn2HiExt) - k * kLn2LoExt;
  long double p = kTaylorExt[kDegreeExt];
  for (int j = kDegreeExt - 1; j >= 0; --j) p = p * r + kTaylorExt[j];
  const double scale = std::bit_cast<double>((std::bit_cast<uint64_t>(kd) + 1023) << 52);
  const long double q = 1.0L / (1.0L + p * scale);
  const uint64_t low = (Significand(q) + kOffsetExt) & kLowBitsExt;
  return {static_cast<float>(q), low > 2 * kMarginExt};
}

}  // namespace vorlix::sigmoid
