// chart.h: the SVG line chart of a report's pruning table.
#pragma once

#include <optional>
#include <string>

#include "tools/plot/report.h"

namespace vorlix::plot {

/// The user's largest acceptable MSE: its value and the text it was given as.
struct MaxMse {
  double value = 0;
  std::string text;
};

/// A self-contained SVG document: the cut rows as a line with points (MSE
/// against Nh), the layer-removal rows as labelled diamonds, the original
/// MSE and the optional max MSE as horizontal lines, the required number of
/// hidden units ringed, with a guide at its Nh labelled above the plot. No
/// label covers another label or a marker. The MSE axis is logarithmic when every value drawn
/// is above 0 and the largest is more than 100 times the smallest. Rows
/// whose MSE overflowed (asterisks) are hollow markers on the top edge, and
/// the line is broken at them. Every marker carries data-* attributes with
/// its row's values and its centre (data-x, data-y).
std::string RenderChart(const Report& report, const std::optional<MaxMse>& max_mse);

}  // namespace vorlix::plot
