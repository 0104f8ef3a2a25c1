// pruning_table.cc: the scores and the cut list, the legend and heading, and
// one measured row per cut and per removed hidden layer.
#include "analysis/pruning_table.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "analysis/fit_hidden_units.h"
#include "eval/original_performance.h"
#include "textio/channels.h"
#include "textio/text_write.h"

namespace vorlix {
namespace {

constexpr LayoutItem kHeading[] = {layout::X(6),        layout::Text(" MSE "), layout::X(7),
                                   layout::Text("Nh1"), layout::X(6),          layout::Text("Nh2"),
                                   layout::X(5),        layout::Text("Nh")};

constexpr LayoutItem kRow[] = {layout::X(1), layout::F(14, 7), layout::X(1), layout::I(4),
                               layout::X(5), layout::I(4),     layout::X(4), layout::I(4)};

// The scores, sorted in descending order, give the cut of every row.
void MakeCutList() {
  float sorted[kMaxHidden];
  for (int u = 1; u <= NhTotal; ++u) {
    NonlinScore(u) = static_cast<float>(NonlinearityScore(u));
    sorted[u - 1] = NonlinScore(u);
  }
  std::sort(sorted, sorted + NhTotal, std::greater<float>());
  Cut(1) = NhTotal > 0 ? static_cast<float>(static_cast<double>(sorted[0]) * 1.00001f) : 0.0f;
  for (int r = 2; r <= NhTotal; ++r) {
    Cut(r) = static_cast<float>((static_cast<double>(sorted[r - 2]) + sorted[r - 1]) * 0.5f);
  }
  Cut(NhTotal + 1) = 0.0f;
}

}  // namespace

double NonlinearityScore(int u) {
  return std::fabs(static_cast<double>(FitErr(u, 1))) + static_cast<double>(1e-8f);
}

namespace {

void WriteLegendAndHeading() {
  for (int dest : {kConsole, kReportChannel}) {
    WriteFreeForm(dest, {"   "});
    WriteFreeForm(dest, {" MSE ; Mean-square training error"});
    WriteFreeForm(dest, {" Nh1 ; Number of units in first hidden layer"});
    WriteFreeForm(dest, {" Nh2 ; Number of units in second hidden layer"});
    WriteFreeForm(dest, {" Nh ; Total number of hidden units in current network"});
  }
  for (int dest : {kConsole, kReportChannel}) {
    WriteFreeForm(dest, {"   "});
    WriteFreeForm(dest, {"   "});
    WriteFreeForm(dest, {"Next Operation; Calculate network performance as"});
    WriteFreeForm(dest, {"   a function of the number of hidden units   "});
    WriteFreeForm(dest, {"   "});
  }
  WriteLayout(kConsole, kHeading);
  WriteLayout(kReportChannel, kHeading);
}

// Measures the network just built, checks it against MaxMSE and writes its row.
void MeasureRow(bool& met) {
  const float mse = EvaluateApprox();
  const int32_t nh = Nh1 + Nh2;
  if (!met && mse <= MaxMSE) {
    Nreq = nh;
    met = true;
  }
  WriteLayout(kConsole, kRow, {mse, Nh1, Nh2, nh});
  WriteLayout(kReportChannel, kRow, {mse, Nh1, Nh2, nh});
}

}  // namespace

void PruningTable() {
  MakeCutList();
  Nreq = NhTotal;
  bool met = false;

  WriteLegendAndHeading();
  for (int r = 1; r <= NhTotal + 1; ++r) {
    RewindFile(kStoreChannel);
    BuildNetwork(Cut(r));
    MeasureRow(met);
  }
  for (int k = 2; k <= Nl - 1; ++k) {
    RewindFile(kStoreChannel);
    for (int dest : {kConsole, kReportChannel}) {
      WriteFreeForm(dest, {"  "});
      WriteFreeForm(dest, {k == 2 ? " Performance after removing first hidden layer"
                                  : " Performance after removing second hidden layer"});
      WriteFreeForm(dest, {"  "});
    }
    BuildNetwork(RemovedLayer{k});
    MeasureRow(met);
  }
}

}  // namespace vorlix
