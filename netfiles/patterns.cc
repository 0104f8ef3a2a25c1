// patterns.cc: copies the feature data file into the pattern store, one
// unformatted record per pattern, and shows chosen patterns on request.
#include "netfiles/patterns.h"

#include <vector>

#include "core/network.h"
#include "netfiles/ask_filename.h"
#include "netfiles/pattern_copy.h"
#include "textio/channels.h"
#include "textio/errors.h"
#include "textio/run_lock.h"
#include "textio/runend.h"
#include "textio/text_read.h"
#include "textio/text_write.h"

namespace vorlix {
namespace {

constexpr LayoutItem kDataPrompt[] = {layout::Text(" Enter feature data filename ; "),
                                      layout::Dollar()};
constexpr LayoutItem kCountPrompt[] = {
    layout::Text(" Enter number of patterns to read (0 for all); "), layout::Dollar()};
constexpr LayoutItem kRangePrompt[] = {
    layout::Text("  to examine (0 0 to skip pattern viewing) ; "), layout::Dollar()};

// A requested count of 0 means all patterns, up to this many.
constexpr int32_t kAllPatterns = 100000;

constexpr std::string_view kStoreName = "junk1";

// A store another run holds, or one that cannot be opened, ends the run.
void CheckStore(int status) {
  if (status == kLockHeld) EndWithMessage("Vorlix: another run is using junk1 in this folder");
  if (status != 0) RuntimeError(status, IoOp::kOpen, kStoreName);
}

// The store is the file this run has held locked since its start, cut to
// nothing: whatever a store of an earlier run held is gone.
void StartStore() { CheckStore(OpenLockedFile(kStoreChannel, kStoreName, FileForm::kUnformatted)); }

void OpenDataFile() {
  for (;;) {
    NameField name{};
    AskFilename(kDataPrompt, name);
    WriteFreeForm(kReportChannel, {"Feature data filename: ", FieldText(name)});
    if (TellUnexpectedOpenFailure(OpenFile(kDataChannel, FieldText(name), FileStatus::kOld,
                                           FileForm::kText, OnError::kReturnStatus)) == 0)
      return;
  }
}

// Shows patterns first..last, as far as the store holds them: a first
// below 1 skips nothing and labels the blocks from first on.
void ShowPatterns(int32_t first, int32_t last, int32_t nin, int32_t nv, int32_t nout) {
  const int64_t skip = first > 1 ? int64_t{first} - 1 : 0;
  int64_t passed = 0;
  for (; passed < skip && passed < nv; ++passed) ReadRecord(kStoreChannel, {}, OnError::kEndRun);
  std::vector<float> x(static_cast<std::size_t>(nin));
  std::vector<float> dout(static_cast<std::size_t>(nout));
  std::vector<Value> line;
  for (int64_t p = first; p <= last && passed < nv; ++p, ++passed) {
    WriteFreeForm(kConsole, {"--------------------------------"});
    WriteFreeForm(kConsole, {"Input #", static_cast<int32_t>(p)});
    ReadRecord(kStoreChannel,
               {{x.data(), sizeof(float) * x.size()}, {dout.data(), sizeof(float) * dout.size()}},
               OnError::kEndRun);
    line.clear();
    for (float v : x) line.emplace_back(v);
    WriteFreeForm(kConsole, line);
    line.clear();
    line.emplace_back(" Outputs ");
    for (float v : dout) line.emplace_back(v);
    WriteFreeForm(kConsole, line);
  }
}

// Asks for a range of patterns until the answer reads as two integers; the
// end of the console input skips the viewer.
void ViewPatterns(int32_t nin, int32_t nv, int32_t nout) {
  int32_t first = 0;
  int32_t last = 0;
  int status;
  do {
    WriteFreeForm(kConsole, {" Enter numbers of 1st and last patterns"});
    WriteLayout(kConsole, kRangePrompt);
    status = ReadFreeForm(kConsole, {Target::Integer(first), Target::Integer(last)},
                          OnError::kReturnStatus);
  } while (status != 0 && status != kEndOfFile);
  WriteFreeForm(kConsole, {"   "});
  if (status == kEndOfFile || first == 0) return;
  ShowPatterns(first, last, nin, nv, nout);
  RewindFile(kStoreChannel);
}

}  // namespace

void LockPatternStore() { CheckStore(LockFile(kStoreName)); }

void LoadPatterns(int32_t nin, int32_t& nv, int32_t nout) {
  StartStore();
  OpenDataFile();

  int32_t requested = 0;
  WriteLayout(kConsole, kCountPrompt);
  ReadFreeForm(kConsole, {Target::Integer(requested)}, OnError::kEndRun);
  WriteFreeForm(kConsole, {"   "});
  if (requested == 0) requested = kAllPatterns;

  const int32_t copied = CopyPatterns(nin, nout, requested);
  nv = requested;
  if (copied != requested) {
    nv = copied;
    for (int dest : {kConsole, kReportChannel}) {
      WriteFreeForm(dest, {"  "});
      WriteFreeForm(dest, {" Number of patterns read is Nv = ", nv});
      WriteFreeForm(dest, {"  "});
    }
  }
  RewindFile(kStoreChannel);
  CloseFile(kDataChannel);

  if (nv == 0) {
    WriteFreeForm(kConsole, {" No training patterns were read"});
    WriteFreeForm(kReportChannel, {" No training patterns were read"});
    ErrorStop();
  }
  ViewPatterns(nin, nv, nout);
}

}  // namespace vorlix
