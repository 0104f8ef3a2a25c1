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
/// against Nh), the original MSE and the optional max MSE as horizontal
/// lines, the required number of hidden units ringed, with a guide at its
/// Nh labelled above the plot, and the layer-removal rows as labelled
/// diamonds in a panel of their own beside the plot, on the same MSE scale.
///
/// The MSE axis runs from the smallest value drawn to 3 times the larger of
/// the max MSE and the original MSE, so that the region where the choice is
/// made fills the plot; it is logarithmic when that range spans more than a
/// factor of 10. Rows above it sit on the top edge with their value as a
/// label; rows whose MSE overflowed (asterisks) sit there as hollow markers
/// and break the line; rows of MSE 0 on a log scale sit on the bottom edge.
/// No label covers another label or a marker. Every marker carries a
/// <title> tooltip (Nh1, Nh2, Nh, MSE) and data-* attributes with its row's
/// values and its centre (data-x, data-y).
std::string RenderChart(const Report& report, const std::optional<MaxMse>& max_mse);

}  // namespace vorlix::plot
