// report.h: reads the parts of a Vorlix report file ("Vorlix.out") that the
// chart shows: the original MSE, the pruning table and the required units.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vorlix::plot {

/// An MSE as the report shows it: the field's text without blanks, and its
/// value, or no value when the field overflowed (14 asterisks).
struct Mse {
  std::string text;
  std::optional<double> value;
};

/// One row of the pruning table. removed_layer is 0 for a cut row, 1 or 2
/// for the row after "removing first/second hidden layer".
struct TableRow {
  Mse mse;
  int nh1 = 0;
  int nh2 = 0;
  int nh = 0;
  int removed_layer = 0;
};

struct Report {
  std::string structure_file;  // last " Network structure filename: " answer
  Mse original;                // " Original sigmoid net training error" line
  std::vector<TableRow> rows;  // cut rows first, then layer-removal rows
  std::optional<int> nreq;     // " Required number of hidden units; " line
};

/// Parses the report's text (CR LF or LF line ends). On failure returns
/// false with a short reason in *err ("not a Vorlix report file", ...).
bool ParseReport(const std::string& text, Report* report, std::string* err);

}  // namespace vorlix::plot
