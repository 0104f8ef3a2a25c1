// read_ahead.cc: a text channel's file read ahead in parts side by side,
// into a second buffer, while the lines of the first are worked on.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "textio/channel_state.h"
#include "textio/errors.h"
#include "textio/runend.h"

namespace vorlix {
namespace {

// Room before what a read ahead reads, for the unread end of the buffer
// (mostly the start of a line) to be put in front of it.
constexpr std::size_t kAheadCarry = std::size_t{64} << 10;

}  // namespace

using namespace channel_internal;

int StartReadAhead(int channel, int parts) {
  Channel& ch = Connected(channel, IoOp::kRead);
  EnsureReadMode(ch);
  // A pipe is read only when its data is needed: its writer may be waiting
  // for what the run says first.
  if (!ch.regular || ch.eof || parts < 1) return 0;
  if (ch.ahead.size() != ch.buf.size()) ch.ahead.resize(ch.buf.size());
  const std::size_t room = ch.ahead.size() - kAheadCarry;
  ch.aheadShare = (room + static_cast<std::size_t>(parts) - 1) / static_cast<std::size_t>(parts);
  const auto count = static_cast<int>((room + ch.aheadShare - 1) / ch.aheadShare);
  ch.aheadRead.assign(static_cast<std::size_t>(count), 0);
  return count;
}

void ReadAheadPart(int channel, int part) {
  // On a worker thread nothing may end the run: a part that StartReadAhead
  // did not give reads nothing.
  if (channel < 1 || channel > kMaxChannel || part < 0) return;
  Channel& ch = channels[channel];
  if (static_cast<std::size_t>(part) >= ch.aheadRead.size()) return;
  const std::size_t start = ch.aheadShare * static_cast<std::size_t>(part);
  const std::size_t bytes = std::min(ch.aheadShare, ch.ahead.size() - kAheadCarry - start);
  ch.aheadRead[static_cast<std::size_t>(part)] =
      ReadAt(ch.fd, ch.ahead.data() + kAheadCarry + start, bytes,
             ch.bufStart + static_cast<off_t>(ch.len + start));
}

void FinishReadAhead(int channel) {
  Channel& ch = Connected(channel, IoOp::kRead);
  // Without a read ahead started there is nothing to keep.
  if (ch.aheadRead.empty()) return;
  std::size_t got = 0;
  for (std::size_t part : ch.aheadRead) {
    if (part == kReadFailed) RuntimeError(kAccessDenied, IoOp::kRead, ch.name);
    got += part;
    if (part < ch.aheadShare) break;
  }
  ch.aheadRead.clear();
  const std::size_t carry = ch.len - ch.pos;
  if (carry <= kAheadCarry) {
    // The unread end goes in front of what was read ahead, and that buffer
    // becomes the channel's: no more than a line is moved.
    std::memcpy(ch.ahead.data() + kAheadCarry - carry, ch.buf.data() + ch.pos, carry);
    ch.buf.swap(ch.ahead);
    ch.bufStart += static_cast<off_t>(ch.pos) - static_cast<off_t>(kAheadCarry - carry);
    ch.pos = kAheadCarry - carry;
    ch.len = kAheadCarry + got;
  } else {
    // Much is unread: what was read ahead goes after it, as far as there is
    // room (the file is read on from there).
    Compact(ch);
    const std::size_t kept = std::min(got, ch.buf.size() - ch.len);
    std::memcpy(ch.buf.data() + ch.len, ch.ahead.data() + kAheadCarry, kept);
    ch.len += kept;
  }
  // The file is read on after what the buffer holds.
  ::lseek(ch.fd, ch.bufStart + static_cast<off_t>(ch.len), SEEK_SET);
}

}  // namespace vorlix
