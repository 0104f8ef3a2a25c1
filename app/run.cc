// run.cc: the run sequence: report file, banner, the three input files, the
// analyses, the save of the pruned network and the closing notice.
#include "app/run.h"

#include "app/dialogue_steps.h"
#include "core/network.h"
#include "netfiles/ask_filename.h"
#include "netfiles/patterns.h"
#include "netfiles/save.h"
#include "netfiles/structure_file.h"
#include "netfiles/weights_file.h"
#include "textio/channels.h"
#include "textio/runend.h"
#include "textio/text_write.h"

namespace vorlix {
namespace {

void Console(std::initializer_list<Value> values) { WriteFreeForm(kConsole, values); }
void Report(std::initializer_list<Value> values) { WriteFreeForm(kReportChannel, values); }

void ClosingNotice() {
  Console({"                     "});
  Console({" For information concerning this program, contact"});
  Console({"   Vorlix maintainers"});
  Console({"   Neural network analysis tools"});
  Console({"   Report problems with the input files"});
  Console({"   and the console transcript attached"});
  Console({"   "});
  Console({"               "});
  Console({"               "});
}

}  // namespace

void RunSequence() {
  LockPatternStore();
  OpenOwnFile(kReportChannel, "Vorlix.out", FileForm::kText, OnError::kEndRun);
  Report({" Run of Trained Network Analysis Program "});
  Report({"  "});
  Console({"  "});
  Console({" Vorlix version 1.104"});
  Console({" Polynomial modelling of trained MLP mapping "});
  Console({"  networks, having linear output activations"});
  Console({"  "});
  for (int dest : {kConsole, kReportChannel}) {
    WriteFreeForm(dest, {" "});
    WriteFreeForm(dest, {" Specify files for network structure, input data,"});
    WriteFreeForm(dest, {"  and weights"});
    WriteFreeForm(dest, {" "});
  }

  StructureFile(Nl, Nin, Nout, FileMode::kRead);
  LoadPatterns(Nin, Nv, Nout);
  OpenWeightsFile();
  WeightsFile(Nl, kWeightsChannel, FileMode::kRead);
  CloseFile(kWeightsChannel);
  RewindFile(kStoreChannel);
  // A weight that is not a finite number makes every result meaningless;
  // stop before the analyses, as the first arithmetic that meets it would.
  if (!WeightsAreFinite()) InvalidOperation();

  float maxMse = 0.0f;  // the user's answer to the first pass's prompt
  UnitStats stats = OriginalPerformance(maxMse);
  UnitFits fits = FitHiddenUnits(stats);
  OutputSensitivity(fits);  // weights the fit errors by the sensitivities
  Pruning pruning = PruningTable(stats, fits, maxMse);
  PrunedNetwork(stats, fits, pruning);
  SavePrunedNetwork();

  CloseFile(kStoreChannel, Disposition::kDelete);
  ClosingNotice();
  StopRun();
}

}  // namespace vorlix
