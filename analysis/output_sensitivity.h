// output_sensitivity.h: every hidden unit's output sensitivity (the summed
// mean square of the outputs' derivatives by its activation), and the
// weighting of its fit errors by it.
#pragma once

#include "analysis/fit_hidden_units.h"
#include "core/network.h"
#include "core/table.h"
#include "eval/analysis_step.h"

namespace vorlix {

/// How much the outputs depend on each hidden unit.
struct OutputSensitivities {
  /// OutSens(k,i): output sensitivity of unit i of hidden layer k.
  Table<float, Dim<2, 3>, Dim<1, kMaxUnits>> OutSens;
  /// SlopeProd(a,b): mean product of the model slopes of units a and b of
  /// layer 3 (four layers only).
  Table<float, Dim<1, kMaxUnits>, Dim<1, kMaxUnits>> SlopeProd;
};

/// The sensitivities of net's hidden units into sens (SlopeProd from the
/// layer-3 models of fits), and fits.FitErr(u, 0..kPmax) of every hidden
/// unit multiplied by its sensitivity. All zero, and the errors left alone,
/// without a hidden layer. A fault comes back with pass kSensitivities (and
/// the unit of the first layer whose sensitivity met it, where it was one
/// unit's).
StepOutcome Sensitivities(const Network& net, UnitFits& fits, OutputSensitivities& sens);

}  // namespace vorlix
