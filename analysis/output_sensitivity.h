// output_sensitivity.h: every hidden unit's output sensitivity (the summed
// mean square of the outputs' derivatives by its activation), and the
// weighting of its fit errors by it.
#pragma once

#include "analysis/fit_hidden_units.h"
#include "core/network.h"
#include "core/table.h"

namespace vorlix {

/// OutSens(k,i): output sensitivity of unit i of hidden layer k.
inline Table<float, Dim<2, 3>, Dim<1, kMaxUnits>> OutSens;
/// SlopeProd(a,b): mean product of the model slopes of units a and b of
/// layer 3 (four layers only).
inline Table<float, Dim<1, kMaxUnits>, Dim<1, kMaxUnits>> SlopeProd;

/// Fills OutSens (and SlopeProd, from the layer-3 models of fits) and
/// multiplies fits.FitErr(u, 0..kPmax) of every hidden unit by its
/// sensitivity. Does nothing without a hidden layer.
void OutputSensitivity(UnitFits& fits);

}  // namespace vorlix
