// row_choice.h: the rules that choose a row of the pruning table, on the
// training or the validation MSE.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/prune/prune_table.h"

namespace vorlix::prune {

/// The MSE limit of --max-increase P: X = (float)((double)M * (1.0 +
/// P / 100.0)), M the original network's MSE on the data judged.
float IncreaseLimit(float originalMse, double percent);

/// P of --max-increase from its text, "10%" or "10": a decimal number (the
/// nearest binary64), a '%' after it or not, at least 0. None for any other
/// text (a sign '+', a blank, "inf", "nan", a negative number).
std::optional<double> ParseIncrease(std::string_view text);

/// A rule with its value: X of --max-mse, P of --max-increase or N of
/// --keep (a count of hidden units, at least 0), judged on the training or
/// the validation MSE (--keep judges no MSE, and records `by` as given).
struct ChoiceRequest {
  Rule rule = Rule::kMaxMse;
  JudgedOn by = JudgedOn::kTraining;
  float maxMse = 0;
  double increase = 0;
  int32_t keep = 0;
};

/// The row a rule chose, and whether a row met its limit: when none does,
/// the last row (every unit kept) is chosen with met false, which the
/// caller reports with a warning.
struct Choice {
  ChosenRow chosen;
  bool met = true;
};

/// Applies the rule to the table's rows (in their order, the fewest kept
/// units first): --max-mse the first row whose MSE is at most X (a NaN is
/// not); --max-increase the same with X = IncreaseLimit(M, P); --keep the
/// first row with at least N kept units. False, with a one-line reason,
/// for a table without rows, --keep N above the last row's units, and a
/// choice by the validation MSE of a table without validation patterns
/// (or, for --max-increase, without the original's validation MSE).
bool ChooseRow(const PruneTable& table, const ChoiceRequest& request, Choice* choice,
               std::string* err);

/// The rule as its option names it, without the dashes: "max-mse",
/// "max-increase" or "keep".
const char* RuleName(Rule rule);

}  // namespace vorlix::prune
