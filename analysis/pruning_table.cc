// pruning_table.cc: the scores and the cut list, the legend and heading, and
// one measured row per cut and per removed hidden layer.
#include "analysis/pruning_table.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "analysis/fit_hidden_units.h"
#include "eval/original_performance.h"
#include "textio/channels.h"
#include "textio/runend.h"
#include "textio/text_write.h"

namespace vorlix {
namespace {

constexpr LayoutItem kHeading[] = {layout::X(6),        layout::Text(" MSE "), layout::X(7),
                                   layout::Text("Nh1"), layout::X(6),          layout::Text("Nh2"),
                                   layout::X(5),        layout::Text("Nh")};

constexpr LayoutItem kRow[] = {layout::X(1), layout::F(14, 7), layout::X(1), layout::I(4),
                               layout::X(5), layout::I(4),     layout::X(4), layout::I(4)};

// The scores, sorted in descending order, give the cut of every row.
void MakeCutList(const UnitFits& fits, int32_t nhTotal, Pruning& pruning) {
  float sorted[kMaxHidden];
  for (int u = 1; u <= nhTotal; ++u) {
    pruning.NonlinScore(u) = static_cast<float>(NonlinearityScore(fits, u));
    sorted[u - 1] = pruning.NonlinScore(u);
  }
  std::sort(sorted, sorted + nhTotal, std::greater<float>());
  pruning.Cut(1) =
      nhTotal > 0 ? static_cast<float>(static_cast<double>(sorted[0]) * 1.00001f) : 0.0f;
  for (int r = 2; r <= nhTotal; ++r) {
    pruning.Cut(r) =
        static_cast<float>((static_cast<double>(sorted[r - 2]) + sorted[r - 1]) * 0.5f);
  }
  pruning.Cut(nhTotal + 1) = 0.0f;
}

}  // namespace

double NonlinearityScore(const UnitFits& fits, int u) {
  return std::fabs(static_cast<double>(fits.FitErr(u, 1))) + static_cast<double>(1e-8f);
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

void WriteLayerRemovalHeading(int k) {
  for (int dest : {kConsole, kReportChannel}) {
    WriteFreeForm(dest, {"  "});
    WriteFreeForm(dest, {k == 2 ? " Performance after removing first hidden layer"
                                : " Performance after removing second hidden layer"});
    WriteFreeForm(dest, {"  "});
  }
}

// Checks a measured row against maxMse, setting Nreq at the first that
// meets it, and writes the row.
void WriteRow(float mse, float maxMse, int32_t nh1, int32_t nh2, bool& met, Pruning& pruning) {
  const int32_t nh = nh1 + nh2;
  if (!met && mse <= maxMse) {
    pruning.Nreq = nh;
    met = true;
  }
  WriteLayout(kConsole, kRow, {mse, nh1, nh2, nh});
  WriteLayout(kReportChannel, kRow, {mse, nh1, nh2, nh});
}

// The rows one pass each, every network built just before it is measured:
// a fit that pauses shows its pause between the rows, as it comes.
void RowByRow(const Network& net, const PatternSource& patterns, const UnitStats& stats,
              const UnitFits& fits, float maxMse, bool& met, Pruning& pruning) {
  for (int r = 1; r <= stats.NhTotal + 1; ++r) {
    patterns.Rewind();
    BuildNetwork(net, fits, pruning.Cut(r), pruning);
    WriteRow(EvaluateApprox(net, patterns, stats, pruning), maxMse, pruning.Nh1, pruning.Nh2, met,
             pruning);
  }
  for (int k = 2; k <= net.Nl - 1; ++k) {
    patterns.Rewind();
    WriteLayerRemovalHeading(k);
    BuildNetwork(net, fits, RemovedLayer{k}, pruning);
    WriteRow(EvaluateApprox(net, patterns, stats, pruning), maxMse, pruning.Nh1, pruning.Nh2, met,
             pruning);
  }
}

// Every row's network built first, then all rows measured in one pass; the
// rows are written in order up to the first one a fault stopped, which ends
// the run there.
void AllRowsAtOnce(const Network& net, const PatternSource& patterns, const UnitStats& stats,
                   const UnitFits& fits, float maxMse, bool& met, Pruning& pruning) {
  const auto rowCount = static_cast<std::size_t>(stats.NhTotal + 3);
  std::vector<RowNetwork> rows(rowCount);
  std::vector<RowOutcome> outcomes(rowCount);
  int32_t nh1[kMaxHidden + 3], nh2[kMaxHidden + 3];
  int count = 0;
  for (int r = 1; r <= stats.NhTotal + 1; ++r, ++count) {
    BuildNetwork(net, fits, pruning.Cut(r), pruning);
    rows[count] = CurrentRowNetwork(net, pruning);
    nh1[count] = pruning.Nh1, nh2[count] = pruning.Nh2;
  }
  for (int k = 2; k <= net.Nl - 1; ++k, ++count) {
    BuildNetwork(net, fits, RemovedLayer{k}, pruning);
    rows[count] = CurrentRowNetwork(net, pruning);
    nh1[count] = pruning.Nh1, nh2[count] = pruning.Nh2;
  }
  patterns.Rewind();
  const int measured = EvaluateRows(net, patterns, stats, rows.data(), count, outcomes.data());
  for (int r = 0; r < count; ++r) {
    if (r > stats.NhTotal) WriteLayerRemovalHeading(r - stats.NhTotal + 1);
    if (r == measured) EndRunWithFault(outcomes[r].fault);
    WriteRow(outcomes[r].mse, maxMse, nh1[r], nh2[r], met, pruning);
  }
}

}  // namespace

Pruning PruningTable(const Network& net, const PatternSource& patterns, const UnitStats& stats,
                     const UnitFits& fits, float maxMse) {
  Pruning pruning;
  MakeCutList(fits, stats.NhTotal, pruning);
  pruning.Nreq = stats.NhTotal;
  bool met = false;

  WriteLegendAndHeading();
  if (LinearFitsAreQuiet(stats, fits)) {
    AllRowsAtOnce(net, patterns, stats, fits, maxMse, met, pruning);
  } else {
    RowByRow(net, patterns, stats, fits, maxMse, met, pruning);
  }
  return pruning;
}

}  // namespace vorlix
