// max_mse_check.cc: the report's required number against its table.
#include "tools/plot/max_mse_check.h"

#include <algorithm>

namespace vorlix::plot {
namespace {

// Half a unit of the report's last decimal, a little wider for the rounding
// of the comparisons below.
constexpr double kShownHalfStep = 0.50001e-7;
// The smallest MSE the report shows as asterisks.
constexpr double kLeastOverflow = 1e6;

}  // namespace

std::optional<std::string> RequiredNumberMismatch(const Report& report, const MaxMse& max_mse) {
  if (!report.nreq) return std::nullopt;
  // vorlix holds the max MSE as a 32-bit real.
  const double limit = static_cast<float>(max_mse.value);
  const std::string tail = ": the report is from another run or another maximum MSE";
  const std::string required =
      "the report's required number of hidden units is " + std::to_string(*report.nreq);
  int all_units = 0;
  for (const TableRow& row : report.rows) {
    if (row.removed_layer != 0) continue;
    all_units = std::max(all_units, row.nh);
    bool surely_within = row.mse.value && *row.mse.value + kShownHalfStep < limit;
    bool surely_above =
        row.mse.value ? *row.mse.value - kShownHalfStep > limit : limit < kLeastOverflow;
    if (!surely_above && row.nh == *report.nreq) return std::nullopt;
    if (surely_within) {
      return "the first row within --max-mse " + max_mse.text +
             " has Nh = " + std::to_string(row.nh) + ", but " + required + tail;
    }
  }
  if (*report.nreq == all_units) return std::nullopt;
  return "no row is within --max-mse " + max_mse.text + ", but " + required + ", not " +
         std::to_string(all_units) + tail;
}

}  // namespace vorlix::plot
