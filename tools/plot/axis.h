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
  double lo = 0;  // the ends of the range; log10 of them on a log axis
  double hi = 1;
  bool log = false;
  std::vector<Tick> ticks;

  /// Position of v along the axis: 0 at lo, 1 at hi (log10 on a log axis).
  double Fraction(double v) const;
  /// The range's ends as values (not their log10).
  double Low() const;
  double High() const;
};

/// Exactly [lo, hi] (widened when empty), with labelled ticks inside it at
/// 1, 2 or 5 times a power of ten apart, three to nine of them.
Axis LinearAxis(double lo, double hi);

/// Exactly [lo, hi] (both above 0) on a log scale. Labelled ticks at 1, 2
/// and 5 times each power of ten when the range spans at most 2.5 decades,
/// else at every power of ten; minor ticks between them up to 6 decades.
Axis LogAxis(double lo, double hi);

/// 0..max(n, 1) with integer ticks, labelled at a 1, 2 or 5 times a power
/// of ten step so that at most about ten are labelled.
Axis CountAxis(int n);

}  // namespace vorlix::plot
