// pruned_network.h: the network of the required number of hidden units,
// built in the network value: kept units moved to the front of each hidden
// layer, linear units folded into the layers above them and removed.
#pragma once

#include "analysis/fit_hidden_units.h"
#include "analysis/pruning_table.h"
#include "eval/analysis_step.h"
#include "eval/original_performance.h"

namespace vorlix {

/// BuildNetwork(Cut(Nreq+1)) (a singular fit calls hooks.SingularFit with
/// its unit), ReorderUnits and FoldLinearUnits. net's Nu, Wi, Wh and Th
/// then describe the pruned network; the units of stats and of pruning are
/// reordered with it. A fault comes back with pass kPrunedNetwork.
StepOutcome BuildPrunedNetwork(Network& net, UnitStats& stats, const UnitFits& fits,
                               Pruning& pruning, AnalysisHooks& hooks);

/// Within each hidden layer swaps the first linear unit with the last kept
/// one until the kept units come first; every per-unit entry moves along,
/// the statistics too.
void ReorderUnits(Network& net, UnitStats& stats, Pruning& pruning);

/// Folds the linear units at the end of layer 2, then of layer 3, from the
/// top down, into the thresholds and weights of the later layers, and
/// lowers Nu of the layer for each.
void FoldLinearUnits(Network& net, const UnitStats& stats, const Pruning& pruning);

}  // namespace vorlix
