// axis.cc: nice tick steps and tick labels.
#include "tools/plot/axis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vorlix::plot {
namespace {

// Smallest of 1, 2, 5, 10 times a power of ten that is at least raw.
double NiceStep(double raw) {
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

std::string DecadeLabel(int k) {
  if (k >= -4 && k <= 6) return Fixed(std::pow(10.0, k), std::max(0, -k));
  return "1e" + std::to_string(k);
}

}  // namespace

double Axis::Fraction(double v) const {
  if (log) return (std::log10(v) - lo) / (hi - lo);
  return (v - lo) / (hi - lo);
}

Axis LinearAxis(double lo, double hi) {
  if (hi <= lo) {
    double pad = lo == 0 ? 1 : std::abs(lo) * 0.1;
    lo -= pad;
    hi += pad;
  } else {
    double pad = (hi - lo) * 0.04;
    bool non_negative = lo >= 0;
    lo -= pad;
    hi += pad;
    if (non_negative) lo = std::max(lo, 0.0);
  }
  double step = NiceStep((hi - lo) / 8);
  Axis axis;
  axis.lo = std::floor(lo / step) * step;
  axis.hi = std::ceil(hi / step) * step;
  int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  int first = static_cast<int>(std::llround(axis.lo / step));
  int last = static_cast<int>(std::llround(axis.hi / step));
  for (int k = first; k <= last; ++k) {
    double v = k * step;
    axis.ticks.push_back({v, k == 0 ? "0" : Fixed(v, decimals)});
  }
  return axis;
}

Axis LogAxis(double lo, double hi) {
  Axis axis;
  axis.log = true;
  int dlo = static_cast<int>(std::floor(std::log10(lo)));
  int dhi = static_cast<int>(std::ceil(std::log10(hi)));
  if (dhi == dlo) ++dhi;
  axis.lo = dlo;
  axis.hi = dhi;
  for (int k = dlo; k <= dhi; ++k) {
    double decade = std::pow(10.0, k);
    axis.ticks.push_back({decade, DecadeLabel(k)});
    if (k == dhi || dhi - dlo > 6) continue;
    for (int m = 2; m <= 9; ++m) axis.ticks.push_back({m * decade, ""});
  }
  return axis;
}

Axis CountAxis(int n) {
  Axis axis;
  axis.hi = std::max(n, 1);
  int step = std::max(1, static_cast<int>(NiceStep(axis.hi / 10.0)));
  for (int k = 0; k <= axis.hi; ++k) {
    axis.ticks.push_back({static_cast<double>(k), k % step == 0 ? std::to_string(k) : ""});
  }
  return axis;
}

}  // namespace vorlix::plot
