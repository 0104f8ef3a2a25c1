// text_lines.cc: text records written to a channel, and text lines read
// from one in pieces of its buffer, or as the whole lines it holds.
#include <cstring>

#include "textio/channel_state.h"
#include "textio/errors.h"
#include "textio/runend.h"

namespace vorlix {

using namespace channel_internal;

namespace {

// The piece of the open line from the read position: the buffered bytes
// up to the first CR or LF, of which the first `clean` are known to hold
// neither. Reads more when no byte is buffered; the end of the file ends
// the line.
void FindPiece(Channel& ch, std::size_t clean, LinePiece& piece) {
  for (;;) {
    const char* start = ch.buf.data() + ch.pos;
    const std::size_t avail = ch.len - ch.pos;
    const char* rest = start + clean;
    auto* lf = static_cast<const char*>(std::memchr(rest, '\n', avail - clean));
    std::size_t lineEnd = lf != nullptr ? static_cast<std::size_t>(lf - start) : avail;
    auto* cr = static_cast<const char*>(std::memchr(rest, '\r', lineEnd - clean));
    if (cr != nullptr) lineEnd = static_cast<std::size_t>(cr - start);
    if (lineEnd < avail) {
      piece = {{start, lineEnd}, true};
      return;
    }
    if (avail > clean) {
      piece = {{start, avail}, false};
      return;
    }
    if (Refill(ch) == 0) {
      piece = {{ch.buf.data() + ch.pos, avail}, true};
      return;
    }
  }
}

}  // namespace

void WriteTextRecord(int channel, std::string_view record, RecordEnd end) {
  Channel& ch = Connected(channel, IoOp::kWrite);
  EnsureWriteMode(ch, IoOp::kWrite);
  PutBytes(ch, record.data(), record.size(), IoOp::kWrite);
  if (end == RecordEnd::kLine) PutBytes(ch, kLineEnd.data(), kLineEnd.size(), IoOp::kWrite);
  // Text records go to the file as they are written: whatever ends the run,
  // the report holds every line written, and a failed write is met here.
  Flush(ch, IoOp::kWrite);
}

void WriteTextLines(int channel, std::string_view lines) {
  Channel& ch = Connected(channel, IoOp::kWrite);
  EnsureWriteMode(ch, IoOp::kWrite);
  PutBytes(ch, lines.data(), lines.size(), IoOp::kWrite);
  Flush(ch, IoOp::kWrite);
}

int ReadTextLine(int channel, LinePiece& piece) {
  CheckStopSignal();
  Channel& ch = Connected(channel, IoOp::kRead);
  EnsureReadMode(ch);
  if (ch.eof) return kReadAfterEnd;
  if (SkipLineRest(ch) || (ch.pos == ch.len && Refill(ch) == 0)) {
    ch.eof = true;
    return kEndOfFile;
  }
  ch.lineOpen = true;
  FindPiece(ch, 0, piece);
  return 0;
}

std::string_view BufferedLines(int channel) {
  CheckStopSignal();
  Channel& ch = Connected(channel, IoOp::kRead);
  EnsureReadMode(ch);
  if (ch.eof || SkipLineRest(ch)) return {};
  if (ch.len - ch.pos < ch.buf.size() / 2) Refill(ch);
  const char* start = ch.buf.data() + ch.pos;
  const auto* lf = static_cast<const char*>(memrchr(start, '\n', ch.len - ch.pos));
  return lf == nullptr ? std::string_view{} : std::string_view(start, lf + 1 - start);
}

void PassLines(int channel, std::size_t bytes) { Connected(channel, IoOp::kRead).pos += bytes; }

void ContinueTextLine(int channel, std::size_t used, LinePiece& piece) {
  CheckStopSignal();
  Channel& ch = Connected(channel, IoOp::kRead);
  ch.pos += used;
  FindPiece(ch, piece.text.size() - used, piece);
}

}  // namespace vorlix
