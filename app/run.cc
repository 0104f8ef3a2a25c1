// run.cc: the run sequence: report file, banner, the three input files, the
// analyses, the save of the pruned network and the closing notice.
#include "app/run.h"

#include <memory>

#include "analysis/fit_hidden_units.h"
#include "analysis/output_sensitivity.h"
#include "analysis/pruned_network.h"
#include "analysis/pruning_table.h"
#include "core/network.h"
#include "eval/original_performance.h"
#include "eval/pattern_source.h"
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

  // The network is large at the tables' bounds: it lives on the heap.
  const auto owned = std::make_unique<Network>();
  Network& net = *owned;
  StructureFile(net, FileMode::kRead);
  int32_t nv = 0;
  LoadPatterns(net.Nin(), nv, net.Nout());
  const PatternSource patterns = PatternSource::Store(nv);
  OpenWeightsFile();
  WeightsFile(net, kWeightsChannel, FileMode::kRead);
  CloseFile(kWeightsChannel);
  RewindFile(kStoreChannel);
  // A weight that is not a finite number makes every result meaningless;
  // stop before the analyses, as the first arithmetic that meets it would.
  if (!WeightsAreFinite(net)) InvalidOperation();

  float maxMse = 0.0f;  // the user's answer to the first pass's prompt
  UnitStats stats = OriginalPerformance(net, patterns, maxMse);
  UnitFits fits = FitHiddenUnits(net, patterns, stats);
  OutputSensitivity(net, fits);  // weights the fit errors by the sensitivities
  Pruning pruning = PruningTable(net, patterns, stats, fits, maxMse);
  PrunedNetwork(net, stats, fits, pruning);
  SavePrunedNetwork(net);

  CloseFile(kStoreChannel, Disposition::kDelete);
  ClosingNotice();
  StopRun();
}

}  // namespace vorlix
