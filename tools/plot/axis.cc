// axis.cc: nice tick steps and tick labels.
#include "tools/plot/axis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vorlix::plot {
namespace {

// Smallest of 1, 2, 5, 10 times a power of ten that is at least raw.
double NiceStep(double raw) {
  // Requires raw above 0 for the logarithm. For raw = 0.03, mag is 0.01 and norm 3, which rounds
  // up to 5 and gives a step of 0.05.
  double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double norm = raw / mag;
  double f = norm <= 1 ? 1 : norm <= 2 ? 2 : norm <= 5 ? 5 : 10;
  return f * mag;
}

std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// m times ten to the k, written without an exponent where that stays short.
std::string PowerLabel(int m, int k) {
  double v = m * std::pow(10.0, k);
  // PowerLabel(2, -3) gives "0.002" and PowerLabel(2, 6) gives "2000000", while PowerLabel(2, 7)
  // gives "2e7".
  if (k >= -5 && k <= 6) return Fixed(v, std::max(0, -k));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%de%d", m, k);
  return buf;
}

// Some slack for ticks that land on an end of the range up to rounding.
constexpr double kSlack = 1e-9;

}  // namespace

double Axis::Fraction(double v) const {
  // lo and hi already hold logarithms here, so only v is converted; it must be above 0.
  if (log) return (std::log10(v) - lo) / (hi - lo);
  return (v - lo) / (hi - lo);
}

double Axis::Low() const { return log ? std::pow(10.0, lo) : lo; }
double Axis::High() const { return log ? std::pow(10.0, hi) : hi; }

Axis LinearAxis(double lo, double hi) {
  if (hi <= lo) {
    // A range of 5 to 5 becomes 4.5 to 5.5. A range of 0 to 0 becomes 0 to 1, because the lower
    // end is not pushed below zero when it started at or above it.
    double pad = lo == 0 ? 1 : std::abs(lo) * 0.1;
    bool non_negative = lo >= 0;
    lo -= pad;
    hi += pad;
    if (non_negative) lo = std::max(lo, 0.0);
  }
  Axis axis;
  axis.lo = lo;
  axis.hi = hi;
  // Rounding an eighth of the range upwards leaves at most eight intervals, hence at most nine
  // ticks.
  double step = NiceStep((hi - lo) / 8);
  // A step of 0.05 needs 2 decimals and a step of 20 none. The small addition keeps a power of ten
  // such as 0.001 from gaining a decimal when its logarithm falls just short of a whole number.
  int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  double slack = (hi - lo) * kSlack;
  long long first = std::llround(std::ceil((lo - slack) / step));
  long long last = std::llround(std::floor((hi + slack) / step));
  for (long long k = first; k <= last; ++k) {
    // Multiplying by k avoids the rounding error that repeated adding of step would build up.
    double v = static_cast<double>(k) * step;
    axis.ticks.push_back({v, k == 0 ? "0" : Fixed(v, decimals)});
  }
  return axis;
}

Axis LogAxis(double lo, double hi) {
  Axis axis;
  axis.log = true;
  axis.lo = std::log10(lo);
  axis.hi = std::log10(hi);
  // A single value gets half a decade on each side, so Fraction does not divide by zero.
  if (axis.hi <= axis.lo) {
    axis.lo -= 0.5;
    axis.hi += 0.5;
  }
  double span = axis.hi - axis.lo;
  bool fine = span <= 2.5;
  bool minor = span <= 6;
  int dlo = static_cast<int>(std::floor(axis.lo)) - 1;
  int dhi = static_cast<int>(std::ceil(axis.hi));
  for (int k = dlo; k <= dhi; ++k) {
    for (int m = 1; m <= 9; ++m) {
      double where = std::log10(m) + k;
      // Compared as logarithms, so the slack is a fraction of a decade whatever the size of the
      // values.
      if (where < axis.lo - kSlack || where > axis.hi + kSlack) continue;
      bool labelled = m == 1 || (fine && (m == 2 || m == 5));
      if (!labelled && !minor) continue;
      axis.ticks.push_back({m * std::pow(10.0, k), labelled ? PowerLabel(m, k) : ""});
    }
  }
  return axis;
}

Axis CountAxis(int n) {
  Axis axis;
  axis.hi = std::max(n, 1);
  // For n = 37, 3.7 rounds up to a step of 5. For n = 3 the step 0.5 is cut to 0, and the lower
  // bound of 1 keeps the modulo below from dividing by zero.
  int step = std::max(1, static_cast<int>(NiceStep(axis.hi / 10.0)));
  for (int k = 0; k <= axis.hi; ++k) {
    axis.ticks.push_back({static_cast<double>(k), k % step == 0 ? std::to_string(k) : ""});
  }
  return axis;
}

}  // namespace vorlix::plot
