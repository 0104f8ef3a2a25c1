// row_choice.cc: a limit met by the first row at or under it, or else the
// last row.
#include "tools/prune/row_choice.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace vorlix::prune {

// Turns a choice request into one table row: ChooseRow checks the request, then scans from the
// first row for one that satisfies it, falling back to the last. ParseIncrease reads a percentage,
// and IncreaseLimit applies it to the original MSE. That product is formed in double and rounded
// to float once, so 0.02 with 10 gives about 0.022.
float IncreaseLimit(float originalMse, double percent) {
  return static_cast<float>(static_cast<double>(originalMse) * (1.0 + percent / 100.0));
}

std::optional<double> ParseIncrease(std::string_view text) {
  if (text.ends_with('%')) text.remove_suffix(1);
  // from_chars would itself accept "-5", "inf" and "nan", so the first character must be a digit
  // or a point.
  if (text.empty() ||
      !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '.'))
    return std::nullopt;
  double percent = 0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), percent, std::chars_format::general);
  // Stopping short of the end rejects leftovers: "10%%" loses one sign above and fails on the
  // other.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(percent))
    return std::nullopt;
  return percent;
}

bool ChooseRow(const PruneTable& table, const ChoiceRequest& request, Choice* choice,
               std::string* err) {
  if (table.rows.empty()) {
    *err = "the table has no rows";
    return false;
  }
  const bool validation = request.by == JudgedOn::kValidation;
  if (validation && !table.validationPatterns) {
    *err = "--by validation needs --validation";
    return false;
  }
  ChosenRow chosen;
  chosen.rule = request.rule;
  chosen.by = request.by;
  // The empty-table check above keeps this subtraction from wrapping.
  const std::size_t last = table.rows.size() - 1;
  std::optional<std::size_t> row;
  if (request.rule == Rule::kKeep) {
    const int32_t hidden = table.rows[last].nh;
    if (request.keep > hidden) {
      *err = "--keep " + std::to_string(request.keep) + ": the network has " +
             std::to_string(hidden) + " hidden units";
      return false;
    }
    // With nh 2, 4, 6 and keep 5, row 2 is taken; the check above guarantees that the last row
    // qualifies.
    for (std::size_t r = 0; r <= last && !row; ++r)
      if (table.rows[r].nh >= request.keep) row = r;
  } else {
    // The MSE judged, none where a validation MSE is missing.
    auto judged = [&](float training, const std::optional<float>& held) {
      return validation ? held : std::optional<float>(training);
    };
    float limit = request.maxMse;
    if (request.rule == Rule::kMaxIncrease) {
      const std::optional<float> original =
          judged(table.original.mse, table.original.validationMse);
      if (!original) {
        *err = "the original network has no validation MSE";
        return false;
      }
      limit = IncreaseLimit(*original, request.increase);
    }
    chosen.limit = limit;
    for (std::size_t r = 0; r <= last && !row; ++r) {
      const std::optional<float> mse = judged(table.rows[r].mse, table.rows[r].validationMse);
      // A missing MSE is skipped, and a NaN fails the comparison.
      if (mse && *mse <= limit) row = r;
    }
  }
  // Recorded before the fallback to the last row, which would otherwise look like a match.
  choice->met = row.has_value();
  chosen.row = static_cast<int64_t>(row.value_or(last));
  chosen.nh = table.rows[static_cast<std::size_t>(chosen.row)].nh;
  choice->chosen = chosen;
  return true;
}

const char* RuleName(Rule rule) {
  switch (rule) {
    case Rule::kMaxMse:
      return "max-mse";
    case Rule::kMaxIncrease:
      return "max-increase";
    case Rule::kKeep:
      return "keep";
  }
  return "";
}

}  // namespace vorlix::prune
