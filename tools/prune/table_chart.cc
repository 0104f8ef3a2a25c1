// table_chart.cc: a vorlix-prune table as the chart's input, its MSEs
// shown as its table prints them, in the words of its choice options.
#include "tools/prune/table_chart.h"

#include <cmath>
#include <cstddef>

#include "textio/format.h"
#include "tools/plot/chart.h"

namespace vorlix::prune {
namespace {

// The MSE as the table prints it, F14.7 without its blanks: 14 asterisks
// and no value to draw when it is not finite; the free-form text where it
// is finite but too large for the field.
plot::Mse Shown(float v) {
  std::string field = FormatFixed(v, 14, 7);
  std::string text = field.substr(field.find_first_not_of(' '));
  if (!std::isfinite(v)) return {text, std::nullopt};
  if (text.front() == '*') text = FormatFreeReal(v);
  return {text, static_cast<double>(v)};
}

std::optional<plot::Mse> Shown(const std::optional<float>& v) {
  if (!v) return std::nullopt;
  return Shown(*v);
}

// A limit that is not finite is not drawn; its text gets the zero before
// the point that the table leaves out.
std::optional<plot::ChartLimit> Limit(const ChosenRow& chosen) {
  if (!chosen.limit || !std::isfinite(*chosen.limit)) return std::nullopt;
  plot::Mse mse = Shown(*chosen.limit);
  if (mse.text.front() == '.') mse.text = std::string("0") + mse.text;
  const bool validation = chosen.by == JudgedOn::kValidation;
  if (chosen.rule == Rule::kMaxIncrease) {
    return plot::ChartLimit{*mse.value, mse.text, "limit " + mse.text,
                            validation ? "max-increase limit on validation" : "max-increase limit"};
  }
  return plot::ChartLimit{*mse.value, mse.text, "max MSE " + mse.text,
                          validation ? "max validation MSE" : "max MSE"};
}

}  // namespace

plot::ChartInput TableChartInput(const PruneTable& table, std::string_view model) {
  plot::ChartInput in;
  if (!model.empty()) in.source = "model " + std::string(model);
  in.original = Shown(table.original.mse);
  in.original_validation = Shown(table.original.validationMse);
  for (const TableRow& row : table.rows) {
    plot::ChartRow r;
    r.nh1 = row.nh1;
    r.nh2 = row.nh2;
    r.nh = row.nh;
    r.mse = Shown(row.mse);
    r.validation_mse = Shown(row.validationMse);
    in.rows.push_back(r);
  }
  for (const LayerRemoval& removal : table.layerRemoval) {
    plot::ChartRow r;
    r.removed_layer = removal.layer;
    r.has_counts = false;
    r.mse = Shown(removal.mse);
    r.validation_mse = Shown(removal.validationMse);
    in.rows.push_back(r);
  }
  if (const auto& chosen = table.chosen) {
    in.chosen_nh = chosen->nh;
    if (chosen->row >= 0 && static_cast<std::size_t>(chosen->row) < table.rows.size())
      in.chosen_row = static_cast<std::size_t>(chosen->row);
    in.chosen_on_validation = chosen->by == JudgedOn::kValidation;
    in.limit = Limit(*chosen);
  }
  in.words = {"chosen Nh", "chosen number of hidden units", "chosen row"};
  return in;
}

std::string RenderTableChart(const PruneTable& table, std::string_view model) {
  return plot::RenderChart(TableChartInput(table, model));
}

}  // namespace vorlix::prune
