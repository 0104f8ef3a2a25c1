// record_format.cc: framing a record in memory, a whole file of framed
// records, and taking a record out of its frame.
#include "textio/record_format.h"

#include <algorithm>
#include <cstring>

namespace vorlix {

char* FrameRecord(std::span<const ConstPiece> pieces, char* out) {
  std::size_t remaining = 0;
  for (const ConstPiece& p : pieces) remaining += p.bytes;
  const ConstPiece* piece = pieces.data();
  std::size_t offset = 0;
  // Copies the next n bytes of the pieces, across piece boundaries.
  auto putData = [&](std::size_t n) {
    while (n > 0) {
      std::size_t take = std::min(n, piece->bytes - offset);
      std::memcpy(out, static_cast<const char*>(piece->data) + offset, take);
      out += take;
      offset += take;
      n -= take;
      if (offset == piece->bytes) {
        ++piece;
        offset = 0;
      }
    }
  };
  for (;;) {
    const bool continued = remaining > kFullBlock;
    const std::size_t n = continued ? kFullBlock : remaining;
    const auto length = static_cast<char>(continued ? kContinuedBlock : n);
    *out++ = length;
    putData(n);
    *out++ = length;
    if (!continued) return out;
    remaining -= n;
  }
}

std::string UnformattedFileBytes(std::string_view framedRecords) {
  std::string file;
  file.reserve(framedRecords.size() + 2);
  file += static_cast<char>(kRecordHeader);
  file += framedRecords;
  file += static_cast<char>(kEndMarker);
  return file;
}

bool UnframeRecord(const char* framed, void* data, std::size_t bytes) {
  const std::size_t full = bytes == 0 ? 0 : (bytes - 1) / kFullBlock;
  const std::size_t lastBytes = bytes - full * kFullBlock;
  const auto* at = reinterpret_cast<const unsigned char*>(framed);
  auto* dst = static_cast<char*>(data);
  for (std::size_t b = 0; b < full; ++b, at += kFullBlock + 2, dst += kFullBlock) {
    if (at[0] != kContinuedBlock || at[kFullBlock + 1] != kContinuedBlock) return false;
    std::memcpy(dst, at + 1, kFullBlock);
  }
  if (at[0] != lastBytes || at[lastBytes + 1] != lastBytes) return false;
  std::memcpy(dst, at + 1, lastBytes);
  return true;
}

}  // namespace vorlix
