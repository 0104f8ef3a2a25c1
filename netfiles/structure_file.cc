// structure_file.cc: the structure file dialogue in both modes, its echo,
// and the checks that end the run on a structure the program cannot use.
#include "netfiles/structure_file.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/network.h"
#include "netfiles/ask_filename.h"
#include "textio/channels.h"
#include "textio/runend.h"
#include "textio/text_read.h"
#include "textio/text_write.h"

namespace vorlix {
namespace {

constexpr LayoutItem kReadPrompt[] = {layout::Text(" Enter the network structure filename ; "),
                                      layout::Dollar()};
constexpr LayoutItem kWritePrompt[] = {layout::Text(" Enter the new network structure filename ; "),
                                       layout::Dollar()};

// The unit counts and source layers of layers beyond the tables' four,
// kept only for the echo before the layer limit stops the run. Of a longer
// list than kEchoedLayers the further values are read and checked but not
// kept, so that an absurd number of layers takes no room.
constexpr int32_t kEchoedLayers = 1000;
struct LayersBeyond {
  std::vector<int32_t> nu;
  std::vector<int32_t> ls;
};

// The entries of Nu and Ls that a structure of nl layers fills.
int32_t UnitsInTable(int32_t nl) { return std::clamp(nl, 0, kMaxLayers); }
int32_t SourcesInTable(int32_t nl) { return nl < 2 ? 0 : std::min(nl - 1, kMaxLayers - 1); }

std::span<const int32_t> UnitCounts(const Network& net) {
  return {net.Nu.At(1), static_cast<std::size_t>(UnitsInTable(net.Nl))};
}
std::span<const int32_t> SourceLayers(const Network& net) {
  return {net.Ls.At(2), static_cast<std::size_t>(SourcesInTable(net.Nl))};
}

// The values of one free-form line: the text (when not empty), then the
// integers.
std::vector<Value> ListValues(std::string_view text, std::span<const int32_t> head,
                              std::span<const int32_t> tail = {}) {
  std::vector<Value> values;
  if (!text.empty()) values.emplace_back(text);
  for (int32_t v : head) values.emplace_back(v);
  for (int32_t v : tail) values.emplace_back(v);
  return values;
}

void WriteList(int dest, std::string_view text, std::span<const int32_t> head,
               std::span<const int32_t> tail = {}) {
  WriteFreeForm(dest, ListValues(text, head, tail));
}

// Reads one list of integers from the structure file as one read: the
// entries that fit in the table, those kept beyond it, then the dropped
// ones. Returns false when the read fails.
bool ReadList(int32_t* table, int32_t inTable, std::vector<int32_t>& beyond, int32_t dropped) {
  Target targets[3] = {};
  std::size_t n = 0;
  if (inTable > 0) targets[n++] = Target::Integers(table, inTable);
  if (!beyond.empty())
    targets[n++] = Target::Integers(beyond.data(), static_cast<int>(beyond.size()));
  if (dropped > 0) targets[n++] = Target::DroppedIntegers(dropped);
  return ReadFreeForm(kStructureChannel, std::span<const Target>(targets, n),
                      OnError::kReturnStatus) == 0;
}

// The three reads of the structure file: Nl, the unit counts, the source
// layers, each from a new line. Returns false when one fails.
bool ReadStructureLists(Network& net, LayersBeyond& beyond) {
  int32_t& nl = net.Nl;
  if (ReadFreeForm(kStructureChannel, {Target::Integer(nl)}, OnError::kReturnStatus) != 0)
    return false;
  const int32_t extra = nl > kMaxLayers ? nl - kMaxLayers : 0;
  const int32_t kept = std::min(extra, kEchoedLayers - kMaxLayers);
  beyond.nu.resize(static_cast<std::size_t>(kept));
  beyond.ls.resize(static_cast<std::size_t>(kept));
  return ReadList(net.Nu.At(1), UnitsInTable(nl), beyond.nu, extra - kept) &&
         ReadList(net.Ls.At(2), SourcesInTable(nl), beyond.ls, extra - kept);
}

void EchoStructure(int dest, const Network& net, const LayersBeyond& beyond) {
  WriteList(dest, "Network layer structure;", UnitCounts(net), beyond.nu);
  WriteFreeForm(dest, {"Source layers for hidden and output layers"});
  WriteList(dest, "", SourceLayers(net), beyond.ls);
}

// Ends the run with one console line naming what the structure breaks.
[[noreturn]] void Refuse(std::initializer_list<Value> line) {
  WriteFreeForm(kConsole, line);
  ErrorStop();
}

// The table limits first, then the values the analyses cannot work with.
void LimitChecks(const Network& net) {
  const int32_t nl = net.Nl;
  if (nl > kMaxLayers) Refuse({" Number of layers cannot be > 4"});
  for (int32_t k = 1; k <= nl; ++k)
    if (net.Nu(k) > kDialogueMaxUnits)
      Refuse({" Number of units in layer", k, " cannot be > ", kDialogueMaxUnits});
  if (nl < 2) Refuse({" Number of layers cannot be < 2"});
  for (int32_t k = 1; k <= nl; ++k) {
    const int32_t least = (k == 1 || k == nl) ? 1 : 0;
    if (net.Nu(k) < least) Refuse({" Number of units in layer", k, " cannot be < ", least});
  }
  for (int32_t k = 2; k <= nl; ++k) {
    if (net.Ls(k) < 1) Refuse({" Source layer of layer", k, " cannot be < ", int32_t{1}});
    if (net.Ls(k) > k - 1) Refuse({" Source layer of layer", k, " cannot be > ", k - 1});
  }
}

void ReadStructure(Network& net) {
  LayersBeyond beyond;
  for (;;) {
    NameField name{};
    AskFilename(kReadPrompt, name);
    WriteFreeForm(kReportChannel, {" Network structure filename: ", FieldText(name)});
    if (!FileExists(FieldText(name))) {
      WriteFreeForm(kConsole, {" Try again"});
      continue;
    }
    if (TellUnexpectedOpenFailure(OpenFile(kStructureChannel, FieldText(name), FileStatus::kOld,
                                           FileForm::kText, OnError::kReturnStatus)) != 0)
      continue;
    if (ReadStructureLists(net, beyond)) break;
    // Closed, so that a corrected file under the same name is read from its start.
    CloseFile(kStructureChannel);
  }
  EchoStructure(kConsole, net, beyond);
  CloseFile(kStructureChannel);
  EchoStructure(kReportChannel, net, beyond);
  LimitChecks(net);
}

void WriteStructure(const Network& net) {
  NameField name{};
  do {
    AskFilename(kWritePrompt, name);
  } while (TellUnexpectedOpenFailure(
               OpenReplacement(kStructureChannel, FieldText(name), FileForm::kText)) != 0);
  WriteFreeForm(kReportChannel, {" New Network Structure Filename: ", FieldText(name)});
  WriteTextLines(kStructureChannel, StructureFileText(net));
  for (int dest : {kConsole, kReportChannel}) {
    WriteFreeForm(dest, {"  "});
    WriteList(dest, " New Network Structure;", UnitCounts(net));
    WriteFreeForm(dest, {"  "});
  }
  CloseFile(kStructureChannel);
  LimitChecks(net);
}

}  // namespace

std::string StructureFileText(const Network& net) {
  return FreeFormLines({net.Nl}) + FreeFormLines(ListValues("", UnitCounts(net))) +
         FreeFormLines(ListValues("", SourceLayers(net)));
}

void StructureFile(Network& net, FileMode mode) {
  if (mode == FileMode::kRead) ReadStructure(net);
  if (mode == FileMode::kWrite) WriteStructure(net);
}

}  // namespace vorlix
