// table_chart.h: vorlix-prune's --plot chart, vorlix-plot's chart of the
// pruning table drawn from a PruneTable.
#pragma once

#include <string>
#include <string_view>

#include "tools/plot/chart_input.h"
#include "tools/prune/prune_table.h"

namespace vorlix::prune {

/// The chart input of the table: its rows (in table order, then the layer
/// removals, whose units kept are not shown) with their training and
/// validation MSE, the original's MSEs, and, where a row is chosen, the
/// guide at its Nh, the ring on the curve it was judged on and its limit
/// (none for --keep, nor for a limit that is not finite). An MSE is shown
/// as the table prints it (F14.7: ".0123457"; too large for the field, the
/// free-form text; not finite, 14 asterisks and drawn on the top edge), and
/// the limit as "max MSE 0.0200000" (--max-mse) or "limit 0.0220000"
/// (--max-increase), its legend entry naming the rule and the MSE judged.
/// model names the network in the subtitle ("model NAME"); empty leaves it
/// out.
plot::ChartInput TableChartInput(const PruneTable& table, std::string_view model);

/// The SVG text of the table's chart: plot::RenderChart(TableChartInput()).
std::string RenderTableChart(const PruneTable& table, std::string_view model);

}  // namespace vorlix::prune
