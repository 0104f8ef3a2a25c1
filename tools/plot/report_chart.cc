// report_chart.cc: a parsed report as the chart's input, in vorlix's words.
#include <cstddef>

#include "tools/plot/chart.h"

namespace vorlix::plot {

// Copies the report into the chart's own types, so that RenderChart works from a ChartInput alone.
// Without a structure file, source keeps its default.
ChartInput ReportChartInput(const Report& report, const std::optional<MaxMse>& max_mse) {
  ChartInput in;
  if (!report.structure_file.empty()) in.source = "structure file " + report.structure_file;
  in.original = report.original;
  for (const TableRow& row : report.rows) {
    ChartRow r;
    r.removed_layer = row.removed_layer;
    r.nh1 = row.nh1;
    r.nh2 = row.nh2;
    r.nh = row.nh;
    r.mse = row.mse;
    in.rows.push_back(r);
  }
  if (max_mse)
    in.limit = ChartLimit{max_mse->value, max_mse->text, "max MSE " + max_mse->text, "max MSE"};
  in.chosen_nh = report.nreq;
  if (report.nreq) {
    // Marks the first row with no layer removed and exactly Nreq units. The removed_layer test
    // keeps a layer-removal row with the same nh from being marked. With no match chosen_row stays
    // unset, though chosen_nh is still given.
    for (std::size_t i = 0; i < report.rows.size(); ++i) {
      if (report.rows[i].removed_layer == 0 && report.rows[i].nh == *report.nreq) {
        in.chosen_row = i;
        break;
      }
    }
  }
  in.words = {"Nreq", "required number of hidden units", "required number (Nreq)"};
  return in;
}

std::string RenderChart(const Report& report, const std::optional<MaxMse>& max_mse) {
  return RenderChart(ReportChartInput(report, max_mse));
}

}  // namespace vorlix::plot
