// save.cc: the pruned network saved as a new structure file and a new
// weights file, put in place together, with the count of its hidden units.
#include "netfiles/save.h"

#include "core/network.h"
#include "netfiles/ask_filename.h"
#include "netfiles/structure_file.h"
#include "netfiles/weights_file.h"
#include "textio/channels.h"
#include "textio/text_write.h"

namespace vorlix {
namespace {

constexpr LayoutItem kWeightsPrompt[] = {layout::Text(" Enter filename for saving new weights ; "),
                                         layout::Dollar()};

}  // namespace

void SavePrunedNetwork(Network& net) {
  // The structure file is written out and held back, still holding its
  // name: a weights name for the same file is refused (6413) and asked again.
  StructureFile(net, FileMode::kWrite);

  NameField name{};
  do {
    AskFilename(kWeightsPrompt, name);
  } while (TellUnexpectedOpenFailure(
               OpenReplacement(kWeightsChannel, FieldText(name), FileForm::kUnformatted)) != 0);
  WriteFreeForm(kReportChannel, {" Filename for new weights: ", FieldText(name)});
  WeightsFile(net, kWeightsChannel, FileMode::kWrite);
  CloseFile(kWeightsChannel);
  // Both files complete: only now does either replace its old file, so that
  // a failure or a stop before leaves both old files.
  PutReplacementsInPlace();

  const int32_t hidden = net.NhTotal();
  for (int dest : {kConsole, kReportChannel})
    WriteFreeForm(dest, {"Saved network has ", hidden, " hidden units"});
}

}  // namespace vorlix
