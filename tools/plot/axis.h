// axis.h: value ranges of the chart's axes, their ticks and tick labels, on
// a linear or a decimal-logarithmic scale.
#pragma once

#include <string>
#include <vector>

namespace vorlix::plot {

struct Tick {
  double value = 0;
  std::string label;  // empty for a minor tick
};

struct Axis {
  double lo = 0;
  double hi = 1;
  bool log = false;
  std::vector<Tick> ticks;

  /// Position of v along the axis: 0 at lo, 1 at hi (log10 on a log axis).
  double Fraction(double v) const;
};

/// Rounded range around [lo, hi] with four to ten labelled ticks (1, 2 or 5
/// times a power of ten apart); a range that starts at or above 0 stays so.
Axis LinearAxis(double lo, double hi);

/// Whole decades around [lo, hi] (both above 0), every decade labelled,
/// minor ticks at 2..9 times each decade when there are at most 6 decades.
Axis LogAxis(double lo, double hi);

/// 0..max(n, 1) with integer ticks, at most about ten labelled.
Axis CountAxis(int n);

}  // namespace vorlix::plot
