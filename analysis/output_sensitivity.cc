// output_sensitivity.cc: sensitivities from the output weights (one hidden
// layer) or from the direct weights and the paths through the second hidden
// layer's quadratic models (two hidden layers). Sums over units accumulate
// in binary32, each term formed in binary64.
#include "analysis/output_sensitivity.h"

#include <vector>

#include "analysis/fit_hidden_units.h"
#include "eval/lane_loop.h"
#include "eval/original_performance.h"
#include "parallel/pool.h"
#include "textio/arithmetic_faults.h"

namespace vorlix {
namespace {

// Adds one binary64 term to a binary32 accumulator, rounding once.
void Accumulate(float& acc, double term) { acc = static_cast<float>(acc + term); }

// Sum over the output units of the squared weights from unit i of layer j.
float SquaredOutputWeights(const Network& net, int j, int i) {
  float sum = 0.0f;
  for (int m = 1; m <= net.Nout(); ++m) {
    const double w = net.Wh(net.Nl, j, m, i);
    Accumulate(sum, w * w);
  }
  return sum;
}

void FillSlopeProducts(const Network& net, const UnitFits& fits, OutputSensitivities& sens) {
  const double n = fits.Nv;
  for (int a = 1; a <= net.Nu(3); ++a) {
    for (int b = 1; b <= net.Nu(3); ++b) {
      const float ma = static_cast<float>(fits.NetSum(a) / n);
      const float mb = static_cast<float>(fits.NetSum(b) / n);
      const float v =
          a == b
              ? static_cast<float>(fits.NetSqSum(a) / n)
              : static_cast<float>(static_cast<double>(fits.NetSum(a)) * fits.NetSum(b) / (n * n));
      const double qla = fits.QuadLin(a), qlb = fits.QuadLin(b), qsa = fits.QuadSq(a),
                   qsb = fits.QuadSq(b);
      sens.SlopeProd(a, b) = static_cast<float>(
          qla * qlb + 2.0 * (qla * qsb * mb + qlb * qsa * ma) + 4.0 * qsa * qsb * v);
    }
  }
}

// The output weights of layer 3 in binary64, Wh(4, 3, m, a) at
// [a * Nout + m - 1], shared by the sensitivities of every unit of layer 2.
std::vector<double> OutputWeightsOfLayer3(const Network& net) {
  const int nout = net.Nout();
  std::vector<double> w43(static_cast<std::size_t>((net.Nu(3) + 1) * nout));
  for (int a = 1; a <= net.Nu(3); ++a)
    for (int m = 1; m <= nout; ++m)
      w43[static_cast<std::size_t>(a * nout + m - 1)] = net.Wh(4, 3, m, a);
  return w43;
}

// Sensitivity of unit i of layer 2 when layer 3 is hidden too. The output
// units go side by side, one a lane: each lane makes the operations of its
// unit's sums alone, in their order (the sums are chains of roundings).
VORLIX_LANE_BODY float FirstLayerSensitivity(const Network& net, const UnitFits& fits,
                                             const OutputSensitivities& slopes,
                                             const double* weights43, int i) {
  const int nout = net.Nout();
  const auto w43 = [weights43, nout](int a) { return weights43 + a * nout; };
  float paths[kMaxUnits];
  for (int m = 0; m < nout; ++m) paths[m] = 0.0f;
  for (int a = 1; a <= net.Nu(3); ++a) {
    const double wai = net.Wh(3, 2, a, i);
    const double slope = fits.SlopeMean(a);
    for (int m = 0; m < nout; ++m)
      paths[m] = static_cast<float>(paths[m] + (w43(a)[m] * wai) * slope);
  }
  float t[kMaxUnits];
  for (int m = 0; m < nout; ++m)
    t[m] = static_cast<float>(static_cast<double>(net.Wh(4, 2, m + 1, i)) * paths[m]);
  for (int a = 1; a <= net.Nu(3); ++a) {
    const double wai = net.Wh(3, 2, a, i);
    for (int b = 1; b <= net.Nu(3); ++b) {
      const double product = slopes.SlopeProd(b, a);
      const double wbi = net.Wh(3, 2, b, i);
      for (int m = 0; m < nout; ++m)
        t[m] = static_cast<float>(t[m] + (((w43(a)[m] * product) * wai) * w43(b)[m]) * wbi);
    }
  }
  float sens = 0.0f;
  for (int m = 1; m <= nout; ++m) {
    const double direct = net.Wh(4, 2, m, i);
    sens = static_cast<float>(sens + direct * direct + t[m - 1]);
  }
  return sens;
}

// The sensitivities and the weighted errors; a fault of a first-layer
// unit's sensitivity is returned as that unit's, the first in unit order.
void WeighFitErrors(const Network& net, UnitFits& fits, OutputSensitivities& sens,
                    StepOutcome& outcome) {
  if (net.Nl == 3) {
    for (int i = 1; i <= net.Nu(2); ++i) sens.OutSens(2, i) = SquaredOutputWeights(net, 2, i);
  } else {
    FillSlopeProducts(net, fits, sens);
    for (int i = 1; i <= net.Nu(3); ++i) sens.OutSens(3, i) = SquaredOutputWeights(net, 3, i);
    // The units of layer 2 side by side; a fault comes back as it would
    // one unit after the other: the first unit's that met one.
    ArithmeticFault faults[kMaxUnits];
    const std::vector<double> w43 = OutputWeightsOfLayer3(net);
    ParallelFor(net.Nu(2), [&faults, &net, &fits, &sens, &w43](int index, int) {
      faults[index] = CatchArithmeticFaults([index, &net, &fits, &sens, &w43] {
        sens.OutSens(2, index + 1) =
            LaneLoop<FirstLayerSensitivity>(net, fits, sens, w43.data(), index + 1);
      });
    });
    for (int index = 0; index < net.Nu(2); ++index) {
      if (faults[index] != ArithmeticFault::kNone) {
        outcome.fault = faults[index];
        outcome.unit = HiddenUnitNumber(net, 2, index + 1);
        return;
      }
    }
  }

  for (int d = 0; d <= kPmax; ++d) {
    ForEachHiddenUnit(net, [d, &fits, &sens](int k, int i, int u) {
      fits.FitErr(u, d) =
          static_cast<float>(static_cast<double>(fits.FitErr(u, d)) * sens.OutSens(k, i));
    });
  }
}

}  // namespace

StepOutcome Sensitivities(const Network& net, UnitFits& fits, OutputSensitivities& sens) {
  const ArmedTraps armed;
  sens = OutputSensitivities{};
  StepOutcome outcome;
  outcome.pass = AnalysisPass::kSensitivities;
  if (net.Nl < 3) return outcome;
  const ArithmeticFault fault = CatchArithmeticFaults(
      [&net, &fits, &sens, &outcome] { WeighFitErrors(net, fits, sens, outcome); });
  if (fault != ArithmeticFault::kNone) outcome.fault = fault;
  return outcome;
}

}  // namespace vorlix
