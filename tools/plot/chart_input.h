// chart_input.h: what the pruning-table chart draws, as plain values: the
// rows with their training and (where measured) validation MSE, the
// original network's levels, the limit and the chosen row. A parsed report
// and a vorlix-prune table are both turned into one of these.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tools/plot/report.h"

namespace vorlix::plot {

/// One row of the table. removed_layer is 0 for a cut row, else the hidden
/// layer taken out; has_counts is false where the units kept are not known
/// (the layer-removal rows of a vorlix-prune table).
struct ChartRow {
  int removed_layer = 0;
  bool has_counts = true;
  int nh1 = 0;
  int nh2 = 0;
  int nh = 0;
  Mse mse;                            // on the training patterns
  std::optional<Mse> validation_mse;  // on the validation patterns
};

/// The MSE limit the choice was held to, drawn as a horizontal line: its
/// value, its text (the line's data-mse), the line's label and its legend
/// entry ("max MSE 0.02", "max MSE").
struct ChartLimit {
  double value = 0;
  std::string text;
  std::string label;
  std::string legend;
};

/// The words that say how the chart's source chose its row.
struct ChartWords {
  std::string chosen_symbol;  // the guide's label before " = N": "Nreq"
  std::string chosen_phrase;  // in the subtitle before N: "required number of hidden units"
  std::string chosen_legend;  // "required number (Nreq)"
};

struct ChartInput {
  std::string source;  // the subtitle's first part ("structure file NAME"), or empty
  Mse original;
  std::optional<Mse> original_validation;
  std::vector<ChartRow> rows;  // cut rows in table order; layer-removal rows anywhere
  std::optional<ChartLimit> limit;
  std::optional<int> chosen_nh;           // the guide at this Nh, when a number was chosen
  std::optional<std::size_t> chosen_row;  // the index in rows of the ringed cut row
  bool chosen_on_validation = false;      // the ring on the validation curve
  ChartWords words;
};

}  // namespace vorlix::plot
