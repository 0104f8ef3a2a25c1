// weights_file.cc: the weights file, one 32-bit real per record, in the
// order of the declared connections, then the thresholds.
#include "netfiles/weights_file.h"

#include <cmath>
#include <cstddef>
#include <string>

#include "core/network.h"
#include "netfiles/ask_filename.h"
#include "textio/channels.h"
#include "textio/record_format.h"
#include "textio/text_write.h"

namespace vorlix {
namespace {

// The weight of the connection from unit l of layer j to unit i of layer k.
float& Weight(Network& net, int32_t k, int32_t j, int32_t i, int32_t l) {
  return j == 1 ? net.Wi(k, i, l) : net.Wh(k, j, i, l);
}
const float& Weight(const Network& net, int32_t k, int32_t j, int32_t i, int32_t l) {
  return j == 1 ? net.Wi(k, i, l) : net.Wh(k, j, i, l);
}

// Visits every connection that Nu and Ls declare, in the file's order.
template <typename Net, typename Visit>
void ForEachConnection(Net& net, Visit visit) {
  for (int32_t k = 2; k <= net.Nl; ++k)
    for (int32_t j = net.Ls(k); j <= k - 1; ++j)
      for (int32_t i = 1; i <= net.Nu(k); ++i)
        for (int32_t l = 1; l <= net.Nu(j); ++l) visit(Weight(net, k, j, i, l));
}

// Visits the table entry of every record of the file: the connection
// weights, then the thresholds.
template <typename Net, typename Visit>
void ForEachRecord(Net& net, Visit visit) {
  ForEachConnection(net, visit);
  for (int32_t k = 2; k <= net.Nl; ++k)
    for (int32_t i = 1; i <= net.Nu(k); ++i) visit(net.Th(k, i));
}

constexpr LayoutItem kWeightsPrompt[] = {layout::Text(" Enter filename containing weights ; "),
                                         layout::Dollar()};

}  // namespace

void WeightsFile(Network& net, int32_t channel, FileMode mode) {
  if (mode == FileMode::kRead) {
    ForEachConnection(net, [](float& w) { w = 0.0f; });
    ForEachRecord(net, [channel](float& v) {
      ReadRecord(channel, {{&v, sizeof v}}, OnError::kEndRun);
    });
  }
  if (mode == FileMode::kWrite) WriteFramedRecords(channel, WeightsRecords(net));
  for (int32_t k = 2; k <= net.Nl; ++k) net.Ls(k) = 1;
}

std::string WeightsRecords(const Network& net) {
  std::size_t records = 0;
  ForEachRecord(net, [&records](const float&) { ++records; });
  constexpr std::size_t kFramed = FramedRecordBytes(sizeof(float));
  std::string framed(records * kFramed, '\0');
  char* at = framed.data();
  ForEachRecord(net, [&at](const float& v) {
    const ConstPiece value[] = {{&v, sizeof v}};
    at = FrameRecord(value, at);
  });
  return framed;
}

std::string WeightsFileBytes(const Network& net) {
  return UnformattedFileBytes(WeightsRecords(net));
}

int ReadWeights(Network& net, int32_t channel) {
  ForEachConnection(net, [](float& w) { w = 0.0f; });
  int error = 0;
  ForEachRecord(net, [channel, &error](float& v) {
    int read = 0;
    if (error == 0) error = TryReadRecords(channel, &v, sizeof v, 1, read);
  });
  for (int32_t k = 2; k <= net.Nl; ++k) net.Ls(k) = 1;
  return error;
}

bool WeightsAreFinite(const Network& net) {
  // Entries outside the structure are zero, so the whole tables can be checked.
  for (int k = 2; k <= kMaxLayers; ++k)
    for (int i = 1; i <= kMaxUnits; ++i) {
      if (!std::isfinite(net.Th(k, i))) return false;
      for (int l = 1; l <= kMaxUnits; ++l) {
        if (!std::isfinite(net.Wi(k, i, l))) return false;
        if (k >= 3)
          for (int j = 2; j < k; ++j)
            if (!std::isfinite(net.Wh(k, j, i, l))) return false;
      }
    }
  return true;
}

void OpenWeightsFile() {
  for (;;) {
    NameField name;
    AskFilename(kWeightsPrompt, name);
    WriteFreeForm(kReportChannel, {" Input weight filename: ", FieldText(name)});
    if (TellUnexpectedOpenFailure(OpenFile(kWeightsChannel, FieldText(name), FileStatus::kOld,
                                           FileForm::kUnformatted, OnError::kReturnStatus)) == 0)
      return;
  }
}

}  // namespace vorlix
