// prune_table.h: what vorlix-prune measures and chooses, as plain values:
// the original network, the rows of the pruning table, the layer-removal
// rows, and the row chosen.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vorlix::prune {

/// The network as it came in, on the training patterns and (where given)
/// the validation patterns. The accuracies are there only when asked for.
struct OriginalNetwork {
  std::vector<int32_t> layers;  // Nin, Nh1[, Nh2], Nout
  float mse = 0;
  std::optional<float> validationMse;
  int64_t parameters = 0;
  std::optional<float> accuracy;
  std::optional<float> validationAccuracy;
};

/// One row of the pruning table: the units kept in each hidden layer
/// (nh2 0 for one hidden layer), their sum, and the pruned network's
/// figures; parameters are those of its exported model.
struct TableRow {
  int32_t nh1 = 0;
  int32_t nh2 = 0;
  int32_t nh = 0;
  float mse = 0;
  std::optional<float> validationMse;
  int64_t parameters = 0;
  std::optional<float> accuracy;
  std::optional<float> validationAccuracy;
};

/// The MSE of the network with one hidden layer (1 or 2) taken out.
struct LayerRemoval {
  int32_t layer = 0;
  float mse = 0;
  std::optional<float> validationMse;
};

/// How the row was chosen: --max-mse, --max-increase or --keep.
enum class Rule { kMaxMse, kMaxIncrease, kKeep };

/// The MSE a limit is judged on.
enum class JudgedOn { kTraining, kValidation };

/// The row chosen: its index in the table (from 0), its kept units, the
/// rule, and the MSE limit it was held to (none for --keep).
struct ChosenRow {
  int64_t row = 0;
  int32_t nh = 0;
  Rule rule = Rule::kMaxMse;
  JudgedOn by = JudgedOn::kTraining;
  std::optional<float> limit;
};

/// Everything of one run: inputs, outputs, the training patterns and the
/// validation patterns (none without them), the original, the table's rows
/// from the fewest kept units to all of them, the layer removals, and the
/// chosen row (none without a choice).
struct PruneTable {
  int32_t inputs = 0;
  int32_t outputs = 0;
  int64_t patterns = 0;
  std::optional<int64_t> validationPatterns;
  OriginalNetwork original;
  std::vector<TableRow> rows;
  std::vector<LayerRemoval> layerRemoval;
  std::optional<ChosenRow> chosen;
};

}  // namespace vorlix::prune
