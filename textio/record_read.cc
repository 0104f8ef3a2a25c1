// record_read.cc: unformatted records read from a channel, block by block
// as record_format.h frames them, or straight out of the buffer when they
// lie in it as they were written.
#include <algorithm>
#include <cstring>

#include "textio/channel_state.h"
#include "textio/errors.h"
#include "textio/record_format.h"
#include "textio/runend.h"

namespace vorlix {
namespace channel_internal {
namespace {

// Returns the next byte, or -1 at the physical end of the file.
int GetByte(Channel& ch) {
  if (ch.pos == ch.len && Refill(ch) == 0) return -1;
  return static_cast<unsigned char>(ch.buf[ch.pos++]);
}

// Copies n bytes to dst (or skips them when dst is null); false when the
// file ends first.
bool GetBytes(Channel& ch, char* dst, std::size_t n) {
  while (n > 0) {
    if (ch.pos == ch.len && Refill(ch) == 0) return false;
    std::size_t take = std::min(n, ch.len - ch.pos);
    if (dst != nullptr) {
      std::memcpy(dst, ch.buf.data() + ch.pos, take);
      dst += take;
    }
    ch.pos += take;
    n -= take;
  }
  return true;
}

// The error number of a record read that met the end of the file: a failed
// read of the file where TryReadRecords reads (see ReadMore), else 6501.
int EndedError(const Channel& ch) { return ch.readError != 0 ? ch.readError : kEndOfFileError; }

// The checks before an unformatted read of a connected channel: not past a
// reported end of file, and the header byte when the file is at its start.
// Returns 0 or the error number.
int StartRecordRead(Channel& ch) {
  EnsureReadMode(ch);
  if (ch.eof) return kReadAfterEnd;
  if (ch.headerPending) {
    int header = GetByte(ch);
    if (header < 0) return EndedError(ch);
    if (header != kRecordHeader) return kInvalidUnformatted;
    ch.headerPending = false;
  }
  return 0;
}

}  // namespace

Channel& StartRecordRead(int channel) {
  Channel& ch = Connected(channel, IoOp::kRead);
  if (int error = StartRecordRead(ch); error != 0) RuntimeError(error, IoOp::kRead, ch.name);
  return ch;
}

namespace {

// Reads the blocks of one record into the pieces [first, last) in order,
// skipping what they do not take. Returns 0, kEndOfFile at the end-of-file
// marker when atEnd says so, or the error number.
int ReadRecordBody(Channel& ch, const Piece* first, const Piece* last, OnError atEnd) {
  const Piece* piece = first;
  std::size_t offset = 0;
  auto skipEmpty = [&] {
    while (piece != last && offset == piece->bytes) {
      ++piece;
      offset = 0;
    }
  };
  skipEmpty();
  for (;;) {
    int length = GetByte(ch);
    if (length < 0) return EndedError(ch);
    if (length == kEndMarker) {
      ch.eof = true;
      if (atEnd == OnError::kEndRun) return kEndOfFileError;
      return kEndOfFile;
    }
    std::size_t count = length == kContinuedBlock ? kFullBlock : static_cast<std::size_t>(length);
    while (count > 0 && piece != last) {
      std::size_t take = std::min(count, piece->bytes - offset);
      if (!GetBytes(ch, static_cast<char*>(piece->data) + offset, take)) return EndedError(ch);
      offset += take;
      count -= take;
      skipEmpty();
    }
    if (!GetBytes(ch, nullptr, count)) return EndedError(ch);
    int closing = GetByte(ch);
    if (closing < 0) return EndedError(ch);
    if (closing != length) return kInvalidUnformatted;
    if (length != kContinuedBlock) break;
  }
  if (piece != last) return kRecordTooShort;
  return 0;
}

// ReadRecordBody, ending the run at an error.
int ReadRecordBodyOrEnd(Channel& ch, const Piece* first, const Piece* last, OnError atEnd) {
  const int status = ReadRecordBody(ch, first, last, atEnd);
  if (status > 0) RuntimeError(status, IoOp::kRead, ch.name);
  return status;
}

// Takes a record of exactly `bytes` bytes, framed as WriteRecord frames it,
// when all of it is in the buffer; false (nothing consumed) for anything
// else, which the general reader then handles.
bool TakeWrittenRecord(Channel& ch, char* dst, std::size_t bytes) {
  const std::size_t framed = FramedRecordBytes(bytes);
  if (ch.len - ch.pos < framed || !UnframeRecord(ch.buf.data() + ch.pos, dst, bytes)) return false;
  ch.pos += framed;
  return true;
}

}  // namespace
}  // namespace channel_internal

using namespace channel_internal;

int ReadRecord(int channel, std::initializer_list<Piece> pieces, OnError atEnd) {
  CheckStopSignal();
  Channel& ch = StartRecordRead(channel);
  return ReadRecordBodyOrEnd(ch, pieces.begin(), pieces.end(), atEnd);
}

void ReadRecords(int channel, void* dst, std::size_t bytes, int count) {
  CheckStopSignal();
  if (count <= 0) return;
  Channel& ch = StartRecordRead(channel);
  char* out = static_cast<char*>(dst);
  for (int r = 0; r < count; ++r, out += bytes) {
    if (TakeWrittenRecord(ch, out, bytes)) continue;
    Piece piece{out, bytes};
    ReadRecordBodyOrEnd(ch, &piece, &piece + 1, OnError::kEndRun);
  }
}

int TryReadRecords(int channel, void* dst, std::size_t bytes, int count, int& read) {
  read = 0;
  if (count <= 0) return 0;
  if (channel < 1 || channel > kMaxChannel || !channels[channel].connected) return kFileNotFound;
  Channel& ch = channels[channel];
  ch.returnReadErrors = true;
  ch.readError = 0;
  int error = StartRecordRead(ch);
  char* out = static_cast<char*>(dst);
  for (; error == 0 && read < count; ++read, out += bytes) {
    if (TakeWrittenRecord(ch, out, bytes)) continue;
    Piece piece{out, bytes};
    error = ReadRecordBody(ch, &piece, &piece + 1, OnError::kEndRun);
    if (error != 0) break;
  }
  ch.returnReadErrors = false;
  ch.readError = 0;
  return error;
}

}  // namespace vorlix
