// record_write.cc: unformatted records written to a channel, framed as
// record_format.h says, and the end marker.
#include <span>
#include <vector>

#include "textio/channel_state.h"
#include "textio/record_format.h"
#include "textio/runend.h"

namespace vorlix {
namespace channel_internal {

void WriteEndMarker(Channel& ch, IoOp op) {
  if (!ch.written || ch.form != FileForm::kUnformatted) return;
  EnsureWriteMode(ch, op);
  PutByte(ch, kEndMarker, op);
}

}  // namespace channel_internal

using namespace channel_internal;

void WriteRecord(int channel, std::initializer_list<ConstPiece> pieces) {
  Channel& ch = Connected(channel, IoOp::kWrite);
  EnsureWriteMode(ch, IoOp::kWrite);
  // Framed in a buffer kept across records, so that its storage is reused.
  static std::vector<char> framed;
  std::size_t bytes = 0;
  for (const ConstPiece& p : pieces) bytes += p.bytes;
  framed.resize(FramedRecordBytes(bytes));
  FrameRecord(std::span<const ConstPiece>(pieces.begin(), pieces.size()), framed.data());
  PutBytes(ch, framed.data(), framed.size(), IoOp::kWrite);
}

void WriteFramedRecords(int channel, std::string_view framed) {
  Channel& ch = Connected(channel, IoOp::kWrite);
  EnsureWriteMode(ch, IoOp::kWrite);
  PutBytes(ch, framed.data(), framed.size(), IoOp::kWrite);
}

}  // namespace vorlix
