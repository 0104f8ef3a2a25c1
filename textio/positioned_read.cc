// positioned_read.cc: the records of an unformatted file read where they lie
// in it, by several threads at once, and passed over afterwards.
#include <unistd.h>

#include "textio/channel_state.h"
#include "textio/record_format.h"

namespace vorlix {

using namespace channel_internal;

namespace {

// Whether the channel is an unformatted regular file being read, its header
// read and its end not met: where its records can be read in place.
bool ReadableInPlace(int channel) {
  if (channel < 1 || channel > kMaxChannel) return false;
  const Channel& ch = channels[channel];
  return ch.connected && ch.form == FileForm::kUnformatted && ch.regular && !ch.writing &&
         !ch.headerPending && !ch.eof;
}

}  // namespace

int64_t NextRecordOffset(int channel) {
  if (!ReadableInPlace(channel)) return -1;
  const Channel& ch = channels[channel];
  return static_cast<int64_t>(ch.bufStart) + static_cast<int64_t>(ch.pos);
}

bool ReadBytesAt(int channel, int64_t offset, char* dst, std::size_t n) {
  if (!ReadableInPlace(channel)) return false;
  return ReadAt(channels[channel].fd, dst, n, static_cast<off_t>(offset)) == n;
}

void PassFramedRecords(int channel, int64_t count, std::size_t bytes) {
  Channel& ch = StartRecordRead(channel);
  const off_t target = ch.bufStart + static_cast<off_t>(ch.pos) +
                       static_cast<off_t>(count) * static_cast<off_t>(FramedRecordBytes(bytes));
  if (target <= ch.bufStart + static_cast<off_t>(ch.len)) {
    ch.pos = static_cast<std::size_t>(target - ch.bufStart);
    return;
  }
  // The buffer's bytes start where the file is read next.
  ::lseek(ch.fd, target, SEEK_SET);
  ch.bufStart = target;
  ch.len = 0;
  ch.pos = 0;
}

}  // namespace vorlix
