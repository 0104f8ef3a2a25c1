// record_format.h: the framing of an unformatted file, which its reader and
// its writer share: a header byte, then each record as blocks of a length
// byte, that many data bytes and the length byte again (a full block of 128
// bytes that the record goes on after has the length byte 129), and the end
// marker after the last record.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace vorlix {

/// The first byte of every unformatted file.
inline constexpr unsigned char kRecordHeader = 75;
/// The length byte of a full block that the record goes on after.
inline constexpr unsigned char kContinuedBlock = 129;
/// The byte after the last record: the end of the file.
inline constexpr unsigned char kEndMarker = 130;
/// The data bytes of a block framed by kContinuedBlock.
inline constexpr std::size_t kFullBlock = 128;

/// A run of bytes of an unformatted record to be written.
struct ConstPiece {
  const void* data;
  std::size_t bytes;
};

/// The bytes of an unformatted record of `bytes` data bytes as it is framed.
inline constexpr std::size_t FramedRecordBytes(std::size_t bytes) {
  return bytes + 2 * (bytes == 0 ? 1 : (bytes - 1) / kFullBlock + 1);
}

/// Frames one record made of the pieces in order at out (FramedRecordBytes
/// of their size); returns the end of it.
char* FrameRecord(std::span<const ConstPiece> pieces, char* out);

/// An unformatted file as a channel writes it: the header byte, the framed
/// records (one or more, as FrameRecord frames them), the end marker.
std::string UnformattedFileBytes(std::string_view framedRecords);

/// Copies the `bytes` data bytes of a record framed as FrameRecord frames
/// it to data; false (data partly written) when its block lengths are not
/// those of such a record.
bool UnframeRecord(const char* framed, void* data, std::size_t bytes);

}  // namespace vorlix
