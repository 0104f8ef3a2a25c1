// rounded_sigmoid.h: the two stages of the correctly rounded sigmoid,
// shared by the scalar and the vector evaluation: a binary64 evaluation
// that knows when its rounding to binary32 is safe, and an extended
// precision evaluation for the rare inputs where it is not.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace vorlix::sigmoid {

/// A hidden unit's net input is limited to [-kNetLimit, kNetLimit] before
/// its sigmoid is taken; the limited value is the one kept.
inline constexpr float kNetLimit = 35.0f;

// The binary64 stage computes e^t, t = -net, as 2^k e^r: k is the integer
// nearest to t log2(e), r = t - k ln2 with |r| <= 0.3466, and e^r is its
// Taylor polynomial of degree 10 (relative truncation error
// e^0.3466 0.3466^11 / 11! = 3.07e-13). With the roundings of the reduction,
// the polynomial, 1 + E and the quotient (about 4 units of 2^-53 in all) the
// relative error of q stays below 3.08e-13, fewer than 2800 units in its last
// place. The vector kernels perform exactly these operations, so every path
// gets the same q.
inline constexpr double kLog2e = 0x1.71547652b82fep0;
inline constexpr double kShifter = 0x1.8p52;            // t log2(e) + kShifter rounds to k
inline constexpr double kLn2Hi = 0x1.62e42fefa39efp-1;  // k kLn2Hi is taken exactly by the fma
inline constexpr double kLn2Lo = 0x1.abc9e3b39803fp-56;
inline constexpr int kDegree = 10;
inline constexpr double kTaylor[kDegree + 1] = {1.0,         1.0,          1.0 / 2,      1.0 / 6,
                                                1.0 / 24,    1.0 / 120,    1.0 / 720,    1.0 / 5040,
                                                1.0 / 40320, 1.0 / 362880, 1.0 / 3628800};

// Rounding q to binary32 drops its 29 low bits; the rounding is safe when
// those bits are more than kMargin units away from the midpoint 2^28, and
// the result is then the same as that of the exact sigmoid. A value is
// undecided when ((bits + kOffset) mod 2^29) <= 2 kMargin.
inline constexpr uint64_t kLowBits = (uint64_t{1} << 29) - 1;
inline constexpr uint64_t kMidpoint = uint64_t{1} << 28;
inline constexpr uint64_t kMargin = uint64_t{1} << 13;
inline constexpr uint64_t kOffset = kMidpoint + kMargin;  // = kMargin - kMidpoint mod 2^29

/// A binary32 sigmoid value and whether its rounding is proven correct.
struct Rounded {
  float value;
  bool decided;
};

/// The binary64 stage for net in [-35, 35].
inline Rounded Binary64(float net) {
  const double t = -static_cast<double>(net);
  const double kd = std::fma(t, kLog2e, kShifter);
  const double k = kd - kShifter;
  double r = std::fma(-k, kLn2Hi, t);
  r = std::fma(-k, kLn2Lo, r);
  double p = kTaylor[kDegree];
  for (int j = kDegree - 1; j >= 0; --j) p = std::fma(p, r, kTaylor[j]);
  const double scale = std::bit_cast<double>((std::bit_cast<uint64_t>(kd) + 1023) << 52);
  const double q = 1.0 / (1.0 + p * scale);
  const uint64_t low = (std::bit_cast<uint64_t>(q) + kOffset) & kLowBits;
  return {static_cast<float>(q), low > 2 * kMargin};
}

/// The extended precision stage for net in [-35, 35]; decided for every
/// binary32 input of that range (shown by an exhaustive test).
Rounded Extended(float net);

/// The correctly rounded sigmoid of net in [-35, 35].
inline float Value(float net) {
  const Rounded r = Binary64(net);
  return r.decided ? r.value : Extended(net).value;
}

}  // namespace vorlix::sigmoid
