// channel_table.cc: the table of channels, which channel holds a file, and
// rewind and close, one channel or all of them at the end of the run.
#include <unistd.h>

#include <string>
#include <vector>

#include "textio/channel_state.h"
#include "textio/errors.h"
#include "textio/replacement.h"
#include "textio/runend.h"

namespace vorlix {
namespace channel_internal {

Channel channels[kMaxChannel + 1];
std::vector<HeldReplacement> held;

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// Whether a file of that name (letter case ignored) or, when st describes
// an existing file, that same file, or a save whose target is place (a
// name not yet made, given as PlaceOf gives it) is the one held.
bool Holds(std::string_view heldName, dev_t device, ino_t inode, const Replacement& save,
           std::string_view name, const struct stat* st, const std::string& place) {
  if (SameName(heldName, name)) return true;
  if (st != nullptr && device == st->st_dev && inode == st->st_ino) return true;
  return !place.empty() && save.place == place;
}

}  // namespace

int ChannelOf(std::string_view name, const struct stat* st, const std::string& place) {
  for (int c = 1; c <= kMaxChannel; ++c) {
    const Channel& ch = channels[c];
    if (ch.connected && Holds(ch.name, ch.device, ch.inode, ch.replacement, name, st, place))
      return c;
  }
  for (const HeldReplacement& h : held)
    if (Holds(h.name, h.device, h.inode, h.replacement, name, st, place)) return kHeldSave;
  return 0;
}

Channel& Connected(int channel, IoOp op) {
  if (channel < 1 || channel > kMaxChannel || !channels[channel].connected)
    RuntimeError(kFileNotFound, op, "");
  return channels[channel];
}

void CloseAtRunEnd() { SetRunEndStep(RunEndStep::kCloseFiles, CloseAllChannels); }

void ResetChannel(Channel& ch) {
  ch.connected = false;
  ch.name.clear();
  ch.replacement = {};
  ch.fd = -1;
  ch.writing = false;
  ch.lineOpen = false;
  ch.len = ch.pos = 0;
  ch.bufStart = 0;
}

void PositionAtStart(Channel& ch) {
  ch.headerPending = ch.form == FileForm::kUnformatted;
  ch.eof = false;
  ch.writing = false;
  ch.lineOpen = false;
  ch.bufStart = 0;
  ch.len = ch.pos = 0;
  if (ch.buf.empty()) ch.buf.resize(kBufferBytes);
}

}  // namespace channel_internal

using namespace channel_internal;

void PutReplacementsInPlace() {
  // A stop signal that came while the files were written ends the run
  // here, before any of them goes in place.
  CheckStopSignal();
  std::vector<Replacement> set;
  for (const HeldReplacement& h : held) set.push_back(h.replacement);
  PlacingFailure failure = PutInPlace(set);
  std::string name = failure.index >= 0 ? held[failure.index].name : "";
  held.clear();
  if (failure.index >= 0) RuntimeError(WriteErrorNumber(failure.error), IoOp::kClose, name);
}

void CloseFile(int channel, Disposition disposition) {
  if (channel < 1 || channel > kMaxChannel || !channels[channel].connected) return;
  Channel& ch = channels[channel];
  if (disposition == Disposition::kKeep) {
    WriteEndMarker(ch, IoOp::kClose);
    Flush(ch, IoOp::kClose);
    if (!Replacing(ch)) {
      ::close(ch.fd);
    } else {
      // A stop signal that came while the new file was written ends the run
      // here: the new file goes and the target stays.
      CheckStopSignal();
      if (int e = FinishReplacement(ch.fd, ch.replacement); e != 0) {
        std::string name = ch.name;
        ResetChannel(ch);
        RuntimeError(WriteErrorNumber(e), IoOp::kClose, name);
      }
      held.push_back({ch.name, ch.device, ch.inode, ch.replacement});
    }
  } else if (Replacing(ch)) {
    DiscardReplacement(ch.fd, ch.replacement);
  } else {
    ::close(ch.fd);
    ::unlink(ch.name.c_str());
  }
  ResetChannel(ch);
}

void RewindFile(int channel) {
  if (channel < 1 || channel > kMaxChannel || !channels[channel].connected) return;
  Channel& ch = channels[channel];
  WriteEndMarker(ch, IoOp::kRewind);
  Flush(ch, IoOp::kRewind);
  ::lseek(ch.fd, 0, SEEK_SET);
  PositionAtStart(ch);
  ch.written = false;
}

void CloseAllChannels() {
  for (const HeldReplacement& h : held) DiscardReplacement(-1, h.replacement);
  held.clear();
  for (int c = 1; c <= kMaxChannel; ++c) {
    Channel& ch = channels[c];
    if (ch.connected && Replacing(ch)) {
      DiscardReplacement(ch.fd, ch.replacement);
      ResetChannel(ch);
    }
    CloseFile(c, Disposition::kKeep);
  }
}

std::string ChannelName(int channel) {
  if (channel < 1 || channel > kMaxChannel) return "";
  return channels[channel].name;
}

}  // namespace vorlix
