// dialogue_steps.h: the analysis steps as the dialogue runs them: each
// calls its engine step, writes that step's lines on the console and the
// report, asks what the dialogue asks, and ends the run as the step's
// fault asks (the MATH diagnostic, or the READ one of the store).
#pragma once

#include "analysis/fit_hidden_units.h"
#include "analysis/output_sensitivity.h"
#include "analysis/pruning_table.h"
#include "eval/analysis_step.h"
#include "eval/original_performance.h"
#include "eval/pattern_source.h"

namespace vorlix {

/// The dialogue's side of a step: "Singular matrix." pauses, the table's
/// legend, headings and rows on the console and then the report, and a stop
/// signal acted on at every chunk.
class DialogueHooks : public AnalysisHooks {
 public:
  void SingularFit(int32_t unit) override;
  void TableBegins() override;
  void LayerRemovalBegins(int32_t k) override;
  void RowMeasured(const TableRow& row) override;
  bool StopRequested() override;
};

/// Ends the run as the outcome asks when the step did not complete.
void EndRunUnlessCompleted(const StepOutcome& outcome);

/// The line " Original sigmoid net training error;  MSE  = " with the MSE,
/// on the console or a text channel.
void WriteOriginalMse(int destination, float mse);

/// The first pass of net over the patterns, its report lines, the MaxMSE
/// prompt and the notices of the low-variance units: returns the
/// statistics, and sets maxMse to the user's answer.
UnitStats OriginalPerformance(const Network& net, const PatternSource& patterns, float& maxMse);

/// The fits' pass and the fits (pausing at a singular one), then the
/// console line " ".
UnitFits FitHiddenUnits(const Network& net, const PatternSource& patterns, const UnitStats& stats);

/// The sensitivities, and the fit errors weighted by them.
OutputSensitivities OutputSensitivity(const Network& net, UnitFits& fits);

/// Legend, heading and every row of net (console, then report).
Pruning PruningTable(const Network& net, const PatternSource& patterns, const UnitStats& stats,
                     const UnitFits& fits, float maxMse);

/// The last operation's lines, then the pruned network in net.
void PrunedNetwork(Network& net, UnitStats& stats, const UnitFits& fits, Pruning& pruning);

}  // namespace vorlix
