// dialogue_steps.cc: the dialogue's lines around the engine's steps, in the
// order the run has always shown them.
#include "app/dialogue_steps.h"

#include "analysis/pruned_network.h"
#include "core/network.h"
#include "textio/channels.h"
#include "textio/pause.h"
#include "textio/runend.h"
#include "textio/text_read.h"
#include "textio/text_write.h"

namespace vorlix {
namespace {

// Runs the engine's analysis steps for the dialogue and puts each step's text around them. A step
// that takes hooks gets a fresh DialogueHooks, through which the engine calls back here to pause,
// to print table rows and to poll for a stop; its StepOutcome then goes to EndRunUnlessCompleted,
// so results reach the caller only from a completed step. State passes through arguments alone:
// the statistics feed the fits, the sensitivities reweight those fits, the table ranks units by
// them, and the pruned network is built from the table's result.
constexpr LayoutItem kMseLine[] = {layout::Text(" Original sigmoid net training error;  MSE  = "),
                                   layout::F(14, 7), layout::X(2)};
constexpr LayoutItem kMaxMsePrompt[] = {
    layout::Text(" Enter the max acceptable MSE for the pruned net ; "), layout::Dollar()};

constexpr LayoutItem kHeading[] = {layout::X(6),        layout::Text(" MSE "), layout::X(7),
                                   layout::Text("Nh1"), layout::X(6),          layout::Text("Nh2"),
                                   layout::X(5),        layout::Text("Nh")};

// The fields end in columns 15, 20, 29 and 37, which sets the counts under kHeading's titles: "Nh"
// there fills columns 36 and 37. Changing a width here means changing kHeading too.
constexpr LayoutItem kRow[] = {layout::X(1), layout::F(14, 7), layout::X(1), layout::I(4),
                               layout::X(5), layout::I(4),     layout::X(4), layout::I(4)};

}  // namespace

// The dialogue's pause names no unit.
void DialogueHooks::SingularFit(int32_t unit) {
  static_cast<void>(unit);
  PauseRun("Singular matrix.");
}

void DialogueHooks::TableBegins() {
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

void DialogueHooks::LayerRemovalBegins(int32_t k) {
  for (int dest : {kConsole, kReportChannel}) {
    WriteFreeForm(dest, {"  "});
    // Layer 1 holds the inputs, so the first hidden layer is k = 2.
    WriteFreeForm(dest, {k == 2 ? " Performance after removing first hidden layer"
                                : " Performance after removing second hidden layer"});
    WriteFreeForm(dest, {"  "});
  }
}

void DialogueHooks::RowMeasured(const TableRow& row) {
  const int32_t nh = row.nh1 + row.nh2;
  WriteLayout(kConsole, kRow, {row.mse, row.nh1, row.nh2, nh});
  WriteLayout(kReportChannel, kRow, {row.mse, row.nh1, row.nh2, nh});
}

bool DialogueHooks::StopRequested() {
  // A stop signal ends the run here, at a point where the run is whole.
  CheckStopSignal();
  // Reached only when no stop is pending, so a step run with these hooks is never told to stop.
  return false;
}

// Returns only for a completed step. The tests go from read error to fault to stop, so an outcome
// carrying several is reported by the first.
void EndRunUnlessCompleted(const StepOutcome& outcome) {
  // The diagnostic of a record read of the store, as reading it in turn
  // gives it.
  if (outcome.readError.Failed())
    RuntimeError(outcome.readError.number, IoOp::kRead, outcome.readError.file);
  if (outcome.fault != ArithmeticFault::kNone) EndRunWithFault(outcome.fault);
  // The dialogue's stop check ends the run itself; a step stopped otherwise
  // is not a complete run.
  if (outcome.stopped) ErrorStop();
}

void WriteOriginalMse(int destination, float mse) { WriteLayout(destination, kMseLine, {mse}); }

UnitStats OriginalPerformance(const Network& net, const PatternSource& patterns, float& maxMse) {
  DialogueHooks hooks;
  UnitStats stats;
  const StepOutcome outcome = FirstPass(net, patterns, stats, hooks);
  // Only a failure of the first pass itself ends the run before any line is written. A failure in
  // a later pass waits until the MSE, the prompt and the notices have appeared.
  if (outcome.pass == AnalysisPass::kFirstPass) EndRunUnlessCompleted(outcome);

  WriteFreeForm(kConsole, {"   "});
  WriteFreeForm(kConsole, {" First Operation; Calculate performance of"});
  WriteFreeForm(kConsole, {"    original network"});
  WriteFreeForm(kConsole, {"   "});
  WriteFreeForm(kReportChannel, {" First Operation; Calculate performance of"});
  WriteFreeForm(kReportChannel, {"    original network"});
  WriteFreeForm(kReportChannel, {"   "});
  WriteOriginalMse(kConsole, stats.OriginalMSE);
  WriteOriginalMse(kReportChannel, stats.OriginalMSE);

  maxMse = 0.0f;
  WriteLayout(kConsole, kMaxMsePrompt);
  ReadFreeForm(kConsole, {Target::Real(maxMse)}, OnError::kEndRun);
  WriteFreeForm(kConsole, {"   "});

  // LowVariance is 1-based, and a count of 0 prints nothing.
  for (int32_t i = 1; i <= stats.LowVarianceCount; ++i)
    WriteFreeForm(kConsole, {" hidden unit ", stats.LowVariance(i), " has var1 < 0"});
  EndRunUnlessCompleted(outcome);
  return stats;
}

UnitFits FitHiddenUnits(const Network& net, const PatternSource& patterns, const UnitStats& stats) {
  DialogueHooks hooks;
  UnitFits fits;
  EndRunUnlessCompleted(FitUnits(net, patterns, stats, fits, hooks));
  WriteFreeForm(kConsole, {" "});
  return fits;
}

// Changes fits in place, so it belongs between FitHiddenUnits and PruningTable, whose ranking
// reads the weighted fit errors.
OutputSensitivities OutputSensitivity(const Network& net, UnitFits& fits) {
  OutputSensitivities sens;
  EndRunUnlessCompleted(Sensitivities(net, fits, sens));
  return sens;
}

Pruning PruningTable(const Network& net, const PatternSource& patterns, const UnitStats& stats,
                     const UnitFits& fits, float maxMse) {
  DialogueHooks hooks;
  Pruning pruning;
  // The hooks write rows while the table is being measured, so a fault in row 5 ends the run with
  // rows 1 to 4 already shown.
  EndRunUnlessCompleted(MeasureTable(net, patterns, stats, fits, maxMse, pruning, hooks));
  return pruning;
}

// Needs the Nreq and fits of a finished PruningTable. The pruned network overwrites net, so a
// caller that still wants the loaded one must copy it first.
void PrunedNetwork(Network& net, UnitStats& stats, const UnitFits& fits, Pruning& pruning) {
  WriteOriginalMse(kConsole, stats.OriginalMSE);
  WriteFreeForm(kConsole, {"   "});
  WriteFreeForm(kConsole, {"Last Operation; save pruned network to disk"});
  WriteFreeForm(kConsole, {"   "});
  WriteFreeForm(kReportChannel, {" Required number of hidden units; ", pruning.Nreq});

  DialogueHooks hooks;
  EndRunUnlessCompleted(BuildPrunedNetwork(net, stats, fits, pruning, hooks));
}

}  // namespace vorlix
