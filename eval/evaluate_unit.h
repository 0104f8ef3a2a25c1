// evaluate_unit.h: the forward pass of one unit for one pattern,
// the plain reference that the blocked evaluation is tested against.
#pragma once

#include <cstdint>

#include "core/network.h"
#include "core/table.h"

namespace vorlix {

/// One pattern and its units' values, owned by the pass that evaluates it:
/// the inputs X(1..Nin), Net(k,i) and Act(k,i) of layers 2..4.
struct UnitValues {
  Table<float, Dim<1, kMaxUnits>> X;
  Table<float, Dim<2, kMaxLayers>, Dim<1, kMaxUnits>> Net;
  Table<float, Dim<2, kMaxLayers>, Dim<1, kMaxUnits>> Act;
};

/// The correctly rounded sigmoid 1 / (1 + e^-net) of a 32-bit net input in
/// [-35, 35] (the limited net input of a hidden unit).
float Sigmoid(float net);

/// The flags of EvaluateUnit: the activation as well, or the net input only
/// (any flag but kWithActivation).
inline constexpr int32_t kWithActivation = 1;
inline constexpr int32_t kNetInputOnly = 2;

/// values.Net(k,i) of net from the pattern's inputs values.X (layer 1) and
/// values.Act of the source layers Ls(k)..k-1 and the threshold, one fused multiply-add a
/// term. kWithActivation also sets Act(k,i): linear for the output layer,
/// else the sigmoid of the net input limited to [-35, 35] (the limit is
/// stored in Net). Any other flag leaves Act alone.
void EvaluateUnit(const Network& net, int32_t k, int32_t i, int32_t nl, int32_t flag,
                  UnitValues& values);

}  // namespace vorlix
