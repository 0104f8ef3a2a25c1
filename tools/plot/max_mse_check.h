// max_mse_check.h: whether a report's required number of hidden units is
// the one its table gives for the max MSE the user names to vorlix-plot.
#pragma once

#include <optional>
#include <string>

#include "tools/plot/chart.h"
#include "tools/plot/report.h"

namespace vorlix::plot {

/// vorlix takes the first cut row whose MSE is at most the max MSE, or all
/// units when none is. The report shows each MSE to 7 decimals, so a row
/// within half a unit of the last decimal of the max MSE could be either
/// side of it and fits either answer. Returns a warning (without the
/// program's prefix) when the report's required number fits no reading of
/// its table; nothing when it fits, or the report gives none.
std::optional<std::string> RequiredNumberMismatch(const Report& report, const MaxMse& max_mse);

}  // namespace vorlix::plot
