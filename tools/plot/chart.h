// chart.h: the SVG line chart of a pruning table, from a report or from any
// source turned into a ChartInput.
#pragma once

#include <optional>
#include <string>

#include "tools/plot/chart_input.h"
#include "tools/plot/report.h"

namespace vorlix::plot {

/// The user's largest acceptable MSE: its value and the text it was given as.
struct MaxMse {
  double value = 0;
  std::string text;
};

/// A self-contained SVG document: the cut rows as a line with points (MSE
/// against Nh), the original MSE and the optional limit as horizontal
/// lines, the chosen row ringed, with a guide at the chosen Nh labelled
/// above the plot, and the layer-removal rows as labelled diamonds in a
/// panel of their own beside the plot, on the same MSE scale. Where the
/// rows have a validation MSE, it is a second, dashed curve of square
/// points (squares in the panel), with the original's validation MSE as a
/// level of its own; the ring sits on the curve the choice judged.
///
/// The MSE axis runs from the smallest value drawn to 3 times the largest
/// of the limit and the original's MSEs, so that the region where the
/// choice is made fills the plot; it is logarithmic when that range spans
/// more than a factor of 10. Rows above it sit on the top edge with their
/// value as a label; rows whose MSE has no value (asterisks in a report)
/// sit there as hollow markers and break the line; rows of MSE 0 on a log
/// scale sit on the bottom edge. No label covers another label or a
/// marker. Every marker carries a <title> tooltip (Nh1, Nh2, Nh, MSE) and
/// data-* attributes with its row's values and its centre (data-x, data-y).
std::string RenderChart(const ChartInput& input);

/// The chart input of a report: its rows, its original MSE, the max MSE
/// as the limit, and its required number of hidden units as the chosen
/// number, its first cut row of that Nh ringed.
ChartInput ReportChartInput(const Report& report, const std::optional<MaxMse>& max_mse);

/// vorlix-plot's chart: RenderChart(ReportChartInput(report, max_mse)).
std::string RenderChart(const Report& report, const std::optional<MaxMse>& max_mse);

}  // namespace vorlix::plot
